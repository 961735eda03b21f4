#include "gui/file_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "base/text.h"
#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/output.h"

namespace tessara {
namespace {

// How often an open dialog is looked at: the window sleeps between frames,
// and nothing else would wake it when the dialog answers.
constexpr double kDialogPollSeconds = 0.1;

bool start(App& app, GuiContext& gui, DialogKind kind, PendingDialog pending) {
    if (!gui.dialogs) return false;
    if (app.dialog || !gui.dialogs->start(kind)) {
        app.status = StatusLine{kDialogAlreadyOpen, true};
        return false;
    }
    app.dialog = std::move(pending);
    if (gui.repaint) gui.repaint->request_repaint();
    return true;
}

}  // namespace

void start_open_dialog(App& app, GuiContext& gui, std::string& field, bool* confirmation) {
    start(app, gui, DialogKind::Open, PendingDialog{.field = &field, .confirmation = confirmation});
}

void start_save_dialog(App& app, GuiContext& gui, SecretString text, bool secret) {
    start(app, gui, DialogKind::Save, PendingDialog{.text = std::move(text), .secret = secret});
}

void poll_dialog(App& app, GuiContext& gui) {
    if (!app.dialog || !gui.dialogs) return;
    std::optional<DialogResult> answer = gui.dialogs->poll();
    if (!answer) {
        if (gui.repaint) gui.repaint->request_repaint_after(kDialogPollSeconds);
        return;
    }
    PendingDialog pending = std::move(*app.dialog);
    app.dialog.reset();
    if (answer->kind == DialogResult::Kind::Unavailable) {
        app.status = StatusLine{answer->message, true};
        return;
    }
    if (answer->kind != DialogResult::Kind::Chosen) return;
    if (pending.field) {
        // A field being edited keeps its own copy of the text and would
        // write it back over the answer.
        if (ImGui::GetCurrentContext()) ImGui::ClearActiveID();
        std::string chosen = utf8_lossy(answer->path);
        if (pending.confirmation && chosen != *pending.field) *pending.confirmation = false;
        *pending.field = std::move(chosen);
    } else {
        save_text_to(app, answer->path, pending.text, pending.secret, answer->replace_confirmed);
    }
}

}  // namespace tessara
