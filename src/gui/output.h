// Every page ends the same way: an action row (button, Clear, Copy, Save,
// status line) and a read-only view of its output slot. Results reach the
// slot, the status line and the activity log through report_result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "crypto/result.h"

namespace tessara {

struct App;
struct GuiContext;

void output_view(const std::string& text, int rows);
void copy_button(const std::string& text);
void save_button(App& app, GuiContext& gui, const std::string& text);
bool clear_button();
// "Copy" and "Save" after the previous item of the action row, when there is output.
void output_buttons(App& app, GuiContext& gui, const std::string& output);
void status_line(const App& app);

void report_result(App& app, std::string_view tag, std::string_view label, const Result<std::string>& result);
void log_append(App& app, std::string_view text);
// "[HH:MM:SS] " for a number of seconds since 1970 (UTC; negative counts as 0).
std::string log_stamp(long long unix_seconds);
void log_section(App& app);
// Index of the first line the log section lists: it shows the newest 50.
std::size_t log_window_start(std::size_t line_count);

// Writes the text to the path: "Saved to ..." or "Save failed: ..." in the status line.
void save_text_to(App& app, const std::string& path, const std::string& text);

}  // namespace tessara
