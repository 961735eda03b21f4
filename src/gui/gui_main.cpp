// Program entry: the window, the toolkit, and a frame loop that sleeps until
// something happens. It draws a few frames after input (the toolkit needs
// them to settle a click), one on a worker's repaint request, and one when a
// page asked for a frame at a later moment.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secure.h"
#include "gui/a11y/atk_bridge.h"
#include "gui/a11y/tree.h"
#include "gui/app.h"
#include "gui/fonts.h"
#include "gui/frame.h"
#include "gui/gui_context.h"
#include "gui/repaint.h"
#include "gui/text_fields.h"
#include "gui/theme.h"
#include "gui/zoom.h"
#include "platform/x11_clipboard.h"

namespace {

std::atomic<bool> g_input_seen{false};

// Set when the window system needs the picture again whatever it shows
// (uncovered, resized), so an unchanged frame is still presented.
std::atomic<bool> g_present_needed{true};

void on_glfw_error(int code, const char* description) {
    std::fprintf(stderr, "tessara: window system error %d: %s\n", code, description);
}

// Installed before the toolkit's own callbacks, which call these in turn.
// Draws one frame; set once the window and the toolkit are up.
std::function<void()> g_draw_frame;

bool is_modifier(int key) {
    return key == GLFW_KEY_LEFT_CONTROL || key == GLFW_KEY_RIGHT_CONTROL || key == GLFW_KEY_LEFT_SHIFT ||
           key == GLFW_KEY_RIGHT_SHIFT || key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT ||
           key == GLFW_KEY_LEFT_SUPER || key == GLFW_KEY_RIGHT_SUPER;
}

bool key_press_waiting() {
    for (const ImGuiInputEvent& e : GImGui->InputEventsQueue)
        if (e.Type == ImGuiInputEventType_Key && e.Key.Down && !(e.Key.Key & ImGuiMod_Mask_)) return true;
    return false;
}

void note_key(GLFWwindow*, int key, int, int action, int) {
    g_input_seen = true;
    // A chord's key must reach the toolkit while its modifier is still held.
    // When a modifier's release comes in the same batch of events as the key
    // it modified (fast typing, key macros), draw a frame first so the key is
    // taken on its own; the toolkit queues the release after this returns.
    if (action == GLFW_RELEASE && is_modifier(key) && g_draw_frame && key_press_waiting()) g_draw_frame();
}
void note_char(GLFWwindow*, unsigned int) { g_input_seen = true; }
void note_button(GLFWwindow*, int, int, int) { g_input_seen = true; }
void note_cursor(GLFWwindow*, double, double) { g_input_seen = true; }
void note_scroll(GLFWwindow*, double, double) { g_input_seen = true; }
void note_focus(GLFWwindow*, int) { g_input_seen = true; }
void note_enter(GLFWwindow*, int) { g_input_seen = true; }
void note_resize(GLFWwindow*, int, int) {
    g_input_seen = true;
    g_present_needed = true;
}
// Files dropped onto the window, handed to the page before the next frame.
std::vector<std::string> g_dropped;
void note_drop(GLFWwindow*, int count, const char** paths) {
    g_input_seen = true;
    for (int i = 0; i < count; ++i) g_dropped.emplace_back(paths[i]);
}
// The system asks for the window's content again (uncovered, restored).
void note_refresh(GLFWwindow*) {
    g_input_seen = true;
    g_present_needed = true;
}

// A fingerprint of what a frame draws. Most frames after input draw exactly
// what the last one did (the toolkit settling a click, a key's release), and
// rasterising them again is most of the window's CPU on software OpenGL.
std::size_t fingerprint_of(const ImDrawData& data, int width, int height) {
    std::size_t h = std::hash<int>{}(width) ^ (std::hash<int>{}(height) << 1);
    auto mix = [&h](std::string_view bytes) {
        h ^= std::hash<std::string_view>{}(bytes) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    };
    auto bytes_of = [](const auto& vector) {
        return std::string_view(reinterpret_cast<const char*>(vector.Data),
                                std::size_t(vector.Size) * sizeof(vector.Data[0]));
    };
    for (const ImDrawList* list : data.CmdLists) {
        mix(bytes_of(list->VtxBuffer));
        mix(bytes_of(list->IdxBuffer));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            const float clip[4] = {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
            const std::uintptr_t fields[5] = {std::uintptr_t(cmd.TextureId), cmd.VtxOffset, cmd.IdxOffset,
                                              cmd.ElemCount, std::uintptr_t(cmd.UserCallback != nullptr)};
            mix(std::string_view(reinterpret_cast<const char*>(clip), sizeof clip));
            mix(std::string_view(reinterpret_cast<const char*>(fields), sizeof fields));
        }
    }
    return h;
}

// With TESSARA_FIRST_FRAME set, the moment the first frame is shown goes to
// the standard error stream (CLOCK_REALTIME nanoseconds), for the start-up
// benchmark.
void report_first_frame() {
    static bool reported = false;
    if (reported || !std::getenv("TESSARA_FIRST_FRAME")) return;
    reported = true;
    glFinish();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::fprintf(stderr, "first frame at %lld\n",
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

// The application icon at several sizes, embedded at build time
// (cmake/install.cmake): for each, its side as a 32-bit number and then its
// RGBA pixels, row by row; a side of 0 ends the list.
extern "C" const unsigned char tessara_window_icon[];

void set_window_icon(GLFWwindow* window) {
    std::vector<GLFWimage> images;
    const unsigned char* at = tessara_window_icon;
    for (;;) {
        std::uint32_t side = 0;
        std::memcpy(&side, at, sizeof side);
        at += sizeof side;
        if (side == 0) break;
        images.push_back({int(side), int(side), const_cast<unsigned char*>(at)});
        at += std::size_t(side) * side * 4;
    }
    glfwSetWindowIcon(window, int(images.size()), images.data());
}


// The window at the monitor's scale, with its icon and its OpenGL context
// current; null when the window system cannot give one.
GLFWwindow* open_window() {
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) {
        std::fprintf(stderr, "tessara: cannot start the window system\n");
        return nullptr;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    // WM_CLASS: the menu entry's StartupWMClass names the class, so a
    // launcher files the window under Tessara's entry and icon.
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "Tessara");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "tessara");
    GLFWwindow* window = glfwCreateWindow(tessara::kWindowWidth, tessara::kWindowHeight,
                                          tessara::kWindowTitle, nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "tessara: cannot create the window or its OpenGL context\n");
        glfwTerminate();
        return nullptr;
    }
    set_window_icon(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    float scale_x = 1, scale_y = 1;
    glfwGetWindowContentScale(window, &scale_x, &scale_y);
    tessara::set_monitor_scale(scale_x > 0 ? scale_x : 1.0f);
    // The window opened scaled to the monitor; its minimum follows.
    glfwSetWindowSizeLimits(window, int(tessara::kWindowMinWidth * tessara::ui_scale()),
                            int(tessara::kWindowMinHeight * tessara::ui_scale()), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    return window;
}

// The toolkit on the window: nothing persisted, our fonts, and our input
// callbacks before its own (which call these in turn).
void start_toolkit(GLFWwindow* window) {
    IMGUI_CHECKVERSION();
    tessara::install_wiping_allocator();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is persisted
    io.LogFilename = nullptr;
    tessara::build_fonts(io.Fonts, tessara::ui_scale());

    glfwSetKeyCallback(window, note_key);
    glfwSetCharCallback(window, note_char);
    glfwSetMouseButtonCallback(window, note_button);
    glfwSetCursorPosCallback(window, note_cursor);
    glfwSetScrollCallback(window, note_scroll);
    glfwSetWindowFocusCallback(window, note_focus);
    glfwSetCursorEnterCallback(window, note_enter);
    glfwSetFramebufferSizeCallback(window, note_resize);
    glfwSetWindowRefreshCallback(window, note_refresh);
    glfwSetDropCallback(window, note_drop);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
}

// The clipboard goes through a layer of our own where X11 is there (see
// x11_clipboard.h): copies, pastes and Copy of a secret alike.
void connect_clipboard(tessara::X11Clipboard* clipboard, tessara::GuiContext& gui) {
    if (!clipboard) return;
    ImGuiIO& io = ImGui::GetIO();
    io.ClipboardUserData = clipboard;
    io.SetClipboardTextFn = [](void* user, const char* text) {
        static_cast<tessara::X11Clipboard*>(user)->offer(text, false);
    };
    io.GetClipboardTextFn = [](void* user) -> const char* {
        // Valid until the next read, as the toolkit expects; a clipboard
        // that holds no text, or whose owner does not answer, pastes nothing.
        static tessara::SecretString held;
        auto read = static_cast<tessara::X11Clipboard*>(user)->read();
        held = read ? read.value().view() : std::string_view();
        return held.c_str();
    };
    gui.put_on_clipboard = [clipboard](std::string_view text, bool secret) { clipboard->offer(text, secret); };
    gui.read_clipboard_png = [clipboard] { return clipboard->read_png(); };
}

// Everything a frame needs, and the loop that draws frames only when
// something happened.
struct Window {
    Window(GLFWwindow* w, tessara::App& a, tessara::GuiContext& g, tessara::WindowRepainter& r,
           tessara::a11y::Bridge* b)
        : window(w), app(a), gui(g), repainter(r), bridge(b) {}

    GLFWwindow* window = nullptr;
    tessara::App& app;
    tessara::GuiContext& gui;
    tessara::WindowRepainter& repainter;
    // Present while a screen reader's bus is there: the frame's tree goes to it.
    tessara::a11y::Bridge* bridge = nullptr;
    tessara::a11y::TreeReader reader;
    std::size_t last_presented = 0;
    // A frame that drew characters its fonts did not have yet is not shown:
    // they are added and the frame drawn again at once (once in a row, so
    // that a character nothing draws cannot hold frames back for ever).
    bool held_back = false;
    int frames_owed = 3;

    void draw_frame();
    void run();

private:
    void owe(int frames) {
        if (frames_owed < frames) frames_owed = frames;
    }
    void wait_for_events();
    void add_glyphs();
    void rebuild_fonts(int old_percent);
    void present();
};

void Window::draw_frame() {
    if (bridge) {
        std::vector<tessara::a11y::Request> requests = bridge->take_requests();
        tessara::a11y::apply_requests(requests);
        reader.begin_frame();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    try {
        tessara::update(app, gui);
    } catch (const std::bad_alloc&) {
        // The operations report their own failures; this is memory running
        // out in between. The frame is closed as it stands and the window
        // goes on.
        ImGui::ErrorCheckEndFrameRecover(nullptr);
        app.status = tessara::StatusLine{"Out of memory", true};
    }
    if (const auto zoom = tessara::read_zoom_keys()) tessara::request_zoom(*zoom);
    if (bridge) {
        // A result to announce is told even when the frame reads as the last one did.
        std::optional<std::string> said = tessara::a11y::take_announcement();
        std::optional<tessara::a11y::Node> tree = said ? reader.end_frame(tessara::kWindowTitle)
                                                       : reader.end_frame_if_changed(tessara::kWindowTitle);
        if (tree) {
            const ImVec2 size = ImGui::GetIO().DisplaySize;
            bridge->publish(std::move(*tree), size.x, size.y, std::move(said));
        }
    }
    ImGui::Render();
    if (tessara::glyphs_wanted() && !held_back) {
        held_back = true;
        return;
    }
    held_back = false;
    present();
}

// Shows the frame just rendered, unless it draws what is already shown.
void Window::present() {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    const std::size_t drawn = fingerprint_of(*ImGui::GetDrawData(), width, height);
    if (!g_present_needed.exchange(false) && drawn == last_presented) return;
    last_presented = drawn;
    glViewport(0, 0, width, height);
    const ImVec4 clear = tessara::to_imvec4(tessara::current_palette().panel_bg);
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    report_first_frame();
}

// Sleeps until input, a repaint request, a page's deadline or the
// accessibility bus; polls only while frames are owed.
void Window::wait_for_events() {
    if (bridge) bridge->before_wait();
    if (frames_owed > 0) {
        glfwPollEvents();
    } else {
        const double wait = repainter.seconds_to_deadline();
        if (wait < 0) {
            glfwWaitEvents();
        } else if (wait > 0) {
            glfwWaitEventsTimeout(wait);
        } else {
            glfwPollEvents();
        }
    }
    // A press or a focus asked through the bus is carried out by frames.
    if (bridge && bridge->after_wait()) owe(3);
}

// Characters the fonts lacked in a frame are added before the next, which
// is drawn at once with them.
void Window::add_glyphs() {
    if (!tessara::glyphs_wanted() || !tessara::add_wanted_glyphs()) return;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    owe(1);
}

// A new zoom: every size and every font again, at the new scale, so text
// stays crisp rather than stretched.
void Window::rebuild_fonts(int old_percent) {
    // The window grows and shrinks with its content, as it does with the
    // monitor's scale, as far as the screen has room.
    const float ratio = float(tessara::zoom_percent()) / float(old_percent);
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    int room_w = width * 4, room_h = height * 4;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        int x = 0, y = 0;
        glfwGetMonitorWorkarea(monitor, &x, &y, &room_w, &room_h);
    }
    glfwSetWindowSizeLimits(window, std::min(room_w, int(tessara::kWindowMinWidth * tessara::ui_scale())),
                            std::min(room_h, int(tessara::kWindowMinHeight * tessara::ui_scale())),
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwSetWindowSize(window, std::min(room_w, int(float(width) * ratio)),
                      std::min(room_h, int(float(height) * ratio)));
    tessara::apply_theme(app.light_mode);
    tessara::build_fonts(ImGui::GetIO().Fonts, tessara::ui_scale());
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    g_present_needed = true;
    owe(3);
}

void Window::run() {
    ImGuiIO& io = ImGui::GetIO();
    while (!glfwWindowShouldClose(window)) {
        wait_for_events();
        if (g_input_seen.exchange(false)) owe(3);
        if (repainter.take_request()) owe(1);
        if (repainter.seconds_to_deadline() == 0.0) {
            repainter.clear_deadline_if_due();
            owe(1);
        }
        if (frames_owed == 0) continue;
        --frames_owed;
        if (!g_dropped.empty()) {
            tessara::drop_files(app, g_dropped);
            g_dropped.clear();
        }
        if (const int was = tessara::zoom_percent(); tessara::take_zoom_change()) rebuild_fonts(was);
        // A frame drawn while events were read may have asked for glyphs too.
        add_glyphs();
        draw_frame();
        add_glyphs();
        if (held_back) owe(1);
        // Once the texture is with OpenGL (the first frame uploads it), the
        // atlas's own copy of its pixels is not needed until the next build.
        if (io.Fonts->TexPixelsRGBA32 || io.Fonts->TexPixelsAlpha8) {
            io.Fonts->ClearTexData();
            // Building the atlas used and freed far more than the window
            // keeps: hand the free pages back rather than keep them resident.
            malloc_trim(0);
        }
        // The toolkit spreads fast key presses over several frames; keep
        // drawing until it has taken every queued event.
        if (GImGui->InputEventsQueue.Size > 0) owe(1);
    }
}

}  // namespace

int main() {
    tessara::init_secure_heap();
    GLFWwindow* window = open_window();
    if (!window) return 1;
    start_toolkit(window);

    std::unique_ptr<tessara::App> app = tessara::create_app();
    auto repainter = std::make_shared<tessara::WindowRepainter>([] { glfwPostEmptyEvent(); });
    std::unique_ptr<tessara::FileDialogs> dialogs = tessara::make_native_dialogs();
    tessara::GuiContext gui{repainter, dialogs.get(), {}, {}};
    std::unique_ptr<tessara::X11Clipboard> clipboard = tessara::X11Clipboard::connect();
    connect_clipboard(clipboard.get(), gui);
    // glfwPostEmptyEvent may be called from any thread once the window is up.
    std::unique_ptr<tessara::a11y::Bridge> bridge = tessara::a11y::Bridge::start(
        [] { glfwPostEmptyEvent(); },
        [window] {
            int x = 0, y = 0;
            glfwGetWindowPos(window, &x, &y);
            return std::pair<int, int>(x, y);
        });

    Window shell{window, *app, gui, *repainter, bridge.get()};
    g_draw_frame = [&shell] { shell.draw_frame(); };
    shell.run();
    g_draw_frame = nullptr;

    bridge.reset();
    // A copied secret leaves the clipboard; then a plain text still owned
    // goes to the clipboard manager, if one runs.
    app->clipboard.release();
    clipboard.reset();
    // A file dialog still open would outlive the window it belongs to.
    dialogs.reset();
    repainter->shut_down();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    // Workers still running are not waited for. Ending here, without the
    // library clean-up that a normal exit runs, keeps a worker in the middle of
    // RSA generation from meeting a crypto library already torn down.
    std::fflush(nullptr);
    std::_Exit(0);
}
