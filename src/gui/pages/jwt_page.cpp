#include "actions/jwt.h"
#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/widgets.h"

namespace tessara {

void jwt_action(App& app, GuiContext&) {
    if (app.jwt_mode == 0) return report_result(app, "jwt", "JWT Decode", jwt_decode_text(app.jwt_token));
    report_result(app, "jwt", "JWT Verify", jwt_verify_text(app.jwt_token, app.jwt_secret));
}

void draw_jwt_page(App& app, GuiContext& gui) {
    row_label("Mode");
    ImGui::SameLine();
    if (chip("Decode", app.jwt_mode == 0, colours::blue)) app.jwt_mode = 0;
    ImGui::SameLine();
    if (chip("Verify", app.jwt_mode == 1, colours::green)) app.jwt_mode = 1;

    vspace(8);
    labeled_multiline("Token", app.jwt_token, 3, "Paste JWT token...");
    if (app.jwt_mode == 1) {
        vspace(6);
        if (passphrase_input("Secret", app.jwt_secret, 300, "HMAC secret...", app.jwt_show_secret))
            app.jwt_show_secret = !app.jwt_show_secret;
    }

    if (action_button(app.jwt_mode == 0 ? "Decode" : "Verify", colours::blue)) jwt_action(app, gui);
    if (clear_button()) {
        app.jwt_token.clear();
        app.jwt_output.clear();
        app.status.reset();
    }
    output_buttons(app, gui, Tab::Jwt);
    status_line(app);

    vspace(8);
    section_label("Decoded");
    output_view(app.jwt_output, 6);
}

}  // namespace tessara
