/*
 * Draws the JWT page in three modes, Decode, Verify and Sign, and runs each one. The mode chips,
 * and in Verify the key-source chips, choose which fields are drawn; all of them write into the
 * App's jwt_ fields. jwt_action dispatches on the mode, and Sign goes through sign_token for its
 * optional iat and exp claims. Changing the mode or key source, by chip or by a drop, clears the
 * output and status, so no result shows under a mode it was not made in.
 */
#include "actions/jwt.h"
#include "base/text.h"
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

namespace {

// The exp offset of Sign mode, when its box is ticked: whole minutes as
// typed, or nothing when the field holds none.
std::optional<std::uint64_t> exp_minutes(const App& app) {
    // Only 1 to 12 ASCII digits are accepted. That keeps the value below 10^12, so the arithmetic
    // cannot overflow. Any other character fails the parse, so " 60" and "1.5" give nothing, while
    // "90" builds 9 and then 90.
    const std::string& text = app.jwt_exp_minutes;
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::uint64_t minutes = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        minutes = minutes * 10 + std::uint64_t(c - '0');
    }
    return minutes;
}

void sign_token(App& app) {
    const std::string label = "JWT Sign (" + std::string(jws_alg_name(app.jwt_sign_alg)) + ")";
    const auto minutes = exp_minutes(app);
    // With the exp box ticked, unparsable minutes stop the signing with a "Minutes required"
    // error. With it unticked, the minutes text is ignored.
    if (app.jwt_add_exp && !minutes) return report_result(app, "jwt", label, missing("Minutes required"));
    // exp minutes are passed only when the box is ticked. iat is passed as its flag, and the time
    // comes from one jwt_now call.
    report_result(app, "jwt", label,
                  jwt_sign_text({.alg = app.jwt_sign_alg,
                                 .payload = app.jwt_payload,
                                 .secret = app.jwt_secret,
                                 .key_path = app.jwt_sign_key_path,
                                 .kid = app.jwt_sign_kid,
                                 .add_iat = app.jwt_add_iat,
                                 .exp_minutes = app.jwt_add_exp ? minutes : std::nullopt,
                                 .now = jwt_now()}));
}

// The algorithm chips of Sign mode, one family per row.
void algorithm_rows(App& app) {
    row_label("Algo");
    ImGui::SameLine();
    std::size_t i = 0;
    for (const JwsAlg alg : kJwsAlgs) {
        // RS256 and ES256 each start a new row of chips. It is indented 34 px past an empty label,
        // so it lines up under the first row's chips.
        const bool row_start = alg == JwsAlg::RS256 || alg == JwsAlg::ES256;
        if (row_start) {
            row_label("");
            ImGui::SameLine(0, 0);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + px(34));
        } else if (i > 0) {
            ImGui::SameLine();
        }
        // HMAC algorithms are green. Others declared before ES256 in the enum are purple, and
        // ES256 and everything after it are cyan, so the colours depend on the enum's order.
        const Rgba8 colour = jws_alg_is_hmac(alg)  ? colours::green
                             : alg < JwsAlg::ES256 ? colours::purple
                                                   : colours::cyan;
        if (chip(jws_alg_name(alg), app.jwt_sign_alg == alg, colour)) app.jwt_sign_alg = alg;
        ++i;
    }
}

}  // namespace

void jwt_action(App& app, GuiContext&) {
    // Decode and Sign return early, so every other mode is handled as Verify.
    if (app.jwt_mode == JwtMode::Decode)
        return report_result(app, "jwt", "JWT Decode", jwt_decode_text(app.jwt_token));
    if (app.jwt_mode == JwtMode::Sign) return sign_token(app);
    const ClaimChecks checks{.issuer = app.jwt_expected_issuer, .audience = app.jwt_expected_audience};
    // The Secret source reads the same jwt_secret field that Sign uses for HMAC.
    if (app.jwt_key_source == JwtKeySource::Secret) {
        return report_result(app, "jwt", "JWT Verify",
                             jwt_verify_text(app.jwt_token, app.jwt_secret, checks, jwt_now()));
    }
    // A pasted key is used before a file named beside it.
    const bool pasted = !trim_unicode_whitespace(app.jwt_key_text).empty();
    // A key of only whitespace counts as not pasted, so the file path is used; the path itself is
    // passed untrimmed. The Key ID field is sent along as typed.
    report_result(app, "jwt", "JWT Verify",
                  jwt_verify_key_text({.token = app.jwt_token,
                                       .key = pasted ? app.jwt_key_text : app.jwt_key_path,
                                       .key_is_text = pasted,
                                       .require_jwks = false,
                                       .kid = app.jwt_key_id,
                                       .checks = checks,
                                       .now = jwt_now()}));
}

void jwt_drop(App& app, std::string_view path) {
    if (app.jwt_mode == JwtMode::Sign) {
        app.jwt_sign_key_path = path;
        return;
    }
    // Output is cleared only when the drop actually changes the mode or key source. A drop in
    // Verify with Key keeps the result.
    if (app.jwt_mode != JwtMode::Verify || app.jwt_key_source != JwtKeySource::Key) {
        // The drop changes the mode: what the old one showed goes with it.
        app.jwt_output.clear();
        app.status.reset();
    }
    // A drop in Decode, or in Verify with Secret, switches the page to Verify with a key file.
    app.jwt_mode = JwtMode::Verify;
    app.jwt_key_source = JwtKeySource::Key;
    app.jwt_key_path = path;
}

void draw_jwt_page(App& app, GuiContext& gui) {
    bool switched = chip_row<JwtMode>("Mode", app.jwt_mode,
                                      {{"Decode", JwtMode::Decode, colours::blue},
                                       {"Verify", JwtMode::Verify, colours::green},
                                       {"Sign", JwtMode::Sign, colours::amber}});
    // Key-source chips exist only in Verify. Their change is ORed in, so either chip row clears
    // the result.
    if (app.jwt_mode == JwtMode::Verify) {
        ImGui::SameLine();
        hspace(16);
        ImGui::SameLine();
        switched |= chip_row<JwtKeySource>(
            "Key source", app.jwt_key_source,
            {{"Secret", JwtKeySource::Secret, colours::green}, {"Key", JwtKeySource::Key, colours::cyan}});
    }
    if (switched) {
        // A result (or its error) answers the mode and key source it was
        // made with: none is shown beside another's button.
        app.jwt_output.clear();
        app.status.reset();
    }

    vspace(8);
    if (app.jwt_mode == JwtMode::Sign) {
        algorithm_rows(app);
        vspace(6);
        labeled_multiline("Payload", app.jwt_payload, 3, "{\"sub\": \"alice\"}");
        vspace(6);
        // HMAC algorithms take a secret, and the others take a private key file. The secret is the
        // same field as Verify's Secret.
        if (jws_alg_is_hmac(app.jwt_sign_alg)) {
            if (passphrase_input("Secret", app.jwt_secret, 300, "HMAC secret...", app.jwt_show_secret))
                app.jwt_show_secret = !app.jwt_show_secret;
        } else {
            path_input(app, gui, "Private Key", app.jwt_sign_key_path);
        }
        vspace(6);
        labeled_input("Key ID", app.jwt_sign_kid, 200, "kid (optional)");
        vspace(4);
        ImGui::Checkbox("add iat = now", &app.jwt_add_iat);
        ImGui::SameLine();
        hspace(12);
        ImGui::SameLine();
        ImGui::Checkbox("add exp = now +", &app.jwt_add_exp);
        ImGui::SameLine();
        // The "60" is only a placeholder. An empty field with exp ticked fails with "Minutes
        // required".
        labeled_input("minutes", app.jwt_exp_minutes, 60, "60");
    } else {
        labeled_multiline("Token", app.jwt_token, 3, "Paste JWT token...");
    }
    if (app.jwt_mode == JwtMode::Verify) {
        vspace(6);
        if (app.jwt_key_source == JwtKeySource::Secret) {
            if (passphrase_input("Secret", app.jwt_secret, 300, "HMAC secret...", app.jwt_show_secret))
                app.jwt_show_secret = !app.jwt_show_secret;
        } else {
            path_input(app, gui, "Key", app.jwt_key_path);
            vspace(6);
            labeled_multiline("Or paste the key", app.jwt_key_text, 2,
                              "PEM public key, certificate, JWK or JWKS...");
            vspace(6);
            labeled_input("Key ID", app.jwt_key_id, 260, "kid, when the token has none");
        }
        vspace(6);
        labeled_input("Expected issuer", app.jwt_expected_issuer, 260, "iss (optional)");
        ImGui::SameLine();
        hspace(8);
        ImGui::SameLine();
        labeled_input("Expected audience", app.jwt_expected_audience, 0, "aud (optional)");
    }

    const char* action = app.jwt_mode == JwtMode::Decode   ? "Decode"
                         : app.jwt_mode == JwtMode::Verify ? "Verify"
                                                           : "Sign";
    if (action_button(action, colours::blue)) jwt_action(app, gui);
    if (clear_button()) {
        // Clear empties only the current mode's text, the payload or the token. Keys, secrets and
        // claim fields are kept.
        if (app.jwt_mode == JwtMode::Sign) {
            app.jwt_payload.clear();
        } else {
            app.jwt_token.clear();
        }
        app.jwt_output.clear();
        app.status.reset();
    }
    // The output heading names what Sign produces ("Token"); in Decode and Verify it reads
    // "Decoded".
    output_section(app, gui, Tab::Jwt, app.jwt_mode == JwtMode::Sign ? "Token" : "Decoded", 6);
}

}  // namespace tessara
