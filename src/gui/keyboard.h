// The window from the keyboard alone: the toolkit's navigation (Tab through
// every control, arrows between neighbours, Space or Enter to press), the
// shortcuts beyond Ctrl+Enter and Ctrl+L, and where the focus goes when a
// page or the help opens.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace tessara {

// Turns on the toolkit's keyboard navigation and forgets any focus request
// of an earlier window record. Called when the record is created.
void start_keyboard_navigation();

// A key pressed in this frame, with the modifiers held at the moment of its
// press. The toolkit hands fast input to us over several frames, and a Ctrl
// released right after Enter can arrive in the same frame as the Enter: the
// state at the end of the frame would miss it.
struct Chord {
    ImGuiKey key = ImGuiKey_None;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    // Each shortcut wants exactly its modifiers: Ctrl+Shift+L is not Ctrl+L,
    // and Ctrl+Alt (AltGr, typing a character) makes no shortcut at all.
    bool is(ImGuiKey k) const { return key == k && !ctrl && !shift && !alt; }
    bool is_ctrl(ImGuiKey k, bool with_shift = false) const {
        return key == k && ctrl && shift == with_shift && !alt;
    }
};
// This frame's presses in their order: the one reader of the keys every
// shortcut goes through.
std::vector<Chord> read_chords();
// Ctrl and neither Shift nor Alt held now, for keys that repeat while held
// (a repeat brings no new event).
bool only_ctrl_held();

// What this frame's keys ask of the shell besides running and clearing.
struct KeyCommands {
    std::optional<std::size_t> open_tab;  // Ctrl+1 ... Ctrl+9: the sidebar's index
    bool toggle_help = false;             // F1
    bool close_help = false;              // Escape, when no text field takes it
    bool copy = false;                    // Ctrl+Shift+C
    bool save = false;                    // Ctrl+S
    bool theme = false;                   // Ctrl+T
};
KeyCommands read_key_commands();

// Ctrl+Enter runs the page's action and nothing else: the focused button is
// not pressed by it, and a focused text field neither ends its editing nor
// takes a line break.
void swallow_enter();
// Whether Enter (or the keypad's), held since an earlier frame, repeats in
// this one, whoever holds it.
bool enter_repeats(bool keypad);

// Focus on the next page drawn: its first empty text field, or none when all
// are filled.
void request_first_empty_field();
// Called by every text field before it is drawn: true when it takes the
// focus requested (it is the first empty one since the request).
bool take_field_focus(bool empty);
// Called after the page was drawn: a request no field took lapses.
void page_drawn();

// The help takes the focus on its selected topic; closing it gives the focus
// back to the control that had it, or to the page's first empty field.
// by_key: opened or closed with a key, which shows the focus ring; tab:
// the page shown, whose focus is given back only if it is still that page.
void remember_focus_for_help(bool by_key, std::size_t tab);
void return_focus_from_help(bool by_key, std::size_t tab);
// Called by the help before its selected topic is drawn: true when that
// topic takes the focus.
bool take_help_focus();

// The field being edited takes the text the program gave it: it stops and
// is edited again from the next frame, the cursor at the end.
void resume_editing(unsigned int field);

// Once a frame, before anything is drawn: finishes what the focus moves of
// earlier frames started.
void settle_focus();

// Once a frame, after everything is drawn: characters typed while the
// focus was on its way to a text field go to that field.
void carry_typing();

// Before the page of this tab is drawn: a page other than the last one drawn
// asks for its first empty field.
void before_page(std::size_t tab);

// A text field that is being edited stops (and what the toolkit kept of its
// text is wiped) before a shortcut takes it off the screen.
void leave_text_field();

// Whether the focus ring is showing (a key was used since the last click).
bool focus_ring_shown();

}  // namespace tessara
