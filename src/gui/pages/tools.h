// The Tools page's sub-tools, one file each (tools_strength.cpp,
// tools_fingerprint.cpp, tools_sums.cpp, tools_wipe.cpp, tools_hex.cpp);
// tools_page.cpp draws the chip row that picks one.
#pragma once

#include "base/secure.h"

namespace tessara {

struct App;
struct GuiContext;

void strength_tool(App& app, GuiContext& gui);
void fingerprint_tool(App& app, GuiContext& gui);
void wipe_tool(App& app, GuiContext& gui);
void hex_tool(App& app, GuiContext& gui);

// The Fingerprint tool's list modes, under its chip row.
void verify_list_mode(App& app, GuiContext& gui);
void make_list_mode(App& app, GuiContext& gui);
// Collects the list modes' finished jobs.
void collect_sums_jobs(App& app);

// The boxed result of the Fingerprint and Hex tools, in the monospace font.
void result_box(const SecretString& output);

}  // namespace tessara
