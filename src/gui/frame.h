// One frame of the window: shortcuts, the sidebar, the header, the content
// card (tool page or help), the activity log and the footer.
#pragma once

#include <span>
#include <string>

namespace tessara {

struct App;
struct GuiContext;

void update(App& app, GuiContext& gui);
void read_shortcuts(App& app);
void run_current_action(App& app, GuiContext& gui);
void clear_current_output(App& app);
// Files dropped onto the window: the first fills the path field of the page
// shown, where it has one; anywhere else, and over the help, nothing happens.
void drop_files(App& app, std::span<const std::string> paths);

inline constexpr char kWindowTitle[] = "Tessara — Military-Grade Crypto Toolkit";
inline constexpr int kWindowWidth = 900;
inline constexpr int kWindowHeight = 720;
inline constexpr int kWindowMinWidth = 720;
inline constexpr int kWindowMinHeight = 560;

}  // namespace tessara
