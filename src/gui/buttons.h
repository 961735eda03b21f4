// The buttons pages are made of, each kind in its own look and id space.
// Sizes are in points (scaled for the monitor inside); colours named by role
// follow the current theme.
#pragma once

#include <string_view>

#include "gui/theme.h"

namespace tessara {

// A choice of a mode, an algorithm, a kind or a tool, filled when selected.
bool chip(std::string_view text, bool selected, Rgba8 colour);
// The width a chip of this label takes, for wrapping a row of them.
float chip_width(std::string_view text);
// The width of a text in the UI font at this size.
float text_width_at(std::string_view text, float size);
// The page's one action; a busy one is drawn disabled and never clicked.
bool action_button(std::string_view text, Rgba8 colour, bool busy = false);
bool header_button(std::string_view text);
bool small_button(std::string_view text, Rgba8 text_colour);
// The height small_button draws at, for placing it in the action row.
float small_button_height();
// The toolkit's own button at 11 pt with corner radius 4 ("Show", "Browse").
bool plain_small_button(std::string_view text);

}  // namespace tessara
