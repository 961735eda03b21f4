// Text users type, paste or open can be in any script. What the fonts lack
// is noted as it is drawn, looked up between frames (the program's emoji,
// the embedded fonts beyond their first ranges, then the installed fonts
// through fontconfig) and added to the fonts that drew it, so the atlas
// grows only by what is really shown.
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "gui/font_parts.h"
#include "platform/system_fonts.h"

namespace tessara {
namespace {

constexpr std::size_t kMaxAddedGlyphs = 4096;
constexpr char32_t kReplacement = 0xFFFD;

struct AddedGlyphs {
    std::array<std::set<char32_t>, kFontSpecs.size()> per_font;
    std::set<std::pair<std::size_t, char32_t>> wanted;
    std::unordered_set<char32_t> unavailable;  // no installed font draws them, or the atlas is full
    std::size_t count = 0;
    std::size_t from_system = 0;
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

bool is_sequence_mark(char32_t c) { return c == 0xFE0E || c == 0xFE0F || c == 0x200D; }

// Whether the embedded font has the character, asked of FreeType once per font file.
bool embedded_has(const FontSpec& spec, char32_t c) {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    static std::map<const char*, FT_Face> faces;
    const std::string_view bytes = embedded_bytes(spec);
    if (!library) return false;
    FT_Face& face = faces[bytes.data()];
    if (!face && FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                    FT_Long(bytes.size()), 0, &face) != 0) {
        face = nullptr;
        return false;
    }
    return FT_Get_Char_Index(face, FT_ULong(c)) != 0;
}

// Where an added character of a font comes from, in this order: the
// program's own emoji, the embedded font itself, the installed fonts.
enum class Origin {
    Blank,  // no room and no ink
    Program,
    Embedded,
    Installed,
};

std::optional<Origin> origin_of(const FontSpec& spec, char32_t c) {
    // Typed emoji often carry a variation selector or a joiner; in a field
    // they take no room rather than showing as unknown.
    if (is_sequence_mark(c)) return Origin::Blank;
    if (program_picture(c)) return Origin::Program;
    if (embedded_has(spec, c)) return Origin::Embedded;
    if (face_of(c, spec.family)) return Origin::Installed;
    return std::nullopt;
}

// --- What the installed fonts give ------------------------------------------
//
// An installed font can be tens of MiB (a CJK collection, the colour emoji)
// for the few characters taken from it. So the atlas keeps what it draws
// from them, rendered: a text glyph per font and size, a colour picture per
// character. A font file is read only while an atlas is built that needs a
// glyph not rendered yet, and let go when the build is over.

using InstalledGlyphKey = std::tuple<std::size_t, float, char32_t>;  // font spec, pixels, character
using InstalledPictureKey = std::tuple<std::string, int, char32_t>;  // file, face, character
std::map<InstalledGlyphKey, TextBitmap> g_installed_glyphs;
std::map<InstalledPictureKey, EmojiBitmap> g_installed_pictures;

// The installed faces one build opened, closed with it.
class InstalledFontFiles {
public:
    InstalledFontFiles() = default;
    InstalledFontFiles(const InstalledFontFiles&) = delete;
    InstalledFontFiles& operator=(const InstalledFontFiles&) = delete;
    ~InstalledFontFiles() {
        for (auto& [key, face] : text_faces_) {
            if (face) FT_Done_Face(face);
        }
        if (library_) FT_Done_FreeType(library_);
    }

    FT_Face text_face(const SystemFace& face) {
        const auto key = std::make_pair(face.path, face.index);
        if (auto it = text_faces_.find(key); it != text_faces_.end()) return it->second;
        FT_Face& opened = text_faces_[key];
        const std::string_view bytes = file(face.path);
        if (bytes.empty() || (!library_ && FT_Init_FreeType(&library_) != 0) ||
            FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(bytes.data()),
                               FT_Long(bytes.size()), FT_Long(face.index), &opened) != 0) {
            opened = nullptr;
        }
        return opened;
    }

    const EmojiRenderer& colour_face(const SystemFace& face) {
        auto& renderer = colour_faces_[std::make_pair(face.path, face.index)];
        if (!renderer) {
            const std::string_view bytes = file(face.path);
            renderer = std::make_unique<EmojiRenderer>(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                       bytes.size(), face.index);
        }
        return *renderer;
    }

private:
    std::string_view file(const std::string& path) {
        auto it = files_.find(path);
        if (it == files_.end()) it = files_.emplace(path, read_system_font(path)).first;
        return it->second.view();
    }

    // Faces go before the files they read.
    FT_Library library_ = nullptr;
    std::map<std::string, SecretString> files_;
    std::map<std::pair<std::string, int>, FT_Face> text_faces_;
    std::map<std::pair<std::string, int>, std::unique_ptr<EmojiRenderer>> colour_faces_;
};

// As the toolkit's FreeType builder renders a merged font's glyph (the same
// size request, hinting and rounding), so that it sits with the others.
TextBitmap render_text_glyph(FT_Face face, float pixels, char32_t c) {
    TextBitmap out;
    if (!face) return out;
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = FT_Long(int(pixels)) * 64;
    const FT_UInt gid = FT_Get_Char_Index(face, FT_ULong(c));
    if (gid == 0 || FT_Request_Size(face, &request) != 0 ||
        FT_Load_Glyph(face, gid, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        return out;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.width > 0) return out;
    out.width = int(bm.width);
    out.height = int(bm.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.advance = float(((slot->advance.x + 63) & -64) / 64);
    out.alpha.resize(std::size_t(out.width) * std::size_t(out.height));
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(&out.alpha[std::size_t(y) * std::size_t(out.width)], bm.buffer + y * bm.pitch,
                    std::size_t(out.width));
    }
    out.ok = true;
    return out;
}

}  // namespace

// What one build takes from the installed fonts: rendered before, or now.
class InstalledGlyphs {
public:
    const TextBitmap* text(std::size_t index, float pixels, const SystemFace& face, char32_t c) {
        const InstalledGlyphKey key{index, pixels, c};
        if (auto node = g_installed_glyphs.extract(key)) {
            next_glyphs_.insert(std::move(node));
        } else {
            next_glyphs_.emplace(key, render_text_glyph(files_.text_face(face), pixels, c));
        }
        const TextBitmap& bitmap = next_glyphs_.at(key);
        return bitmap.ok ? &bitmap : nullptr;
    }

    const EmojiBitmap* picture(const SystemFace& face, char32_t c) {
        const InstalledPictureKey key{face.path, face.index, c};
        if (auto it = next_pictures_.find(key); it == next_pictures_.end()) {
            if (auto node = g_installed_pictures.extract(key)) {
                next_pictures_.insert(std::move(node));
            } else {
                next_pictures_.emplace(key, files_.colour_face(face).render_codepoint(ImWchar(c)));
            }
        }
        const EmojiBitmap& bitmap = next_pictures_.at(key);
        return bitmap.width > 0 ? &bitmap : nullptr;
    }

    // Once the atlas is built: what it no longer draws goes, with every file opened.
    ~InstalledGlyphs() {
        g_installed_glyphs = std::move(next_glyphs_);
        g_installed_pictures = std::move(next_pictures_);
    }

private:
    InstalledFontFiles files_;
    std::map<InstalledGlyphKey, TextBitmap> next_glyphs_;
    std::map<InstalledPictureKey, EmojiBitmap> next_pictures_;
};

AddedGlyphsBuild::AddedGlyphsBuild(ImFontAtlas* atlas, float scale)
    : atlas_(atlas), installed_(std::make_unique<InstalledGlyphs>()) {
    g_added_ranges.clear();
    g_atlas = atlas;
    g_scale = scale;
}

AddedGlyphsBuild::~AddedGlyphsBuild() = default;

// Text faces go through the toolkit's builder, pictures and installed
// glyphs as reserved glyphs.
void AddedGlyphsBuild::add_to(std::size_t index, ImFont* f, float pixels,
                              std::vector<PendingGlyph>& pending) {
    ImFontAtlas* atlas = atlas_;
    InstalledGlyphs& installed = *installed_;
    const FontSpec& spec = kFontSpecs[index];
    std::vector<ImWchar> ranges;
    for (char32_t c : g_added.per_font[index]) {
        const auto origin = origin_of(spec, c);
        if (!origin) continue;
        switch (*origin) {
            case Origin::Blank:
                atlas->AddCustomRectFontGlyph(f, ImWchar(c), 1, 1, 0, ImVec2(0, 0));
                break;
            case Origin::Program:
                reserve_picture(atlas, f, pixels, ImWchar(c), *program_picture(c), pending);
                break;
            case Origin::Embedded:
                ranges.push_back(ImWchar(c));
                ranges.push_back(ImWchar(c));
                break;
            case Origin::Installed: {
                const SystemFace& face = *face_of(c, spec.family);
                if (face.colour) {
                    if (const EmojiBitmap* picture = installed.picture(face, c))
                        reserve_picture(atlas, f, pixels, ImWchar(c), *picture, pending);
                } else if (const TextBitmap* glyph = installed.text(index, pixels, face, c)) {
                    const int id = atlas->AddCustomRectFontGlyph(f, ImWchar(c), std::max(1, glyph->width),
                                                                 std::max(1, glyph->height), glyph->advance,
                                                                 ImVec2(0, 0));
                    pending.push_back({.rect_id = id, .font = f, .codepoint = ImWchar(c), .text = glyph});
                }
                break;
            }
        }
    }
    if (ranges.empty()) return;
    ranges.push_back(0);
    g_added_ranges.push_back(std::move(ranges));
    const std::string_view bytes = embedded_bytes(spec);
    ImFontConfig config;
    config.MergeMode = true;
    config.FontDataOwnedByAtlas = kLendFontData;
    config.OversampleH = config.OversampleV = 1;
    atlas->AddFontFromMemoryTTF(const_cast<char*>(bytes.data()), int(bytes.size()), pixels, &config,
                                g_added_ranges.back().data());
}

void blit_text(const TextBitmap& glyph, unsigned char* atlas, int atlas_width, int x0, int y0) {
    for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
            unsigned char* d =
                atlas + (std::size_t(y0 + y) * std::size_t(atlas_width) + std::size_t(x0 + x)) * 4;
            d[0] = d[1] = d[2] = 255;
            d[3] = glyph.alpha[std::size_t(y) * std::size_t(glyph.width) + std::size_t(x)];
        }
    }
}

void note_glyphs(ImFont* f, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const std::vector<BuiltFont>& fonts = built_fonts();
    std::size_t index = kFontSpecs.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {  // every font has ASCII
            ++p;
            continue;
        }
        unsigned int c = 0;
        p += std::max(1, ImTextCharFromUtf8(&c, p, end));
        if (f->FindGlyphNoFallback(ImWchar(c))) continue;
        if (g_added.unavailable.count(c)) {
            // Nothing draws it: this font shows the replacement character.
            if (f->FindGlyphNoFallback(ImWchar(kReplacement))) continue;
            c = kReplacement;
        }
        if (index == kFontSpecs.size()) {
            for (index = 0; index < fonts.size() && fonts[index].font != f; ++index) {
            }
            if (index >= fonts.size() || fonts[index].spec.glyphs == Glyphs::Digits) return;
        }
        g_added.wanted.insert({index, c});
    }
}

bool glyphs_wanted() { return !g_added.wanted.empty(); }

std::size_t glyphs_from_installed_fonts() { return g_added.from_system; }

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
        const auto origin = origin_of(kFontSpecs[index], c);
        if (!origin) {
            g_added.unavailable.insert(c);
            // What nothing draws shows as the replacement character, which
            // the font then needs (the toolkit falls back to it when present).
            if (c != kReplacement && g_added.per_font[index].insert(kReplacement).second) {
                ++g_added.count;
                added = true;
            }
            continue;
        }
        if (g_added.per_font[index].insert(c).second) {
            ++g_added.count;
            if (*origin == Origin::Installed) ++g_added.from_system;
            added = true;
        }
    }
    g_added.wanted.clear();
    if (!added) return false;
    build_fonts(g_atlas, g_scale);
    const std::vector<BuiltFont>& fonts = built_fonts();
    // A face that claimed a character but did not give a glyph for it is
    // not asked again, nor opened for it at the next build.
    for (std::size_t index = 0; index < fonts.size(); ++index) {
        auto& chars = g_added.per_font[index];
        for (auto it = chars.begin(); it != chars.end();) {
            if (fonts[index].font->FindGlyphNoFallback(ImWchar(*it))) {
                ++it;
                continue;
            }
            g_added.unavailable.insert(*it);
            it = chars.erase(it);
        }
    }
    return true;
}

}  // namespace tessara
