// What the three parts of the fonts share: the atlas (font_atlas.cpp) builds
// the fonts from the embedded files, the emoji part (font_emoji.cpp) gives
// the colour pictures, and the fallback part (font_fallback.cpp) adds the
// characters the fonts lacked when they were drawn. Only those files
// include this; the rest of the window uses gui/fonts.h.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "gui/fonts.h"

static_assert(sizeof(ImWchar) == 4, "Dear ImGui must be built with IMGUI_USE_WCHAR32");

extern "C" {
extern const unsigned char tessara_font_sans[], tessara_font_sans_end[];
extern const unsigned char tessara_font_sans_bold[], tessara_font_sans_bold_end[];
extern const unsigned char tessara_font_mono[], tessara_font_mono_end[];
extern const unsigned char tessara_font_mono_bold[], tessara_font_mono_bold_end[];
extern const unsigned char tessara_font_emoji[], tessara_font_emoji_end[];
}

namespace tessara {

// Keycaps "0️⃣".."9️⃣" are drawn from these private-use code points.
inline constexpr ImWchar kKeycapBase = 0xE000;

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
inline constexpr std::array kFontSpecs = {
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
// The fonts of the current atlas, in the order of kFontSpecs.
const std::vector<BuiltFont>& built_fonts();

// The embedded font a spec is built from.
std::string_view embedded_bytes(const FontSpec& spec);

// The toolkit copies a font file it does not own (about 14 MiB for the
// window's fonts, all of it written at start-up). Marked as its own, the
// file is read where it lies; build_fonts takes ownership back before the
// toolkit would free it, so it never does.
inline constexpr bool kLendFontData = true;

// --- Colour pictures (font_emoji.cpp) ---------------------------------------

struct EmojiBitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgra;  // premultiplied, as FreeType renders colour bitmaps
};

// Colour pictures of a bitmap colour font, rendered by FreeType.
class EmojiRenderer {
public:
    // The program's own emoji subset.
    EmojiRenderer();
    // A colour font installed on the system; the bytes must outlive this.
    EmojiRenderer(const unsigned char* data, std::size_t size, int index);
    EmojiRenderer(const EmojiRenderer&) = delete;
    EmojiRenderer& operator=(const EmojiRenderer&) = delete;
    ~EmojiRenderer();

    // Code points the subset font maps to a picture (digits and joiners
    // excluded); the keycaps are at U+E000 to U+E009.
    std::vector<ImWchar> emoji_codepoints() const;
    EmojiBitmap render_codepoint(ImWchar c) const;

private:
    EmojiBitmap render_glyph(FT_UInt gid) const;

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// The program's own emoji (digits and joiners excluded; the keycaps at
// U+E000 to U+E009), and the picture of one, rendered the first time asked.
const std::set<ImWchar>& program_emoji_codepoints();
const EmojiBitmap* program_picture(char32_t c);

// Emoji below U+2B06 are in every font from the start: some replace DejaVu's
// text glyphs (the warning sign), and none lengthens a font's lookup table.
// The others, and the keycaps, come the first time a font draws them.
inline constexpr char32_t kEagerEmojiBelow = 0x2B06;

// --- Glyphs of the atlas filled by hand --------------------------------------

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

// Reserves the glyph of a colour picture in the font, filled once the atlas is built.
void reserve_picture(ImFontAtlas* atlas, ImFont* f, float pixels, ImWchar c, const EmojiBitmap& bitmap,
                     std::vector<PendingGlyph>& pending);
// Box-filters the premultiplied picture into a w x h straight-alpha RGBA block.
void blit_scaled(const EmojiBitmap& src, unsigned char* atlas, int atlas_width, int x0, int y0, int w, int h);
// Writes a rendered text glyph into the atlas, white with its coverage as
// alpha, as the toolkit stores its own.
void blit_text(const TextBitmap& glyph, unsigned char* atlas, int atlas_width, int x0, int y0);

// --- Characters added since start-up (font_fallback.cpp) ---------------------

class InstalledGlyphs;

// One build of the atlas: what was added for each font goes into it, from
// the program's emoji, the embedded fonts or the installed fonts. Glyphs of
// the installed fonts that the atlas no longer draws are let go, and every
// installed font file opened for it is closed, when the build ends.
class AddedGlyphsBuild {
public:
    AddedGlyphsBuild(ImFontAtlas* atlas, float scale);
    ~AddedGlyphsBuild();
    AddedGlyphsBuild(const AddedGlyphsBuild&) = delete;
    AddedGlyphsBuild& operator=(const AddedGlyphsBuild&) = delete;

    // Merges what was added for the font at this index of kFontSpecs.
    void add_to(std::size_t index, ImFont* f, float pixels, std::vector<PendingGlyph>& pending);

private:
    ImFontAtlas* atlas_;
    std::unique_ptr<InstalledGlyphs> installed_;
};

}  // namespace tessara
