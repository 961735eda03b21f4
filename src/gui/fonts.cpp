// Fonts: DejaVu Sans and Sans Mono in the sizes the window uses, with the
// program's colour emoji. Fonts start small and grow on demand (see the
// ranges below), so start-up costs an atlas of a few hundred glyphs. The
// toolkit cannot rasterise a bitmap-only colour font at text size, so each
// emoji gets a reserved glyph that is filled after the atlas is built: its
// 109 px bitmap rendered by FreeType and scaled down into the atlas, marked
// coloured so text colour does not tint it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>
#include <imgui_internal.h>
#include <sys/mman.h>
#include <unistd.h>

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
#include <tuple>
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

// What fonts hold from the start: Latin-1 for users' text, ASCII and the
// few signs the program's own texts use for the others. Everything else
// (Latin Extended, Greek, Cyrillic, symbols, U+FFFD, emoji beyond the
// first few) is added the first time a font draws it: from the embedded
// fonts where they have it, from the installed fonts otherwise. Small
// ranges keep the atlas, the lookup tables and the start-up small; the
// ranges must outlive the atlas.
const ImWchar kTextRanges[] = {
    0x0020, 0x00FF,  // Latin-1
    0x2013, 0x2014,  // dashes
    0x2018, 0x201E,  // quotation marks
    0x2022, 0x2022,  // bullet
    0x2026, 0x2026,  // ellipsis
    0x20AC, 0x20AC,  // euro sign
    0,
};

const ImWchar kFixedRanges[] = {
    0x0020, 0x007E,  // ASCII
    0x00B7, 0x00B7,  // middle dot (the footer's credit)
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
    0,
};

// The masked field draws every character as the dot '*' is mapped to.
const ImWchar kPasswordRanges[] = {0x0020, 0x007E, 0x2022, 0x2022, 0};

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

    // Code points the subset font maps to a picture (digits and joiners
    // excluded); the keycaps are at U+E000 to U+E009.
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

// The embedded font files are read only while an atlas is built; their
// pages need not stay resident in between (they come back from the program
// file when read again).
void release_embedded_pages() {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const std::pair<const unsigned char*, const unsigned char*> files[] = {
        {tessara_font_sans, tessara_font_sans_end},
        {tessara_font_sans_bold, tessara_font_sans_bold_end},
        {tessara_font_mono, tessara_font_mono_end},
        {tessara_font_mono_bold, tessara_font_mono_bold_end},
    };
    for (const auto& [begin, end] : files) {
        const auto first = (reinterpret_cast<std::uintptr_t>(begin) + std::uintptr_t(page) - 1) /
                           std::uintptr_t(page) * std::uintptr_t(page);
        const auto last = reinterpret_cast<std::uintptr_t>(end) / std::uintptr_t(page) * std::uintptr_t(page);
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
}

// The toolkit copies a font file it does not own (about 14 MiB for the
// window's fonts, all of it written at start-up). Marked as its own, the
// file is read where it lies; build_fonts takes ownership back before the
// toolkit would free it, so it never does.
constexpr bool kLendFontData = true;

// A glyph of an installed text font as FreeType renders it for the atlas.
struct TextBitmap {
    bool ok = false;
    int width = 0, height = 0;
    int left = 0, top = 0;  // from the pen on the baseline to the top left corner, y up
    float advance = 0;
    std::vector<std::uint8_t> alpha;
};

struct PendingGlyph {
    int rect_id;
    ImFont* font;
    ImWchar codepoint;
    const EmojiBitmap* bitmap = nullptr;
    const TextBitmap* text = nullptr;
};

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

const EmojiBitmap* program_picture(char32_t c) { return program_emoji().picture(c); }

// Emoji below U+2B06 are in every font from the start: some replace DejaVu's
// text glyphs (the warning sign), and none lengthens a font's lookup table.
// The others, and the keycaps, come the first time a font draws them.
constexpr char32_t kEagerEmojiBelow = 0x2B06;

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

// The embedded font a spec is built from.
std::string_view embedded_bytes(const FontSpec& spec) {
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
    if (spec.family == Family::Mono) {
        begin = spec.weight == Weight::Bold ? tessara_font_mono_bold : tessara_font_mono;
        end = spec.weight == Weight::Bold ? tessara_font_mono_bold_end : tessara_font_mono_end;
    } else {
        begin = spec.weight == Weight::Bold ? tessara_font_sans_bold : tessara_font_sans;
        end = spec.weight == Weight::Bold ? tessara_font_sans_bold_end : tessara_font_sans_end;
    }
    return {reinterpret_cast<const char*>(begin), std::size_t(end - begin)};
}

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

// Merges what was added for the font at this index: text faces through the
// toolkit's builder, pictures and installed glyphs as reserved glyphs.
void add_glyphs_to(ImFontAtlas* atlas, std::size_t index, ImFont* f, float pixels, InstalledGlyphs& installed,
                   std::vector<PendingGlyph>& pending) {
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

// Writes a rendered text glyph into the atlas, white with its coverage as
// alpha, as the toolkit stores its own.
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
    InstalledGlyphs installed;
    for (std::size_t index = 0; index < kFontSpecs.size(); ++index) {
        const FontSpec& spec = kFontSpecs[index];
        const std::string_view bytes = embedded_bytes(spec);
        ImFontConfig config;
        config.FontDataOwnedByAtlas = kLendFontData;
        config.OversampleH = config.OversampleV = 1;
        const float pixels = std::round(spec.size * scale * 2.0f) / 2.0f;
        const ImWchar* ranges = spec.glyphs == Glyphs::UserText ? kTextRanges
                                : spec.glyphs == Glyphs::Digits ? kDigitRanges
                                                                : kFixedRanges;
        ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<char*>(bytes.data()), int(bytes.size()), pixels,
                                                &config, ranges);
        g_fonts.push_back({spec, f});
        if (spec.glyphs == Glyphs::Digits) continue;
        for (ImWchar c : program_emoji().codepoints()) {
            if (c >= kEagerEmojiBelow) break;
            if (const EmojiBitmap* picture = program_picture(c))
                reserve_picture(atlas, f, pixels, c, *picture, pending);
        }
        add_glyphs_to(atlas, index, f, pixels, installed, pending);
    }
    // The toolkit masks with the font's "*" glyph; this copy draws a dot instead.
    {
        ImFontConfig config;
        config.FontDataOwnedByAtlas = kLendFontData;
        config.OversampleH = config.OversampleV = 1;
        g_password_font = atlas->AddFontFromMemoryTTF(
            const_cast<unsigned char*>(tessara_font_mono), int(tessara_font_mono_end - tessara_font_mono),
            std::round(13 * scale * 2.0f) / 2.0f, &config, kPasswordRanges);
    }
    atlas->Build();
    g_password_font->AddRemapChar('*', 0x2022);

    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    for (const PendingGlyph& p : pending) {
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(p.rect_id);
        auto* g = const_cast<ImFontGlyph*>(p.font->FindGlyphNoFallback(p.codepoint));
        if (p.text) {
            blit_text(*p.text, pixels, width, r->X, r->Y);
            // Placed as the toolkit places a merged font's glyph: from the
            // pen on the baseline, the font's rounded ascent below the top.
            if (g) {
                g->X0 = float(p.text->left);
                g->Y0 = std::round(p.font->Ascent) - float(p.text->top);
                g->X1 = g->X0 + float(p.text->width);
                g->Y1 = g->Y0 + float(p.text->height);
                g->Visible = p.text->width > 0 && p.text->height > 0;
            }
            continue;
        }
        blit_scaled(*p.bitmap, pixels, width, r->X, r->Y, r->Width, r->Height);
        // Sit the picture on the text's line like a capital letter would.
        if (g) {
            g->Colored = 1;
            const float top = std::round((p.font->FontSize - float(r->Height)) * 0.5f);
            g->Y0 = top;
            g->Y1 = top + float(r->Height);
            g->X0 = std::round(p.font->FontSize * 0.04f);
            g->X1 = g->X0 + float(r->Width);
        }
    }
    // The font files were only lent to the build (see kLendFontData): take
    // them back before the toolkit lets go of its build input.
    for (ImFontConfig& config : atlas->ConfigData) config.FontDataOwnedByAtlas = false;
    atlas->ClearInputData();
    release_embedded_pages();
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
        if (f->FindGlyphNoFallback(ImWchar(c))) continue;
        if (g_added.unavailable.count(c)) {
            // Nothing draws it: this font shows the replacement character.
            if (f->FindGlyphNoFallback(ImWchar(kReplacement))) continue;
            c = kReplacement;
        }
        if (index == kFontSpecs.size()) {
            for (index = 0; index < g_fonts.size() && g_fonts[index].font != f; ++index) {
            }
            if (index >= g_fonts.size() || g_fonts[index].spec.glyphs == Glyphs::Digits) return;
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
    // A face that claimed a character but did not give a glyph for it is
    // not asked again, nor opened for it at the next build.
    for (std::size_t index = 0; index < g_fonts.size(); ++index) {
        auto& chars = g_added.per_font[index];
        for (auto it = chars.begin(); it != chars.end();) {
            if (g_fonts[index].font->FindGlyphNoFallback(ImWchar(*it))) {
                ++it;
                continue;
            }
            g_added.unavailable.insert(*it);
            it = chars.erase(it);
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
