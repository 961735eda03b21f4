/*
 * Keeps the zoom that was asked for (g_wanted) apart from the zoom in effect (g_zoom). Keys and
 * request_zoom only record a wish during a frame. take_zoom_change, called between frames, applies
 * it by setting the UI scale to the monitor scale times the zoom. set_monitor_scale may come at
 * any time and reapplies the current zoom.
 */
#include "gui/zoom.h"

#include <imgui.h>

#include <algorithm>
#include <iterator>

#include "gui/theme.h"

namespace tessara {
namespace {

float g_monitor = 1;
int g_zoom = 100;
int g_wanted = 100;

// A percent not in kZoomSteps gives the end index plus the direction, which is clamped to the last
// step. For example, 125 with +1 gives index 3, which is 150, and 100 with -1 gives index -1,
// clamped to 0, which is 100.
int step_from(int percent, int direction) {
    const auto at = std::find(std::begin(kZoomSteps), std::end(kZoomSteps), percent);
    const auto index = std::distance(std::begin(kZoomSteps), at) + direction;
    return kZoomSteps[std::clamp<std::ptrdiff_t>(index, 0, std::size(kZoomSteps) - 1)];
}

}  // namespace

void set_monitor_scale(float scale) {
    // A zero or negative scale falls back to 1.
    g_monitor = scale > 0 ? scale : 1.0f;
    set_ui_scale(g_monitor * float(g_zoom) / 100.0f);
}

int zoom_percent() { return g_zoom; }

std::optional<int> read_zoom_keys() {
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.KeyCtrl || io.KeyAlt) return std::nullopt;
    auto pressed = [](ImGuiKey a, ImGuiKey b) { return ImGui::IsKeyPressed(a) || ImGui::IsKeyPressed(b); };
    // "+" shares its key with "=" on most layouts; Shift may or may not be held.
    if (pressed(ImGuiKey_Equal, ImGuiKey_KeypadAdd)) return step_from(g_wanted, +1);
    // Steps from g_wanted, so two presses before the next frame step twice.
    if (pressed(ImGuiKey_Minus, ImGuiKey_KeypadSubtract)) return step_from(g_wanted, -1);
    if (pressed(ImGuiKey_0, ImGuiKey_Keypad0)) return 100;
    return std::nullopt;
}

void request_zoom(int percent) {
    if (std::find(std::begin(kZoomSteps), std::end(kZoomSteps), percent) != std::end(kZoomSteps))
        g_wanted = percent;
}

bool take_zoom_change() {
    if (g_wanted == g_zoom) return false;
    g_zoom = g_wanted;
    set_ui_scale(g_monitor * float(g_zoom) / 100.0f);
    return true;
}

}  // namespace tessara
