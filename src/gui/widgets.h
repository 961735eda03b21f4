// The shared widgets every page is built from. Sizes are in points (scaled
// for the monitor inside); colours named by role follow the current theme.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>

#include "gui/theme.h"

namespace tessara {

struct App;
struct GuiContext;

void section_label(std::string_view text);
// A section_label centred on the chips or fields of its row.
void row_label(std::string_view text);
bool chip(std::string_view text, bool selected, Rgba8 colour);
bool action_button(std::string_view text, Rgba8 colour, bool busy = false);
bool header_button(std::string_view text);
bool small_button(std::string_view text, Rgba8 text_colour);

// width > 0: that many points; width <= 0: the full remaining width.
void labeled_input(std::string_view label, std::string& field, float width, std::string_view hint);
void labeled_multiline(std::string_view label, std::string& field, int rows, std::string_view hint);
bool passphrase_input(std::string_view label, std::string& field, float width, std::string_view hint,
                      bool shown);
void path_input(App& app, GuiContext& gui, std::string_view label, std::string& field);

void card(float margin, float radius, Rgba8 fill, Rgba8 outline, const std::function<void()>& content,
          std::string_view id = "card");
void standard_card(const std::function<void()>& content, std::string_view id = "card");
void rule();
// Moves the cursor down so 12 pt text sits centred on the row's action button.
void align_to_action_row();
void spinner(GuiContext& gui);

// A label in the given font and colour (emoji and keycaps drawable).
void text(std::string_view text, Rgba8 colour, float size = 12, Weight weight = Weight::Regular,
          Family family = Family::Sans);
void vspace(float points);
void hspace(float points);

// Clickable widgets report their label and rectangle here when a probe is set:
// the headless tests use it to find what to click.
using ItemProbe = std::function<void(std::string_view label, ImVec2 min, ImVec2 max)>;
void set_item_probe(ItemProbe probe);
void report_item(std::string_view label);

}  // namespace tessara
