/*
 * Draws the HMAC page and runs its Sign or Verify action on the typed message and key, using
 * SHA-256 or SHA-512. The chips and fields write into the App's hmac_ fields, and hmac_action
 * reads them when the button is clicked. The result goes through report_result under the "hmac"
 * key and shows in the output section. Only Verify also reads the expected hex MAC.
 */
#include <string>

#include "actions/hmac.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/gui_context.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/pages/pieces.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace tessara {

void hmac_action(App& app, GuiContext&) {
    // The algorithm is read once, so the label and the computation always name the same one.
    const HmacAlgo algo = app.hmac_algo;
    // The log says "Sign" although the button reads "Compute".
    const std::string label = std::string("HMAC ") + (app.hmac_mode == SignMode::Sign ? "Sign" : "Verify") +
                              " (" + (algo == HmacAlgo::Sha256 ? "SHA-256" : "SHA-512") + ")";
    // Sign returns the computed MAC. Verify compares the MAC against hmac_expected, which is read
    // only in this branch.
    report_result(app, "hmac", label,
                  app.hmac_mode == SignMode::Sign
                      ? hmac_sign_text(algo, app.hmac_message, app.hmac_key)
                      : hmac_check_text(algo, app.hmac_message, app.hmac_key, app.hmac_expected));
}

void draw_hmac_page(App& app, GuiContext& gui) {
    chip_row<SignMode>(
        "Mode", app.hmac_mode,
        {{"Sign", SignMode::Sign, colours::teal}, {"Verify", SignMode::Verify, colours::amber}});
    hspace(16);
    chip_row<HmacAlgo>(
        "Algo", app.hmac_algo,
        {{"SHA-256", HmacAlgo::Sha256, colours::green}, {"SHA-512", HmacAlgo::Sha512, colours::blue}});

    vspace(8);
    labeled_multiline("Message", app.hmac_message, 3, "Enter message...");
    vspace(6);
    if (passphrase_input("Key", app.hmac_key, 400, "HMAC key...", app.hmac_show_key))
        app.hmac_show_key = !app.hmac_show_key;
    // The MAC field is hidden outside Verify, but its text is kept across mode switches.
    if (app.hmac_mode == SignMode::Verify) {
        vspace(6);
        labeled_input("MAC (hex)", app.hmac_expected, 400, "Expected MAC hex...");
    }

    if (action_button(app.hmac_mode == SignMode::Sign ? "Compute" : "Verify", colours::teal))
        hmac_action(app, gui);
    // Clear keeps the key and the expected MAC. Only the message, output and status go.
    if (clear_button()) {
        app.hmac_message.clear();
        app.hmac_output.clear();
        app.status.reset();
    }
    output_section(app, gui, Tab::Hmac, "Result", 2);
}

}  // namespace tessara
