// Ctrl+plus, Ctrl+minus and Ctrl+0 read from real frames' keys.
#include <string>
#include <vector>

#include "gui/theme.h"
#include "gui/zoom.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;

// One key press with its modifiers; Ctrl defaults to held, so most cases list only the key and
// write false to leave it out.
struct Press {
    ImGuiKey key;
    bool ctrl = true;
    bool shift = false;
    bool alt = false;
};

// The zoom after each press, starting at 100%, as the window applies it
// between frames.
std::vector<int> zooms_after(const std::vector<Press>& presses) {
    Harness h;
    std::vector<int> seen;
    // After each rendered frame, the keys that frame saw are read and any zoom step they ask for
    // is requested, as the window does between frames.
    h.after_render = [](const ImDrawData&) {
        if (const auto z = read_zoom_keys()) request_zoom(*z);
    };
    ImGuiIO& io = ImGui::GetIO();
    for (const Press& p : presses) {
        if (p.ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, true);
        if (p.shift) io.AddKeyEvent(ImGuiMod_Shift, true);
        if (p.alt) io.AddKeyEvent(ImGuiMod_Alt, true);
        io.AddKeyEvent(p.key, true);
        // The key is held through one frame and released before the next, so each press counts
        // once.
        h.frame();
        io.AddKeyEvent(p.key, false);
        if (p.ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, false);
        if (p.shift) io.AddKeyEvent(ImGuiMod_Shift, false);
        if (p.alt) io.AddKeyEvent(ImGuiMod_Alt, false);
        h.frame();
        // Applies the requested zoom before it is read back; without this zoom_percent would still
        // show the previous step.
        take_zoom_change();
        seen.push_back(zoom_percent());
    }
    // The zoom is put back to 100% so that the next case also starts there, as its expected list
    // assumes.
    h.after_render = nullptr;
    request_zoom(100);
    take_zoom_change();
    return seen;
}

TEST(Zoom, StepsBetween100And200AndBack) {
    const struct {
        const char* what;
        std::vector<Press> presses;
        std::vector<int> zooms;
    } cases[] = {
        {"Ctrl+plus steps up and stops at 200%",
         {{ImGuiKey_Equal, true, true}, {ImGuiKey_KeypadAdd}, {ImGuiKey_Equal}, {ImGuiKey_Equal},
          {ImGuiKey_Equal}, {ImGuiKey_Equal}},
         {110, 125, 150, 175, 200, 200}},
        {"Ctrl+minus steps down and stops at 100%",
         {{ImGuiKey_Equal}, {ImGuiKey_Equal}, {ImGuiKey_Minus}, {ImGuiKey_KeypadSubtract}, {ImGuiKey_Minus}},
         {110, 125, 110, 100, 100}},
        {"Ctrl+0 goes back to 100%", {{ImGuiKey_Equal}, {ImGuiKey_Equal}, {ImGuiKey_0}}, {110, 125, 100}},
        {"without Ctrl, or with Alt, the keys are the page's",
         {{ImGuiKey_Equal, false}, {ImGuiKey_Minus, false}, {ImGuiKey_Equal, true, false, true}},
         {100, 100, 100}},
    };
    for (const auto& c : cases) EXPECT_EQ(zooms_after(c.presses), c.zooms) << c.what;
}

TEST(Zoom, ScalesEverySizeWithTheMonitorsScale) {
    set_monitor_scale(1.5f);
    request_zoom(200);
    ASSERT_TRUE(take_zoom_change());
    // The scale is the zoom times the monitor's: 2.0 × 1.5 gives 3.0, and px(10) scales 10 by it
    // to 30.
    EXPECT_FLOAT_EQ(ui_scale(), 3.0f);
    EXPECT_FLOAT_EQ(px(10), 30.0f);
    EXPECT_FALSE(take_zoom_change()) << "nothing new to apply";
    request_zoom(130);  // not a step: ignored
    EXPECT_FALSE(take_zoom_change());
    // Both the zoom and the monitor scale are put back, so later tests start at 1.0.
    request_zoom(100);
    take_zoom_change();
    set_monitor_scale(1.0f);
    EXPECT_FLOAT_EQ(ui_scale(), 1.0f);
}

}  // namespace
}  // namespace tessara
