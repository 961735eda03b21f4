// Text fields with their label before them. A field bound to a SecretString
// is secret-aware: the toolkit's copies of its text are wiped when it is
// left. Every field refuses a paste larger than kPasteLimit whole.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/secure.h"

namespace tessara {

struct App;
struct GuiContext;

// width > 0: that many points; width <= 0: the full remaining width; gap:
// the space between label and field. True when the text changed.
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

}  // namespace tessara
