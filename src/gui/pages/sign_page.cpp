#include "actions/sign.h"
#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/widgets.h"

namespace tessara {

void sign_action(App& app, GuiContext&) {
    const bool signing = app.sign_mode == 0;
    const SignAlgo algo = app.sign_algo == 0 ? SignAlgo::Ed25519 : SignAlgo::Rsa;
    const std::string label = std::string(signing ? "Sign" : "Verify") + " (" +
                              (algo == SignAlgo::Ed25519 ? "Ed25519" : "RSA") + ")";
    report_result(app, "sign", label,
                  signing ? sign_data(algo, app.sign_data, app.sign_private_key_path)
                          : verify_data(algo, app.sign_data, app.sign_public_key_path, app.sign_signature));
}

void sign_drop(App& app, std::string_view path) {
    (app.sign_mode == 0 ? app.sign_private_key_path : app.sign_public_key_path) = path;
}

void draw_sign_page(App& app, GuiContext& gui) {
    row_label("Mode");
    ImGui::SameLine();
    if (chip("Sign", app.sign_mode == 0, colours::green)) app.sign_mode = 0;
    ImGui::SameLine();
    if (chip("Verify", app.sign_mode == 1, colours::amber)) app.sign_mode = 1;
    hspace(16);
    row_label("Algo");
    ImGui::SameLine();
    if (chip("Ed25519", app.sign_algo == 0, colours::cyan)) app.sign_algo = 0;
    ImGui::SameLine();
    if (chip("RSA", app.sign_algo == 1, colours::purple)) app.sign_algo = 1;

    vspace(8);
    if (app.sign_mode == 0) {
        path_input(app, gui, "Private Key", app.sign_private_key_path);
    } else {
        path_input(app, gui, "Public Key", app.sign_public_key_path);
    }
    vspace(6);
    labeled_multiline("Data", app.sign_data, 3, "Data to sign / verify...");
    if (app.sign_mode == 1) {
        vspace(6);
        labeled_input("Signature (hex)", app.sign_signature, 0, "Hex signature...");
    }

    if (action_button(app.sign_mode == 0 ? "Sign" : "Verify", colours::green)) sign_action(app, gui);
    if (clear_button()) {
        app.sign_data.clear();
        app.sign_output.clear();
        app.status.reset();
    }
    output_buttons(app, gui, Tab::Sign);
    status_line(app);

    vspace(8);
    section_label("Result");
    output_view(app.sign_output, 2);
}

}  // namespace tessara
