// The fonts by size, weight and family: built into the toolkit's atlas at
// start-up with the program's colour emoji, and grown between frames by the
// characters drawn that they lacked. Text goes through display_text first.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/secure.h"

namespace tessara {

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
