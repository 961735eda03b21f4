// The shared widgets every page is built from. Sizes are in points (scaled
// for the monitor inside); colours named by role follow the current theme.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <optional>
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

// width > 0: that many points; width <= 0: the full remaining width; gap:
// the space between label and field. A field bound to a SecretString wipes
// the toolkit's copies of its text when left. True when the text changed.
bool labeled_input(std::string_view label, std::string& field, float width, std::string_view hint,
                   float gap = 6);
bool labeled_input(std::string_view label, SecretString& field, float width, std::string_view hint,
                   float gap = 6);
void labeled_multiline(std::string_view label, std::string& field, int rows, std::string_view hint);
void labeled_multiline(std::string_view label, SecretString& field, int rows, std::string_view hint);
// A secret's field, masked (every character a dot) unless shown, with a
// small "Show"/"Hide" button after it: true when that button was clicked (the
// caller flips its flag). changed, when given, tells whether the text changed.
bool passphrase_input(std::string_view label, SecretString& field, float width, std::string_view hint,
                      bool shown, bool* changed = nullptr);
// Browse fills the field when the dialog answers (frames go on meanwhile);
// a confirmation given for the old path is withdrawn when the path changes.
void path_input(App& app, GuiContext& gui, std::string_view label, std::string& field,
                bool* confirmation = nullptr);

void card(float margin, float radius, Rgba8 fill, Rgba8 outline, const std::function<void()>& content,
          std::string_view id = "card");
void standard_card(const std::function<void()>& content, std::string_view id = "card");
void rule();
// The row of a page's action button: what follows the button on its row sits
// centred on the button's line. next_in_action_row places the next item of
// the given height (in pixels); action_row_text draws 12 pt text there,
// wrapped at the row's right edge (a long text makes the row grow).
void next_in_action_row(float height);
float small_button_height();
void action_row_text(std::string_view text, Rgba8 colour);
void spinner(GuiContext& gui);
// Called inside a scrolling child window: a wheel turn towards an end the
// child has reached scrolls the window around it instead.
void pass_wheel_at_ends();

// A label in the given font and colour (emoji and keycaps drawable).
void text(std::string_view text, Rgba8 colour, float size = 12, Weight weight = Weight::Regular,
          Family family = Family::Sans);
// The same, wrapped at the right edge of the content area.
void wrapped_text(std::string_view text, Rgba8 colour, float size = 12, Weight weight = Weight::Regular,
                  Family family = Family::Sans);
void vspace(float points);
void hspace(float points);

// A text field takes a paste of up to this many bytes. The toolkit copies a
// paste into 32-bit characters and measures the whole text again on every
// frame the field is drawn, so a few MiB already slow each frame and 100 MB
// would stall the window for seconds per frame. A larger paste is refused
// whole and the field keeps its text.
inline constexpr std::size_t kPasteLimit = std::size_t(1) << 20;
// The size of the last paste refused since the previous call, if any.
std::optional<std::size_t> take_refused_paste();
// The status line for a refused paste of this many bytes.
std::string refused_paste_text(std::size_t bytes);

// Wipes the toolkit's copies of what was typed into a text field: its edit
// buffers, the text before editing and the undo records. Given a field's id,
// what belongs to that field; given 0, whatever no active field still uses
// (pages call it when Clear empties their fields).
void forget_text_edits(ImGuiID field = 0);

// Every block the toolkit frees is wiped first. Installed before the
// toolkit's context is created.
void install_wiping_allocator();

// Clickable widgets report their label and rectangle here when a probe is set:
// the headless tests use it to find what to click.
using ItemProbe = std::function<void(std::string_view label, ImVec2 min, ImVec2 max)>;
void set_item_probe(ItemProbe probe);
void report_item(std::string_view label);

}  // namespace tessara
