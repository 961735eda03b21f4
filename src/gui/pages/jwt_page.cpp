#include "actions/jwt.h"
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

void jwt_action(App& app, GuiContext&) {
    if (app.jwt_mode == JwtMode::Decode)
        return report_result(app, "jwt", "JWT Decode", jwt_decode_text(app.jwt_token));
    report_result(app, "jwt", "JWT Verify", jwt_verify_text(app.jwt_token, app.jwt_secret));
}

void draw_jwt_page(App& app, GuiContext& gui) {
    chip_row<JwtMode>(
        "Mode", app.jwt_mode,
        {{"Decode", JwtMode::Decode, colours::blue}, {"Verify", JwtMode::Verify, colours::green}});

    vspace(8);
    labeled_multiline("Token", app.jwt_token, 3, "Paste JWT token...");
    if (app.jwt_mode == JwtMode::Verify) {
        vspace(6);
        if (passphrase_input("Secret", app.jwt_secret, 300, "HMAC secret...", app.jwt_show_secret))
            app.jwt_show_secret = !app.jwt_show_secret;
    }

    if (action_button(app.jwt_mode == JwtMode::Decode ? "Decode" : "Verify", colours::blue))
        jwt_action(app, gui);
    if (clear_button()) {
        app.jwt_token.clear();
        app.jwt_output.clear();
        app.status.reset();
    }
    output_section(app, gui, Tab::Jwt, "Decoded", 6);
}

}  // namespace tessara
