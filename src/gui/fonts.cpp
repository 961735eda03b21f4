// Fonts: DejaVu Sans and Sans Mono in the sizes the window uses, each with the
// program's colour emoji merged in. The toolkit cannot rasterise a bitmap-only
// colour font at text size, so each emoji gets a reserved glyph that is
// filled after the atlas is built: its 109 px bitmap rendered by FreeType and
// scaled down into the atlas, marked coloured so text colour does not tint it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "gui/theme.h"
#include "platform/system_fonts.h"

static_assert(sizeof(ImWchar) == 4, "Dear ImGui must be built with IMGUI_USE_WCHAR32");

extern "C" {
extern const unsigned char tessara_font_sans[], tessara_font_sans_end[];
extern const unsigned char tessara_font_sans_bold[], tessara_font_sans_bold_end[];
extern const unsigned char tessara_font_mono[], tessara_font_mono_end[];
extern const unsigned char tessara_font_mono_bold[], tessara_font_mono_bold_end[];
extern const unsigned char tessara_font_emoji[], tessara_font_emoji_end[];
}

namespace tessara {
namespace {

// Keycaps "0️⃣".."9️⃣" are drawn from these private-use code points.
constexpr ImWchar kKeycapBase = 0xE000;

enum class Glyphs {
    Fixed,     // the program's own texts
    UserText,  // what users type or name: the wide ranges
    Digits,    // the TOTP code: digits only, and no emoji
};

struct FontSpec {
    float size;
    Weight weight;
    Family family;
    Glyphs glyphs = Glyphs::Fixed;
};

// Every size, weight and family some widget asks for.
constexpr std::array kFontSpecs = {
    FontSpec{10, Weight::Regular, Family::Sans},
    FontSpec{11, Weight::Regular, Family::Sans},
    FontSpec{12, Weight::Regular, Family::Sans, Glyphs::UserText},
    FontSpec{12.5f, Weight::Regular, Family::Sans},
    FontSpec{13, Weight::Regular, Family::Sans},
    FontSpec{14, Weight::Regular, Family::Sans},
    FontSpec{11, Weight::Bold, Family::Sans},
    FontSpec{12, Weight::Bold, Family::Sans},
    FontSpec{13, Weight::Bold, Family::Sans},
    FontSpec{14, Weight::Bold, Family::Sans},
    FontSpec{16, Weight::Bold, Family::Sans},
    FontSpec{20, Weight::Bold, Family::Sans},
    FontSpec{22, Weight::Bold, Family::Sans},
    FontSpec{24, Weight::Bold, Family::Sans},
    FontSpec{26, Weight::Bold, Family::Sans},
    FontSpec{11, Weight::Regular, Family::Mono, Glyphs::UserText},
    FontSpec{12, Weight::Regular, Family::Mono, Glyphs::UserText},
    FontSpec{13, Weight::Regular, Family::Mono, Glyphs::UserText},
    FontSpec{12, Weight::Bold, Family::Mono},
    FontSpec{42, Weight::Bold, Family::Mono, Glyphs::Digits},
};

struct BuiltFont {
    FontSpec spec;
    ImFont* font;
};
std::vector<BuiltFont> g_fonts;
ImFont* g_password_font = nullptr;

// Scripts and symbol blocks DejaVu covers that users are likely to type or
// the program shows; the ranges must outlive the atlas.
const ImWchar kTextRanges[] = {
    0x0020, 0x024F,  // Latin
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic
    0x2000, 0x206F,  // punctuation
    0x2070, 0x20CF,  // super- and subscripts, currency
    0x2100, 0x218F,  // letterlike, number forms
    0x2190, 0x23FF,  // arrows, mathematical operators, technical
    0x2500, 0x27BF,  // box drawing, shapes, symbols, dingbats
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

// Fonts that only draw the program's own texts need far fewer glyphs, which
// keeps the atlas, the start-up and the memory small.
const ImWchar kFixedRanges[] = {
    0x0020, 0x00FF,  // Latin-1
    0x2013, 0x2014,  // dashes
    0x2022, 0x2022,  // bullet
    0x2026, 0x2026,  // ellipsis
    0x2139, 0x2139,  // information source
    0x2190, 0x2193,  // arrows
    0x2502, 0x2502,  // box drawing bar
    0x26A0, 0x26A1,  // warning, high voltage
    0x270D, 0x270D,  // writing hand
    0x2713, 0x2717,  // check and ballot marks
    0x27A1, 0x27A1,  // black rightwards arrow
    0x2B05, 0x2B05,  // leftwards black arrow
    0xFFFD, 0xFFFD, 0,
};

const ImWchar kDigitRanges[] = {0x0020, 0x0020, 0x0030, 0x0039, 0};

struct EmojiBitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgra;  // premultiplied, as FreeType renders colour bitmaps
};

struct EmojiSource {
    ImWchar codepoint;
    EmojiBitmap bitmap;
};

class EmojiRenderer {
public:
    // The program's own emoji subset.
    EmojiRenderer()
        : EmojiRenderer(tessara_font_emoji, std::size_t(tessara_font_emoji_end - tessara_font_emoji), 0) {}
    // A colour font installed on the system; the bytes must outlive this.
    EmojiRenderer(const unsigned char* data, std::size_t size, int index) {
        if (FT_Init_FreeType(&library_) != 0) return;
        if (FT_New_Memory_Face(library_, data, FT_Long(size), FT_Long(index), &face_) != 0) {
            face_ = nullptr;
            return;
        }
        if (face_->num_fixed_sizes > 0) FT_Select_Size(face_, 0);
    }
    EmojiRenderer(const EmojiRenderer&) = delete;
    EmojiRenderer& operator=(const EmojiRenderer&) = delete;
    ~EmojiRenderer() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }

    // Code points the subset font maps to a picture (digits and joiners excluded).
    std::vector<ImWchar> emoji_codepoints() const {
        std::vector<ImWchar> out;
        if (!face_) return out;
        FT_UInt gid = 0;
        for (FT_ULong c = FT_Get_First_Char(face_, &gid); gid != 0; c = FT_Get_Next_Char(face_, c, &gid)) {
            if (c >= 0x2100 && c != 0xFE0F && c != 0x20E3) out.push_back(ImWchar(c));
        }
        return out;
    }

    EmojiBitmap render_codepoint(ImWchar c) const {
        return face_ ? render_glyph(FT_Get_Char_Index(face_, c)) : EmojiBitmap{};
    }

    // A keycap is a ligature of digit, U+FE0F and U+20E3 in the font's layout tables.
    EmojiBitmap render_keycap(char digit) const {
        if (!face_) return {};
        hb_font_t* font = hb_ft_font_create_referenced(face_);
        hb_buffer_t* buffer = hb_buffer_create();
        const std::uint32_t seq[] = {std::uint32_t(digit), 0xFE0F, 0x20E3};
        hb_buffer_add_utf32(buffer, seq, 3, 0, 3);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        FT_UInt gid = count >= 1 ? info[0].codepoint : 0;
        hb_buffer_destroy(buffer);
        hb_font_destroy(font);
        return render_glyph(gid);
    }

private:
    EmojiBitmap render_glyph(FT_UInt gid) const {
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

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// Box-filters the premultiplied source into a w x h straight-alpha RGBA block.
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

struct PendingGlyph {
    int rect_id;
    ImFont* font;
    ImWchar codepoint;
    const EmojiBitmap* bitmap;
};

// The program's emoji, rendered once: every build of the atlas scales them
// again for each font.
const std::vector<EmojiSource>& program_emoji() {
    static const std::vector<EmojiSource> emoji = [] {
        EmojiRenderer renderer;
        std::vector<EmojiSource> out;
        for (ImWchar c : renderer.emoji_codepoints()) out.push_back({c, renderer.render_codepoint(c)});
        for (char d = '0'; d <= '9'; ++d)
            out.push_back({ImWchar(kKeycapBase + (d - '0')), renderer.render_keycap(d)});
        return out;
    }();
    return emoji;
}

// Reserves the glyph of a colour picture in the font, filled once the atlas is built.
void reserve_picture(ImFontAtlas* atlas, ImFont* f, float pixels, ImWchar c, const EmojiBitmap& bitmap,
                     std::vector<PendingGlyph>& pending) {
    if (bitmap.width == 0) return;
    const int side = std::max(1, int(std::lround(pixels)));
    const int w = std::max(1, int(std::lround(double(side) * bitmap.width / bitmap.height)));
    const float advance = float(w) + std::round(pixels * 0.08f);
    const int id = atlas->AddCustomRectFontGlyph(f, c, w, side, advance, ImVec2(0, 0));
    pending.push_back({id, f, c, &bitmap});
}

// --- Characters the fonts lack, found while drawing --------------------------
//
// Text users type, paste or open can be in any script. What the embedded
// fonts lack is noted as it is drawn, looked up among the installed fonts
// between frames and added to the fonts that drew it, so the atlas grows only
// by what is really shown.

constexpr std::size_t kMaxAddedGlyphs = 4096;

struct AddedGlyphs {
    std::array<std::set<char32_t>, kFontSpecs.size()> per_font;
    std::set<std::pair<std::size_t, char32_t>> wanted;
    std::unordered_set<char32_t> unavailable;  // no installed font draws them, or the atlas is full
    std::size_t count = 0;
};
AddedGlyphs g_added;
ImFontAtlas* g_atlas = nullptr;
float g_scale = 1;
// Glyph ranges of the faces merged in; the atlas reads them while it builds.
std::deque<std::vector<ImWchar>> g_added_ranges;

const std::optional<SystemFace>& face_of(char32_t c, Family family) {
    static std::map<std::pair<char32_t, Family>, std::optional<SystemFace>> faces;
    const auto key = std::make_pair(c, family);
    auto it = faces.find(key);
    if (it == faces.end()) it = faces.emplace(key, system_face_for(c, family == Family::Mono)).first;
    return it->second;
}

// The picture of a character in an installed colour font, rendered once.
const EmojiBitmap& colour_picture(const SystemFace& face, char32_t c) {
    static std::map<std::string, std::unique_ptr<EmojiRenderer>> renderers;
    static std::map<std::pair<std::string, char32_t>, EmojiBitmap> pictures;
    const auto key = std::make_pair(face.path, c);
    if (auto it = pictures.find(key); it != pictures.end()) return it->second;
    auto& renderer = renderers[face.path + "#" + std::to_string(face.index)];
    if (!renderer) {
        const std::string_view bytes = system_font_bytes(face.path);
        renderer = std::make_unique<EmojiRenderer>(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   bytes.size(), face.index);
    }
    return pictures[key] = renderer->render_codepoint(ImWchar(c));
}

// Merges what was added for the font at this index: text faces through the
// toolkit's builder, colour pictures as reserved glyphs.
void add_system_glyphs(ImFontAtlas* atlas, std::size_t index, ImFont* f, float pixels,
                       std::vector<PendingGlyph>& pending) {
    const Family family = kFontSpecs[index].family;
    std::map<std::pair<std::string, int>, std::vector<ImWchar>> by_face;
    for (char32_t c : g_added.per_font[index]) {
        const auto& face = face_of(c, family);
        if (!face) continue;
        if (face->colour) {
            reserve_picture(atlas, f, pixels, ImWchar(c), colour_picture(*face, c), pending);
        } else {
            auto& ranges = by_face[{face->path, face->index}];
            ranges.push_back(ImWchar(c));
            ranges.push_back(ImWchar(c));
        }
    }
    for (auto& [face, ranges] : by_face) {
        const std::string_view bytes = system_font_bytes(face.first);
        if (bytes.empty()) continue;
        ranges.push_back(0);
        g_added_ranges.push_back(std::move(ranges));
        ImFontConfig config;
        config.MergeMode = true;
        config.FontNo = face.second;
        config.FontDataOwnedByAtlas = false;
        config.OversampleH = config.OversampleV = 1;
        atlas->AddFontFromMemoryTTF(const_cast<char*>(bytes.data()), int(bytes.size()), pixels, &config,
                                    g_added_ranges.back().data());
    }
}

bool is_sequence_mark(char32_t c) { return c == 0xFE0E || c == 0xFE0F || c == 0x200D; }

}  // namespace

void build_fonts(ImFontAtlas* atlas, float scale) {
    atlas->Clear();
    g_added_ranges.clear();
    g_fonts.clear();
    g_password_font = nullptr;
    g_atlas = atlas;
    g_scale = scale;
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;

    std::vector<PendingGlyph> pending;
    for (std::size_t index = 0; index < kFontSpecs.size(); ++index) {
        const FontSpec& spec = kFontSpecs[index];
        const unsigned char* begin = nullptr;
        const unsigned char* end = nullptr;
        if (spec.family == Family::Mono) {
            begin = spec.weight == Weight::Bold ? tessara_font_mono_bold : tessara_font_mono;
            end = spec.weight == Weight::Bold ? tessara_font_mono_bold_end : tessara_font_mono_end;
        } else {
            begin = spec.weight == Weight::Bold ? tessara_font_sans_bold : tessara_font_sans;
            end = spec.weight == Weight::Bold ? tessara_font_sans_bold_end : tessara_font_sans_end;
        }
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;
        config.OversampleH = config.OversampleV = 1;
        const float pixels = std::round(spec.size * scale * 2.0f) / 2.0f;
        const ImWchar* ranges = spec.glyphs == Glyphs::UserText ? kTextRanges
                                : spec.glyphs == Glyphs::Digits ? kDigitRanges
                                                                : kFixedRanges;
        ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(begin), int(end - begin), pixels,
                                                &config, ranges);
        g_fonts.push_back({spec, f});
        if (spec.glyphs == Glyphs::Digits) continue;
        for (const EmojiSource& e : program_emoji())
            reserve_picture(atlas, f, pixels, e.codepoint, e.bitmap, pending);
        add_system_glyphs(atlas, index, f, pixels, pending);
        if (spec.glyphs == Glyphs::UserText) {
            // Typed emoji often carry a variation selector or a joiner; in
            // a field they take no room rather than showing as unknown.
            for (char32_t c : {0xFE0Eu, 0xFE0Fu, 0x200Du})
                atlas->AddCustomRectFontGlyph(f, ImWchar(c), 1, 1, 0, ImVec2(0, 0));
        }
    }
    // The toolkit masks with the font's "*" glyph; this copy draws a dot instead.
    {
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;
        config.OversampleH = config.OversampleV = 1;
        g_password_font = atlas->AddFontFromMemoryTTF(
            const_cast<unsigned char*>(tessara_font_mono), int(tessara_font_mono_end - tessara_font_mono),
            std::round(13 * scale * 2.0f) / 2.0f, &config, kTextRanges);
    }
    atlas->Build();
    g_password_font->AddRemapChar('*', 0x2022);

    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    for (const PendingGlyph& p : pending) {
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(p.rect_id);
        blit_scaled(*p.bitmap, pixels, width, r->X, r->Y, r->Width, r->Height);
        // Sit the picture on the text's line like a capital letter would.
        if (auto* g = const_cast<ImFontGlyph*>(p.font->FindGlyphNoFallback(p.codepoint))) {
            g->Colored = 1;
            const float top = std::round((p.font->FontSize - float(r->Height)) * 0.5f);
            g->Y0 = top;
            g->Y1 = top + float(r->Height);
            g->X0 = std::round(p.font->FontSize * 0.04f);
            g->X1 = g->X0 + float(r->Width);
        }
    }
}

void note_glyphs(ImFont* f, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t index = kFontSpecs.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {  // every font has ASCII
            ++p;
            continue;
        }
        unsigned int c = 0;
        p += std::max(1, ImTextCharFromUtf8(&c, p, end));
        if (c == IM_UNICODE_CODEPOINT_INVALID || is_sequence_mark(c) || f->FindGlyphNoFallback(ImWchar(c)))
            continue;
        if (g_added.unavailable.count(c)) continue;
        if (index == kFontSpecs.size()) {
            for (index = 0; index < g_fonts.size() && g_fonts[index].font != f; ++index) {
            }
            if (index >= g_fonts.size() || g_fonts[index].spec.glyphs == Glyphs::Digits) return;
        }
        g_added.wanted.insert({index, c});
    }
}

bool glyphs_wanted() { return !g_added.wanted.empty(); }

bool add_wanted_glyphs() {
    if (g_added.wanted.empty() || !g_atlas) return false;
    bool added = false;
    for (const auto& [index, c] : g_added.wanted) {
        // A full atlas takes nothing more: what is left keeps the
        // replacement glyph.
        if (g_added.count >= kMaxAddedGlyphs) {
            g_added.unavailable.insert(c);
            continue;
        }
        const auto& face = face_of(c, kFontSpecs[index].family);
        const bool drawable = face && !system_font_bytes(face->path).empty() &&
                              (!face->colour || colour_picture(*face, c).width > 0);
        if (!drawable) {
            g_added.unavailable.insert(c);
            continue;
        }
        if (g_added.per_font[index].insert(c).second) {
            ++g_added.count;
            added = true;
        }
    }
    g_added.wanted.clear();
    if (!added) return false;
    build_fonts(g_atlas, g_scale);
    // A face that claimed a character but did not give a glyph for it is
    // not asked again.
    for (std::size_t index = 0; index < g_fonts.size(); ++index) {
        for (char32_t c : g_added.per_font[index]) {
            if (!g_fonts[index].font->FindGlyphNoFallback(ImWchar(c))) g_added.unavailable.insert(c);
        }
    }
    return true;
}

ImFont* font(float size, Weight weight, Family family) {
    ImFont* best = nullptr;
    float best_gap = 1e9f;
    for (const BuiltFont& b : g_fonts) {
        if (b.spec.weight != weight || b.spec.family != family) continue;
        const float gap = std::fabs(b.spec.size - size);
        if (gap < best_gap) {
            best_gap = gap;
            best = b.font;
        }
    }
    if (!best && !g_fonts.empty()) best = g_fonts.front().font;
    return best;
}

ImFont* password_font() {
    return g_password_font ? g_password_font : font(13, Weight::Regular, Family::Mono);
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
