// The program's colour emoji. The toolkit cannot rasterise a bitmap-only
// colour font at text size, so each emoji gets a reserved glyph that is
// filled after the atlas is built: its 109 px bitmap rendered by FreeType
// and scaled down into the atlas, marked coloured so text colour does not
// tint it. Sequences the fonts cannot draw as they stand (keycaps,
// variation selectors, joiners) are rewritten by display_text.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "gui/font_parts.h"

namespace tessara {

EmojiRenderer::EmojiRenderer()
    : EmojiRenderer(tessara_font_emoji, std::size_t(tessara_font_emoji_end - tessara_font_emoji), 0) {}

EmojiRenderer::EmojiRenderer(const unsigned char* data, std::size_t size, int index) {
    if (FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Memory_Face(library_, data, FT_Long(size), FT_Long(index), &face_) != 0) {
        face_ = nullptr;
        return;
    }
    if (face_->num_fixed_sizes > 0) FT_Select_Size(face_, 0);
}

EmojiRenderer::~EmojiRenderer() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
}

std::vector<ImWchar> EmojiRenderer::emoji_codepoints() const {
    std::vector<ImWchar> out;
    if (!face_) return out;
    FT_UInt gid = 0;
    for (FT_ULong c = FT_Get_First_Char(face_, &gid); gid != 0; c = FT_Get_Next_Char(face_, c, &gid)) {
        if (c >= 0x2100 && c != 0xFE0F && c != 0x20E3) out.push_back(ImWchar(c));
    }
    return out;
}

EmojiBitmap EmojiRenderer::render_codepoint(ImWchar c) const {
    return face_ ? render_glyph(FT_Get_Char_Index(face_, c)) : EmojiBitmap{};
}

EmojiBitmap EmojiRenderer::render_glyph(FT_UInt gid) const {
    EmojiBitmap out;
    if (gid == 0 || FT_Load_Glyph(face_, gid, FT_LOAD_COLOR) != 0) return out;
    if (face_->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL))
        return out;
    const FT_Bitmap& bm = face_->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return out;
    out.width = int(bm.width);
    out.height = int(bm.rows);
    out.bgra.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(&out.bgra[std::size_t(y) * std::size_t(out.width) * 4], bm.buffer + y * bm.pitch,
                    std::size_t(out.width) * 4);
    }
    return out;
}

void blit_scaled(const EmojiBitmap& src, unsigned char* atlas, int atlas_width, int x0, int y0, int w,
                 int h) {
    const double sx = double(src.width) / w, sy = double(src.height) / h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int ax = int(x * sx), bx = std::max(ax + 1, int(std::ceil((x + 1) * sx)));
            const int ay = int(y * sy), by = std::max(ay + 1, int(std::ceil((y + 1) * sy)));
            double acc[4] = {0, 0, 0, 0};
            int n = 0;
            for (int v = ay; v < std::min(by, src.height); ++v) {
                for (int u = ax; u < std::min(bx, src.width); ++u) {
                    const std::uint8_t* p =
                        &src.bgra[(std::size_t(v) * std::size_t(src.width) + std::size_t(u)) * 4];
                    for (int k = 0; k < 4; ++k) acc[k] += p[k];
                    ++n;
                }
            }
            unsigned char* d =
                atlas + (std::size_t(y0 + y) * std::size_t(atlas_width) + std::size_t(x0 + x)) * 4;
            const double a = n ? acc[3] / n : 0;
            auto straight = [&](double premul) {
                return (unsigned char)std::clamp(a > 0 ? std::lround(premul / n * 255.0 / a) : 0L, 0L, 255L);
            };
            d[0] = straight(acc[2]);
            d[1] = straight(acc[1]);
            d[2] = straight(acc[0]);
            d[3] = (unsigned char)std::lround(a);
        }
    }
}

namespace {

// The program's emoji, each rendered the first time a font needs it and
// kept: every build of the atlas scales them again for each font.
class ProgramEmoji {
public:
    ProgramEmoji() {
        const auto list = renderer_.emoji_codepoints();
        codepoints_.insert(list.begin(), list.end());
    }
    const std::set<ImWchar>& codepoints() const { return codepoints_; }
    const EmojiBitmap* picture(char32_t c) {
        if (!codepoints_.count(ImWchar(c))) return nullptr;
        auto it = pictures_.find(c);
        if (it == pictures_.end()) it = pictures_.emplace(c, renderer_.render_codepoint(ImWchar(c))).first;
        return it->second.width > 0 ? &it->second : nullptr;
    }

private:
    EmojiRenderer renderer_;
    std::set<ImWchar> codepoints_;
    std::map<char32_t, EmojiBitmap> pictures_;
};

ProgramEmoji& program_emoji() {
    static ProgramEmoji emoji;
    return emoji;
}

}  // namespace

const std::set<ImWchar>& program_emoji_codepoints() { return program_emoji().codepoints(); }

const EmojiBitmap* program_picture(char32_t c) { return program_emoji().picture(c); }

void reserve_picture(ImFontAtlas* atlas, ImFont* f, float pixels, ImWchar c, const EmojiBitmap& bitmap,
                     std::vector<PendingGlyph>& pending) {
    if (bitmap.width == 0) return;
    const int side = std::max(1, int(std::lround(pixels)));
    const int w = std::max(1, int(std::lround(double(side) * bitmap.width / bitmap.height)));
    const float advance = float(w) + std::round(pixels * 0.08f);
    const int id = atlas->AddCustomRectFontGlyph(f, c, w, side, advance, ImVec2(0, 0));
    pending.push_back({id, f, c, &bitmap});
}

namespace {

// Code points the fonts draw only as part of something else: the emoji and
// text variation selectors and the zero-width joiner (dropped), and the
// keycap combiner (which turns the digit before it into a keycap glyph).
bool has_sequence_at(std::string_view text, std::size_t i) {
    return text.compare(i, 3, "\xEF\xB8\x8F") == 0 || text.compare(i, 3, "\xEF\xB8\x8E") == 0 ||
           text.compare(i, 3, "\xE2\x80\x8D") == 0 || text.compare(i, 3, "\xE2\x83\xA3") == 0;
}

template <class Out>
void append_display_text(Out& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // U+FE0F is EF B8 8F, U+FE0E is EF B8 8E, U+20E3 is E2 83 A3, U+200D is E2 80 8D.
        if (i + 7 <= text.size() && text[i] >= '0' && text[i] <= '9' &&
            text.compare(i + 1, 6, "\xEF\xB8\x8F\xE2\x83\xA3") == 0) {
            const char32_t cp = kKeycapBase + char32_t(text[i] - '0');
            const char glyph[3] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)),
                                   char(0x80 | (cp & 0x3F))};
            out.append(std::string_view(glyph, 3));
            i += 7;
            continue;
        }
        if (text.compare(i, 3, "\xEF\xB8\x8F") == 0 || text.compare(i, 3, "\xEF\xB8\x8E") == 0 ||
            text.compare(i, 3, "\xE2\x80\x8D") == 0) {
            i += 3;
            continue;
        }
        out.append(text.substr(i, 1));
        ++i;
    }
}

}  // namespace

std::string display_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_display_text(out, text);
    return out;
}

bool drawn_as_is(std::string_view text) {
    for (std::size_t i = text.find_first_of("\xEF\xE2"); i != std::string_view::npos;
         i = text.find_first_of("\xEF\xE2", i + 1)) {
        if (has_sequence_at(text, i)) return false;
    }
    return true;
}

void display_text_into(std::string_view text, SecretString& out) {
    out.clear();
    out.reserve(text.size());
    append_display_text(out, text);
}

}  // namespace tessara
