// Zoom for low vision: Ctrl+plus and Ctrl+minus step the whole window's
// scale between 100% and 200%, Ctrl+0 goes back to 100%. Every size is in
// points times ui_scale() (theme.h), so the zoom is one more factor there;
// the fonts are built again at the new size between frames, never
// stretched.
#pragma once

#include <optional>
#include <span>

namespace tessara {

inline constexpr int kZoomSteps[] = {100, 110, 125, 150, 175, 200};

// The monitor's own scale; the interface's is this times the zoom.
void set_monitor_scale(float scale);
int zoom_percent();
// The zoom step asked for by this frame's keys, if any (Ctrl held, no Alt).
std::optional<int> read_zoom_keys();
// Asks for a zoom (a percentage of kZoomSteps), applied before the next frame.
void request_zoom(int percent);
// Before a frame: true when the scale changed since the last call (the
// fonts and sizes are then to be built again).
bool take_zoom_change();

}  // namespace tessara
