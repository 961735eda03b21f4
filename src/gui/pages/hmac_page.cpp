#include <string>

#include "actions/hmac.h"
#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/widgets.h"

namespace tessara {

void hmac_action(App& app, GuiContext&) {
    const HmacAlgo algo = app.hmac_algo == 0 ? HmacAlgo::Sha256 : HmacAlgo::Sha512;
    // The log says "Sign" although the button reads "Compute".
    const std::string label = std::string("HMAC ") + (app.hmac_mode == 0 ? "Sign" : "Verify") + " (" +
                              (algo == HmacAlgo::Sha256 ? "SHA-256" : "SHA-512") + ")";
    report_result(app, "hmac", label,
                  app.hmac_mode == 0
                      ? hmac_sign_text(algo, app.hmac_message, app.hmac_key)
                      : hmac_check_text(algo, app.hmac_message, app.hmac_key, app.hmac_expected));
}

void draw_hmac_page(App& app, GuiContext& gui) {
    row_label("Mode");
    ImGui::SameLine();
    if (chip("Sign", app.hmac_mode == 0, colours::teal)) app.hmac_mode = 0;
    ImGui::SameLine();
    if (chip("Verify", app.hmac_mode == 1, colours::amber)) app.hmac_mode = 1;
    hspace(16);
    row_label("Algo");
    ImGui::SameLine();
    if (chip("SHA-256", app.hmac_algo == 0, colours::green)) app.hmac_algo = 0;
    ImGui::SameLine();
    if (chip("SHA-512", app.hmac_algo == 1, colours::blue)) app.hmac_algo = 1;

    vspace(8);
    labeled_multiline("Message", app.hmac_message, 3, "Enter message...");
    vspace(6);
    if (passphrase_input("Key", app.hmac_key, 400, "HMAC key...", app.hmac_show_key))
        app.hmac_show_key = !app.hmac_show_key;
    if (app.hmac_mode == 1) {
        vspace(6);
        labeled_input("MAC (hex)", app.hmac_expected, 400, "Expected MAC hex...");
    }

    if (action_button(app.hmac_mode == 0 ? "Compute" : "Verify", colours::teal)) hmac_action(app, gui);
    if (clear_button()) {
        app.hmac_message.clear();
        app.hmac_output.clear();
        app.status.reset();
    }
    output_buttons(app, gui, Tab::Hmac);
    status_line(app);

    vspace(8);
    section_label("Result");
    output_view(app.hmac_output, 2);
}

}  // namespace tessara
