// Texts, spacing, cards and the action row: where things sit on a page.
// Sizes are in points (scaled for the monitor inside); colours named by role
// follow the current theme.
#pragma once

#include <functional>
#include <string_view>

#include "gui/fonts.h"
#include "gui/theme.h"

namespace tessara {

struct GuiContext;

// A label in the given font and colour (emoji and keycaps drawable).
void text(std::string_view text, Rgba8 colour, float size = 12, Weight weight = Weight::Regular,
          Family family = Family::Sans);
// The same, wrapped at the right edge of the content area.
void wrapped_text(std::string_view text, Rgba8 colour, float size = 12, Weight weight = Weight::Regular,
                  Family family = Family::Sans);
void vspace(float points);
void hspace(float points);

void section_label(std::string_view text);
// A section_label centred on the chips or fields of its row.
void row_label(std::string_view text);

void card(float margin, float radius, Rgba8 fill, Rgba8 outline, const std::function<void()>& content,
          std::string_view id = "card");
void standard_card(const std::function<void()>& content, std::string_view id = "card");
void rule();

// The row of a page's action button: what follows the button on its row sits
// centred on the button's line. next_in_action_row places the next item of
// the given height (in pixels); action_row_text draws 12 pt text there,
// wrapped at the row's right edge (a long text makes the row grow).
void next_in_action_row(float height);
void action_row_text(std::string_view text, Rgba8 colour);
void spinner(GuiContext& gui);

}  // namespace tessara
