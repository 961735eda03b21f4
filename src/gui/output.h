// Every page ends the same way: an action row (button, Clear, Copy, Save,
// status line) and a read-only view of its output slot. Results reach the
// slot, the status line and the activity log through report_result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/action.h"
#include "base/result.h"
#include "base/secure.h"

namespace tessara {

struct App;
struct GuiContext;
enum class Tab : std::uint8_t;

// What a line of the activity log reports: a failure is drawn red.
enum class LogOutcome : std::uint8_t { Ok, Failed, Cancelled };

struct LogEntry {
    std::string text;  // "[HH:MM:SS] " and what happened
    LogOutcome outcome = LogOutcome::Ok;
};

void output_view(std::string_view text, int rows);
// Copies the output slot of the tab; a secret is taken off the clipboard
// again later (ClipboardGuard), as the button's tooltip says.
void copy_button(App& app, GuiContext& gui, Tab tab);
// Saves the output slot of the tab.
void save_button(App& app, GuiContext& gui, Tab tab);
// What the two buttons do, also for their shortcuts; nothing when the slot
// is empty.
void copy_output(App& app, GuiContext& gui, Tab tab);
void save_output(App& app, GuiContext& gui, Tab tab);
bool clear_button();
// "Copy" and "Save" for the tab's output slot after the previous item of the
// action row, when there is output.
void output_buttons(App& app, GuiContext& gui, Tab tab);
void status_line(const App& app);

// A missing input only sets the status line. Otherwise the log gets the
// label with " — OK" or " — FAILED: " and the error; the status says "Done"
// or the error; the tag's output slot takes the text or is emptied.
void report_result(App& app, std::string_view tag, std::string_view label, ActionResult result);
// The same for the output slot of a tab.
void report_result(App& app, Tab tab, std::string_view label, ActionResult result);
// The same for one of a tab's slots (the Tools page has one per sub-tool).
void report_result(App& app, SecretString& slot, Tab tab, std::string_view label, ActionResult result);
// The log line of a result: the label, then " — OK", " — FAILED: " and the
// error, or for work the user stopped " — " and what the stop left.
std::string result_line(std::string_view label, const ActionResult& result);
// What the log line of a result reports.
LogOutcome outcome_of(const ActionResult& result);
void log_append(App& app, std::string_view text, LogOutcome outcome = LogOutcome::Ok);
// "[HH:MM:SS] " for a number of seconds since 1970 (UTC; negative counts as 0).
std::string log_stamp(long long unix_seconds);
void log_section(App& app);
// Index of the first line the log section lists: it shows the newest 50.
std::size_t log_window_start(std::size_t line_count);

// Writes the text to the path: "Saved to ..." or "Save failed: ..." in the status line.
// An existing file is replaced only when the dialog asked the user first;
// otherwise the save is refused and says so.
void save_text_to(App& app, const std::string& path, std::string_view text, bool secret,
                  bool replace_confirmed);

}  // namespace tessara
