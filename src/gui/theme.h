// The two palettes, the style installed in the toolkit for each, colour
// arithmetic on premultiplied 8-bit colours, and the fonts by size.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/secure.h"

namespace tessara {

// 8-bit RGBA with premultiplied alpha.
struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba8&) const = default;
};

constexpr Rgba8 rgb(std::uint32_t hex) {
    return Rgba8{std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex), 255};
}

// Every channel, alpha included, times the factor, rounded to nearest.
Rgba8 scaled(Rgba8 colour, float factor);
// Same red, green and blue with another alpha (the chip outline).
Rgba8 with_alpha(Rgba8 colour, std::uint8_t alpha);
// For the toolkit, which blends straight (non-premultiplied) colours.
ImVec4 to_imvec4(Rgba8 colour);
ImU32 to_imu32(Rgba8 colour);

namespace colours {
inline constexpr Rgba8 green = rgb(0x10B981);
inline constexpr Rgba8 red = rgb(0xEF4444);
inline constexpr Rgba8 amber = rgb(0xF59E0B);
inline constexpr Rgba8 blue = rgb(0x3B82F6);
inline constexpr Rgba8 purple = rgb(0xA855F7);
inline constexpr Rgba8 teal = rgb(0x14B8A6);
inline constexpr Rgba8 cyan = rgb(0x00D4FF);
inline constexpr Rgba8 white = rgb(0xFFFFFF);
}  // namespace colours

struct Palette {
    Rgba8 accent, panel_bg, sidebar_bg, card_bg, idle_fill, field_bg, hover_fill, border;
    Rgba8 heading_text, body_text, caption_text, pressed_fill, credit;
};

const Palette& palette(bool light);
// The palette of the theme currently installed.
const Palette& current_palette();

void apply_theme(bool light);

// Sizes are given in points at 96 dpi; the monitor's content scale enlarges them.
void set_ui_scale(float scale);
float ui_scale();
inline float px(float v) { return v * ui_scale(); }

enum class Weight { Regular, Bold };
enum class Family { Sans, Mono };

// Builds every font the window uses into the atlas, colour emoji included.
void build_fonts(ImFontAtlas* atlas, float scale);
// The built font nearest to the asked size.
ImFont* font(float size, Weight weight = Weight::Regular, Family family = Family::Sans);
// 13 pt monospace whose mask character is a dot, for masked secret fields.
ImFont* password_font();

// Notes the characters of a text drawn in this font that the font lacks.
void note_glyphs(ImFont* font, std::string_view text);
// Whether any were noted since the last add_wanted_glyphs.
bool glyphs_wanted();
// How many added glyphs came from the installed fonts rather than the
// program's own (its emoji and the embedded fonts beyond their first ranges).
std::size_t glyphs_from_installed_fonts();
// Between frames: adds what was noted, from the program's own fonts where
// they have it and from the installed fonts (fontconfig) otherwise, and
// rebuilds the atlas. True when the atlas changed: its texture must then
// be uploaded again. What no installed font draws keeps the replacement
// glyph and is not looked for again.
bool add_wanted_glyphs();

// Text as the fonts can draw it: keycap sequences become single glyphs,
// variation selectors and joiners are dropped.
std::string display_text(std::string_view text);
// Whether display_text would leave the text as it is (most outputs).
bool drawn_as_is(std::string_view text);
// display_text for secrets.
void display_text_into(std::string_view text, SecretString& out);

}  // namespace tessara
