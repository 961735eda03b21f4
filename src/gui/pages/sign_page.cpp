/*
 * Draws the Sign page and runs its sign or verify action, which works on this thread and reports
 * at once. When app.ssh.sign_active is set, the action, the file drop and everything under the
 * chips pass to the SSH parts.
 */
#include "actions/sign.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/gui_context.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/pages/pieces.h"
#include "gui/pages/ssh_parts.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace tessara {

void sign_action(App& app, GuiContext& gui) {
    if (app.ssh.sign_active) return ssh_sign_action(app, gui);
    const bool signing = app.sign_mode == SignMode::Sign;
    const SignAlgo algo = app.sign_algo;
    // E.g. Verify with RSA gives "Verify (RSA)"; any algorithm other than Ed25519 is labelled RSA.
    const std::string label = std::string(signing ? "Sign" : "Verify") + " (" +
                              (algo == SignAlgo::Ed25519 ? "Ed25519" : "RSA") + ")";
    report_result(app, "sign", label,
                  signing ? sign_data(algo, app.sign_data, app.sign_private_key_path)
                          : verify_data(algo, app.sign_data, app.sign_public_key_path, app.sign_signature));
}

// A dropped file fills the key path of the current mode: private for Sign, public for Verify.
void sign_drop(App& app, std::string_view path) {
    if (app.ssh.sign_active) return ssh_sign_drop(app, path);
    (app.sign_mode == SignMode::Sign ? app.sign_private_key_path : app.sign_public_key_path) = path;
}

void draw_sign_page(App& app, GuiContext& gui) {
    // The mode and algorithm chips are drawn before the SSH check, so SSH mode keeps them.
    chip_row<SignMode>(
        "Mode", app.sign_mode,
        {{"Sign", SignMode::Sign, colours::green}, {"Verify", SignMode::Verify, colours::amber}});
    hspace(16);
    sign_algo_chips(app);

    vspace(8);
    if (app.ssh.sign_active) return draw_ssh_sign(app, gui);
    if (app.sign_mode == SignMode::Sign) {
        path_input(app, gui, "Private Key", app.sign_private_key_path);
    } else {
        path_input(app, gui, "Public Key", app.sign_public_key_path);
    }
    vspace(6);
    labeled_multiline("Data", app.sign_data, 3, "Data to sign / verify...");
    if (app.sign_mode == SignMode::Verify) {
        vspace(6);
        labeled_input("Signature (hex)", app.sign_signature, 0, "Hex signature...");
    }

    if (action_button(app.sign_mode == SignMode::Sign ? "Sign" : "Verify", colours::green))
        sign_action(app, gui);
    // Clear empties the data, the output and the status but keeps the key paths and the signature.
    if (clear_button()) {
        app.sign_data.clear();
        app.sign_output.clear();
        app.status.reset();
    }
    output_section(app, gui, Tab::Sign, "Result", 2);
}

}  // namespace tessara
