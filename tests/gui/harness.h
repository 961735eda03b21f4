// Real frames of the window's update on a toolkit context without a window:
// synthetic keyboard and mouse input, a stand-in for the file dialogs, and
// the toolkit's assertions turned into test failures.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../common/secret_printing.h"
#include "gui/app.h"
#include "gui/fonts.h"
#include "gui/frame.h"
#include "gui/gui_context.h"
#include "gui/probe.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace tessara::testing {

// A scratch folder, removed with what it holds.
struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/tessara-gui-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
};

// A successful result with this text, as an operation gives it.
inline ActionResult output(std::string_view text) { return ActionOutput{.text = SecretString(text)}; }

// Each dialog answers at the first poll after it opened, with the next of
// the queued answers (Cancelled when none is left).
class ScriptedDialogs final : public FileDialogs {
public:
    std::deque<DialogResult> answers;
    int opened = 0;
    std::vector<DialogKind> kinds;
    bool start(DialogKind kind) override {
        if (pending_) return false;
        ++opened;
        kinds.push_back(kind);
        if (answers.empty()) {
            pending_ = DialogResult{};
        } else {
            pending_ = answers.front();
            answers.pop_front();
        }
        return true;
    }
    std::optional<DialogResult> poll() override { return std::exchange(pending_, std::nullopt); }
    bool is_open() const override { return pending_.has_value(); }

private:
    std::optional<DialogResult> pending_;
};

class CountingRepainter final : public RepaintRequester {
public:
    std::atomic<int> requests{0};
    std::atomic<int> timed{0};  // frames asked for at a later moment
    double last_delay = -1;
    void request_repaint() override { ++requests; }
    void request_repaint_after(double seconds) override {
        ++timed;
        last_delay = seconds;
    }
};

// Holds started workers until the test runs them, so the busy state can be
// looked at for as long as needed. Install with hold_workers.
struct HeldWorkers {
    std::vector<std::function<void()>> tasks;
    void run_all() {
        for (auto& t : tasks) t();
        tasks.clear();
    }
};

struct ToolkitAssertion : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Harness {
public:
    Harness() {
        install_wiping_allocator();
        static ImFontAtlas* atlas = [] {
            auto* a = new ImFontAtlas();
            build_fonts(a, 1.0f);
            return a;
        }();
        tessara_set_imgui_assert_handler([](const char* expr, const char* file, int line) {
            ADD_FAILURE() << "GUI toolkit assertion: " << expr << " at " << file << ":" << line;
            throw ToolkitAssertion(expr);
        });
        context_ = ImGui::CreateContext(atlas);
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(900, 720);
        io.DeltaTime = 1.0f / 60.0f;
        app = create_app();
        repainter = std::make_shared<CountingRepainter>();
        gui = GuiContext{repainter, &dialogs, {}};
        set_item_probe([this](std::string_view label, ImVec2 min, ImVec2 max) {
            items_[std::string(label)] = ImRect(min, max);
        });
    }
    ~Harness() {
        set_item_probe(nullptr);
        ImGui::DestroyContext(context_);
        tessara_set_imgui_assert_handler(nullptr);
    }

    void frame() {
        items_.clear();
        if (before_frame) before_frame();
        ImGui::NewFrame();
        update(*app, gui);
        ImGui::Render();
        if (after_render) after_render(*ImGui::GetDrawData());
        // Between frames, as the window does.
        add_wanted_glyphs();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // One frame this many seconds after the last.
    void frame_after(float seconds) {
        ImGui::GetIO().DeltaTime = seconds;
        frame();
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    }

    // Ctrl (unless told otherwise) with one key, pressed and released.
    void chord(ImGuiKey key, bool ctrl = true) {
        ImGuiIO& io = ImGui::GetIO();
        if (ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(key, true);
        frame();
        io.AddKeyEvent(key, false);
        if (ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, false);
        frame();
    }
    // Both shortcuts arriving in the same frame.
    void both_shortcuts() {
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_Enter, true);
        io.AddKeyEvent(ImGuiKey_L, true);
        frame();
        io.AddKeyEvent(ImGuiKey_Enter, false);
        io.AddKeyEvent(ImGuiKey_L, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        frame();
    }

    bool has_item(const std::string& label) {
        frame();
        return items_.count(label) != 0;
    }

    // Where the widget with this label was drawn in a fresh frame.
    ImRect rect_of(const std::string& label) {
        frame();
        auto it = items_.find(label);
        if (it == items_.end()) throw std::runtime_error("nothing labelled '" + label + "' was drawn");
        return it->second;
    }

    // Clicks the widget that reported this label in the last frame.
    void click(const std::string& label) {
        // Two frames: a row that wraps by the widths of the frame before
        // settles in the second, and the click goes where the item is.
        frame();
        frame();
        auto it = items_.find(label);
        if (it == items_.end()) throw std::runtime_error("nothing labelled '" + label + "' was drawn");
        const ImVec2 centre = it->second.GetCenter();
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(centre.x, centre.y);
        frame();
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        frame();
        io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        frame();
    }

    // Frames, a few milliseconds apart, until the condition holds (at most
    // about 20 seconds); whether it held.
    bool frames_until(const std::function<bool()>& done) {
        for (int i = 0; i < 4000; ++i) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::shared_ptr<HeldWorkers> hold_workers() {
        auto held = std::make_shared<HeldWorkers>();
        gui.start_thread = [held](std::function<void()> task) { held->tasks.push_back(std::move(task)); };
        return held;
    }

    // What the last frame's widgets reported, by label.
    const std::map<std::string, ImRect>& items() const { return items_; }

    std::unique_ptr<App> app;
    std::shared_ptr<CountingRepainter> repainter;
    // Run around every frame: before it begins, and once it is rendered (what
    // it drew), before the glyphs it lacked are added.
    std::function<void()> before_frame;
    std::function<void(const ImDrawData&)> after_render;
    ScriptedDialogs dialogs;
    GuiContext gui;

private:
    ImGuiContext* context_ = nullptr;
    std::map<std::string, ImRect> items_;
};

// The last line of the log without its time stamp; empty when there is none.
inline std::string last_log(const Harness& h) {
    return h.app->log.empty() ? "" : h.app->log.back().text.substr(11);
}

}  // namespace tessara::testing
