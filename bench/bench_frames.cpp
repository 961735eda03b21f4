// The window's frame time with 100 KB of text in a field, headless: the
// whole update and the toolkit's render, as the window runs them for every
// repaint. "typing" adds one character per frame to the focused field. Also
// the Encrypt input at the most a paste may bring, and the frame in which a
// 100 MB paste is refused.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cfloat>
#include <map>
#include <memory>
#include <string>

#include "gui/a11y/tree.h"
#include "gui/app.h"
#include "gui/output.h"
#include "gui/fonts.h"
#include "gui/frame.h"
#include "gui/gui_context.h"
#include "gui/probe.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace {

using namespace tessara;

constexpr std::size_t kTextBytes = 100 * 1024;

// Printable characters, like pasted Base64: in lines of 64, or as one line.
std::string sample_text(bool lines, std::size_t bytes = kTextBytes) {
    std::string text;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += alphabet[(i * 7 + i / 64) % 64];
        if (lines && i % 64 == 63) text += '\n';
    }
    text.resize(bytes);
    return text;
}

class Window {
public:
    Window() {
        install_wiping_allocator();
        static ImFontAtlas* atlas = [] {
            auto* a = new ImFontAtlas();
            build_fonts(a, 1.0f);
            return a;
        }();
        context_ = ImGui::CreateContext(atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(900, 720);
        io.DeltaTime = 1.0f / 60.0f;
        app = create_app();
        set_item_probe([this](std::string_view label, ImVec2 min, ImVec2 max) {
            items_[std::string(label)] = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
        });
    }
    ~Window() {
        set_item_probe(nullptr);
        ImGui::DestroyContext(context_);
    }
    void frame() {
        ImGui::NewFrame();
        update(*app, gui);
        ImGui::Render();
    }
    // Clicks into the field drawn with this label and leaves the caret there.
    void focus(const std::string& label) {
        frame();
        const ImVec2 at = items_.at(label);
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(at.x, at.y);
        frame();
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        frame();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_End, true);
        frame();
        io.AddKeyEvent(ImGuiKey_End, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        frame();
    }

    std::unique_ptr<App> app;
    GuiContext gui;

private:
    ImGuiContext* context_ = nullptr;
    std::map<std::string, ImVec2> items_;
};

struct Field {
    const char* page;
    Tab tab;
    const char* label;
    void (*fill)(App&, const std::string&);
    std::size_t (*size)(const App&);
};

const Field kFields[] = {
    {"Encrypt", Tab::Encrypt, "Input", [](App& a, const std::string& t) { a.enc_input.assign(t); },
     [](const App& a) { return a.enc_input.size(); }},
    {"Encrypt", Tab::Encrypt, "Passphrase", [](App& a, const std::string& t) { a.enc_passphrase.assign(t); },
     [](const App& a) { return a.enc_passphrase.size(); }},
    {"JWT", Tab::Jwt, "Token", [](App& a, const std::string& t) { a.jwt_token = t; },
     [](const App& a) { return a.jwt_token.size(); }},
    {"HMAC", Tab::Hmac, "Message", [](App& a, const std::string& t) { a.hmac_message = t; },
     [](const App& a) { return a.hmac_message.size(); }},
    {"Strength", Tab::Tools, "Passphrase", [](App& a, const std::string& t) { a.tool_input.assign(t); },
     [](const App& a) { return a.tool_input.size(); }},
};

void run(benchmark::State& state, const Field& field, bool typing, bool lines,
         std::size_t bytes = kTextBytes) {
    Window w;
    w.app->tab = field.tab;
    field.fill(*w.app, sample_text(lines, bytes));
    if (typing) w.focus(field.label);
    for (int i = 0; i < 3; ++i) w.frame();
    for (auto _ : state) {
        if (typing) ImGui::GetIO().AddInputCharacter('x');
        w.frame();
    }
    if (typing && field.size(*w.app) <= bytes) state.SkipWithError("the field did not take the typing");
}

// Ctrl+V with 100 MB on the clipboard, in the focused Encrypt input.
void refused_paste(benchmark::State& state) {
    Window w;
    w.focus("Input");
    ImGui::SetClipboardText(sample_text(true, 100u << 20).c_str());
    ImGuiIO& io = ImGui::GetIO();
    for (auto _ : state) {
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_V, true);
        w.frame();
        io.AddKeyEvent(ImGuiKey_V, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        w.frame();
    }
    if (!w.app->enc_input.empty()) state.SkipWithError("the field took the paste");
}

// The busiest page for a screen reader: TOTP's rows of chips with a code,
// the status line and the log open with its 50 lines, each frame read into
// the accessibility tree or not.
void busiest_page(benchmark::State& state, bool read) {
    Window w;
    w.app->tab = Tab::Totp;
    w.app->totp_secret = "JBSWY3DPEHPK3PXP";
    w.app->status = StatusLine{"Done", false};
    for (int i = 0; i < 60; ++i) log_append(*w.app, "Generate Code (TOTP, SHA-1) — OK");
    w.app->log_open = true;
    a11y::TreeReader reader;
    for (int i = 0; i < 3; ++i) w.frame();
    std::size_t nodes = 0;
    for (auto _ : state) {
        if (read) reader.begin_frame();
        ImGui::NewFrame();
        update(*w.app, w.gui);
        if (read) {
            // As the window does: a tree only when the frame drew something new.
            if (const auto tree = reader.end_frame_if_changed("Tessara"))
                nodes = tree->find(a11y::kLogKey) ? tree->find(a11y::kLogKey)->children.size() : 0;
        }
        ImGui::Render();
    }
    if (read && nodes < 50) state.SkipWithError("the log's lines are not in the tree");
}

void register_all() {
    benchmark::RegisterBenchmark("busiest_page/plain", [](benchmark::State& s) { busiest_page(s, false); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("busiest_page/tree_read", [](benchmark::State& s) { busiest_page(s, true); })
        ->Unit(benchmark::kMillisecond);
    for (const bool typing : {false, true}) {
        auto at_limit = [typing](benchmark::State& s) { run(s, kFields[0], typing, true, kPasteLimit); };
        benchmark::RegisterBenchmark(typing ? "at_limit/typing" : "at_limit/shown", at_limit)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("paste_100MB_refused", refused_paste)->Unit(benchmark::kMillisecond);
    for (const Field& f : kFields) {
        const std::string name = std::string(f.page) + "/" + f.label;
        for (const bool lines : {true, false}) {
            for (const bool typing : {false, true}) {
                const std::string what =
                    std::string(lines ? "/lines" : "/one_line") + (typing ? "/typing" : "/shown");
                auto frame = [&f, typing, lines](benchmark::State& s) { run(s, f, typing, lines); };
                benchmark::RegisterBenchmark(("frame/" + name + what).c_str(), frame)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
