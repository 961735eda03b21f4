// The age format in the window: the Encrypt page's Format row and its age
// fields, and the Keys page's age identity fields. The pages call these with
// a line each; everything else about age in the window lives here.
#pragma once

#include <string_view>

namespace tessara {

struct App;
struct GuiContext;

// "Format": "Tessara" | "age", opening the page's first row (so the rest of
// the row, its fields and their keyboard order stay as they were). True
// while age is chosen: the page then draws draw_age_encrypt instead.
bool draw_encrypt_format_row(App& app);
void draw_age_encrypt(App& app, GuiContext& gui);
// The page's action while age is chosen (its button and Ctrl+Enter).
void age_encrypt_action(App& app, GuiContext& gui);

// A file dropped onto the Encrypt page: with age chosen, the input file
// (its output named after it: ".age" added to encrypt, taken off to decrypt).
void age_drop(App& app, std::string_view path);

// Keys page, "age identity" chosen: the field and button that show an
// identity's recipient, before the page's Generate button.
void draw_age_key_fields(App& app, GuiContext& gui);

}  // namespace tessara
