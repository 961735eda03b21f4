// The window's side of the file dialogs: Browse and Save start one, the frame
// loop polls it, and its answer fills the path field or saves the text when it
// comes, while the window goes on drawing. One dialog at a time.
#pragma once

#include <optional>
#include <string>

#include "base/secure.h"

namespace tessara {

struct App;
struct GuiContext;

// What the open dialog's answer is for.
struct PendingDialog {
    // Browse: the path field the chosen path replaces, and a confirmation
    // given for the path it held, which does not carry over to another.
    std::string* field = nullptr;
    bool* confirmation = nullptr;
    // Save: the text Save was clicked for, and whether it is a secret.
    SecretString text = {};
    bool secret = false;
};

inline constexpr char kDialogAlreadyOpen[] = "A file dialog is already open";

void start_open_dialog(App& app, GuiContext& gui, std::string& field, bool* confirmation = nullptr);
void start_save_dialog(App& app, GuiContext& gui, SecretString text, bool secret);
// Once a frame, before the pages draw: takes the answer when it has come, and
// while the dialog is open asks for the frame that looks again.
void poll_dialog(App& app, GuiContext& gui);

}  // namespace tessara
