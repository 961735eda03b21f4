#include "gui/keyboard.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/text_fields.h"

// The focus moves, the event trail and the typed characters put back below
// are the toolkit's internals, laid out as in this release; another needs
// them read again before this compiles.
static_assert(IMGUI_VERSION_NUM == 19010, "keyboard.cpp reads and writes Dear ImGui 1.90.1's internals");

namespace tessara {
namespace {

// The owner the shell claims keys under, so that neither the toolkit's
// navigation nor a widget acts on them.
ImGuiID shell_owner() { return ImHashStr("tessara shell keys"); }

struct SavedFocus {
    ImGuiID id = 0;
    ImGuiWindow* window = nullptr;
    ImGuiID scope = 0;
    ImRect rect;
    bool text_field = false;
    std::size_t tab = 0;
};

struct FocusState {
    bool field_wanted = false;
    bool help_wanted = false;
    std::optional<std::size_t> last_page;
    SavedFocus before_help;
    // A field given its editing back, whose cursor goes to the end of its
    // text once it is active (the toolkit selects all of it).
    ImGuiID resume_field = 0;
    // Frames in a row whose typed characters waited for a field.
    int carried_frames = 0;
};

FocusState g_focus;

bool text_field_active() {
    const ImGuiContext& g = *GImGui;
    return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
}

void show_focus_ring() {
    ImGuiContext& g = *GImGui;
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

}  // namespace

void start_keyboard_navigation() {
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    g_focus = FocusState{};
}

std::vector<Chord> read_chords() {
    const ImGuiContext& g = *GImGui;
    bool ctrl = ImGui::GetKeyData(ImGuiMod_Ctrl)->DownDurationPrev >= 0.0f;
    bool shift = ImGui::GetKeyData(ImGuiMod_Shift)->DownDurationPrev >= 0.0f;
    bool alt = ImGui::GetKeyData(ImGuiMod_Alt)->DownDurationPrev >= 0.0f;
    std::vector<Chord> chords;
    for (const ImGuiInputEvent& e : g.InputEventsTrail) {
        if (e.Type != ImGuiInputEventType_Key) continue;
        const ImGuiKey key = e.Key.Key;
        if (key == ImGuiMod_Ctrl) {
            ctrl = e.Key.Down;
        } else if (key == ImGuiMod_Shift) {
            shift = e.Key.Down;
        } else if (key == ImGuiMod_Alt) {
            alt = e.Key.Down;
        } else if (e.Key.Down) {
            chords.push_back({key, ctrl, shift, alt});
        }
    }
    return chords;
}

bool only_ctrl_held() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeyCtrl && !io.KeyShift && !io.KeyAlt;
}

KeyCommands read_key_commands() {
    KeyCommands keys;
    for (const Chord& c : read_chords()) {
        if (c.is(ImGuiKey_F1)) keys.toggle_help = true;
        for (int i = 0; i < 9; ++i) {
            if (c.is_ctrl(ImGuiKey(ImGuiKey_1 + i)) || c.is_ctrl(ImGuiKey(ImGuiKey_Keypad1 + i)))
                keys.open_tab = std::size_t(i);
        }
        if (c.is_ctrl(ImGuiKey_S)) keys.save = true;
        if (c.is_ctrl(ImGuiKey_T)) keys.theme = true;
        if (c.is_ctrl(ImGuiKey_C, true)) keys.copy = true;
    }
    // Escape belongs to a text field being edited (it undoes the edit);
    // otherwise the shell takes it, before the toolkit's navigation would
    // drop the focus with it.
    if (!text_field_active()) {
        if (ImGui::IsKeyPressed(ImGuiKey_Escape, shell_owner(), ImGuiInputFlags_None)) keys.close_help = true;
        ImGui::SetKeyOwner(ImGuiKey_Escape, shell_owner());
    }
    return keys;
}

void swallow_enter() {
    ImGuiContext& g = *GImGui;
    g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = 0;
    g.NavActivateFlags = ImGuiActivateFlags_None;
    ImGui::SetKeyOwner(ImGuiKey_Enter, shell_owner(), ImGuiInputFlags_LockUntilRelease);
    ImGui::SetKeyOwner(ImGuiKey_KeypadEnter, shell_owner(), ImGuiInputFlags_LockUntilRelease);
}

bool enter_repeats(bool keypad) {
    const ImGuiKey key = keypad ? ImGuiKey_KeypadEnter : ImGuiKey_Enter;
    return ImGui::GetKeyData(key)->DownDuration > 0.0f &&
           ImGui::IsKeyPressed(key, shell_owner(), ImGuiInputFlags_Repeat);
}

void request_first_empty_field() { g_focus.field_wanted = true; }

bool take_field_focus(bool empty) {
    if (!g_focus.field_wanted || !empty) return false;
    if (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) return false;
    g_focus.field_wanted = false;
    ImGui::SetKeyboardFocusHere();
    return true;
}

void before_page(std::size_t tab) {
    if (g_focus.last_page == tab) return;
    g_focus.last_page = tab;
    g_focus.field_wanted = true;
}

void page_drawn() { g_focus.field_wanted = false; }

void remember_focus_for_help(bool by_key, std::size_t tab) {
    const ImGuiContext& g = *GImGui;
    SavedFocus& saved = g_focus.before_help;
    saved = SavedFocus{};
    if (g.NavWindow && g.NavId != 0) {
        saved.id = g.NavId;
        saved.window = g.NavWindow;
        saved.scope = g.NavFocusScopeId;
        saved.rect = g.NavWindow->NavRectRel[ImGuiNavLayer_Main];
        saved.text_field = text_field_active();
        saved.tab = tab;
    }
    leave_text_field();
    g_focus.help_wanted = true;
    if (by_key) show_focus_ring();
}

bool take_help_focus() {
    if (!g_focus.help_wanted) return false;
    g_focus.help_wanted = false;
    ImGui::SetKeyboardFocusHere();
    return true;
}

void return_focus_from_help(bool by_key, std::size_t tab) {
    g_focus.help_wanted = false;
    const SavedFocus saved = g_focus.before_help;
    g_focus.before_help = SavedFocus{};
    if (by_key) show_focus_ring();
    // A page opened while the help was shown asks for its own focus.
    if (saved.id == 0 || saved.window == nullptr || saved.tab != tab) return;
    ImGuiContext& g = *GImGui;
    ImGui::SetNavWindow(saved.window);
    ImGui::SetNavID(saved.id, ImGuiNavLayer_Main, saved.scope, saved.rect);
    if (saved.text_field) {
        // Editing goes on where it stopped.
        g.NavNextActivateId = saved.id;
        g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        g_focus.resume_field = saved.id;
    }
}

namespace {

// Typed characters not taken in this frame are given again in the next.
void defer_typing() {
    ImGuiContext& g = *GImGui;
    if (g.IO.InputQueueCharacters.empty()) return;
    if (g_focus.carried_frames >= 4) {
        g_focus.carried_frames = 0;
        return;
    }
    ++g_focus.carried_frames;
    // Ahead of what has come since and waits in the queue, in their order.
    ImVector<ImGuiInputEvent>& queue = g.InputEventsQueue;
    int at = 0;
    for (const ImWchar c : g.IO.InputQueueCharacters) {
        ImGuiInputEvent e;
        e.Type = ImGuiInputEventType_Text;
        e.Source = ImGuiInputSource_Keyboard;
        e.EventId = g.InputEventsNextEventId++;
        e.Text.Char = c;
        queue.insert(queue.begin() + at++, e);
    }
    g.IO.InputQueueCharacters.resize(0);
}

}  // namespace

void resume_editing(ImGuiID field) {
    ImGuiContext& g = *GImGui;
    ImGui::ClearActiveID();
    forget_text_edits(field);
    g.NavNextActivateId = field;
    g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    g_focus.resume_field = field;
}

void settle_focus() {
    ImGuiContext& g = *GImGui;
    if (g.NavActivateId != 0 && (g.NavActivateFlags & ImGuiActivateFlags_PreferInput)) defer_typing();
    if (g_focus.resume_field == 0) return;
    ImGuiInputTextState& state = g.InputTextState;
    if (g.ActiveId == g_focus.resume_field && state.ID == g_focus.resume_field) {
        state.Stb.cursor = state.CurLenW;
        state.ClearSelection();
        g_focus.resume_field = 0;
    } else if (g.NavNextActivateId != g_focus.resume_field && g.NavActivateId != g_focus.resume_field) {
        g_focus.resume_field = 0;  // the field did not come back
    }
}

// A Tab, a page's first field or the help's return moves the focus to a
// field over a frame or two; characters typed meanwhile (fast typists, key
// macros) would reach no field, and a field the focus lands on ignores what
// comes in that very frame. They wait for the field, a few frames at most.
void carry_typing() {
    const ImGuiContext& g = *GImGui;
    const bool in_flight = g.NavMoveSubmitted || g.NavNextActivateId != 0;
    if (!text_field_active() && in_flight) {
        defer_typing();
    } else {
        g_focus.carried_frames = 0;
    }
}

void leave_text_field() {
    if (!text_field_active()) return;
    const ImGuiID field = GImGui->ActiveId;
    ImGui::ClearActiveID();
    forget_text_edits(field);
}

bool focus_ring_shown() {
    const ImGuiContext& g = *GImGui;
    return g.NavId != 0 && !g.NavDisableHighlight;
}

}  // namespace tessara
