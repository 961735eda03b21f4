#include "actions/certificate.h"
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

const char* label_of(CertMode mode) {
    switch (mode) {
        case CertMode::ExpiryOnly:
            return "Cert Expiry";
        case CertMode::Chain:
            return "Cert Chain";
        case CertMode::Request:
            return "Cert Request";
        case CertMode::Match:
            return "Cert Key Match";
        case CertMode::Pkcs12:
            return "Cert PKCS#12";
        case CertMode::FullInfo:
            break;
    }
    return "Cert Inspect";
}

ActionResult run_mode(const App& app) {
    // The path is used exactly as typed: nothing trimmed, no quotes removed.
    const CertSource source{.path = app.cert_path};
    switch (app.cert_mode) {
        case CertMode::Chain:
            return certificate_chain(source, app.cert_roots_path, app.cert_host, clock_now());
        case CertMode::Request:
            return certificate_request(source);
        case CertMode::Match:
            return certificate_key_match(source, app.cert_key_path);
        case CertMode::Pkcs12:
            return pkcs12_report(source, app.cert_password);
        case CertMode::ExpiryOnly:
            return certificate_report(source, CertReport::ExpiryOnly, clock_now());
        case CertMode::FullInfo:
            break;
    }
    return certificate_report(source, CertReport::FullInfo, clock_now());
}

}  // namespace

void cert_action(App& app, GuiContext&) { report_result(app, "cert", label_of(app.cert_mode), run_mode(app)); }

void cert_drop(App& app, std::string_view path) { app.cert_path = path; }

void draw_certs_page(App& app, GuiContext& gui) {
    chip_row<CertMode>("Mode", app.cert_mode,
                       {{"Full Info", CertMode::FullInfo, colours::blue},
                        {"Expiry Only", CertMode::ExpiryOnly, colours::amber},
                        {"Chain", CertMode::Chain, colours::green},
                        {"Request", CertMode::Request, colours::purple},
                        {"Match", CertMode::Match, colours::teal},
                        {"PKCS#12", CertMode::Pkcs12, colours::red}});

    vspace(8);
    const char* file_label = app.cert_mode == CertMode::Request  ? "Request"
                             : app.cert_mode == CertMode::Pkcs12 ? "PKCS#12"
                                                                 : "Certificate";
    path_input(app, gui, file_label, app.cert_path);
    if (app.cert_mode == CertMode::Chain) {
        vspace(6);
        path_input(app, gui, "Roots", app.cert_roots_path);
        text("Empty: the system's trusted roots", current_palette().caption_text, 11);
        vspace(6);
        labeled_input("Host", app.cert_host, 320, "Host name (optional)...");
    } else if (app.cert_mode == CertMode::Match) {
        vspace(6);
        path_input(app, gui, "Private key", app.cert_key_path);
    } else if (app.cert_mode == CertMode::Pkcs12) {
        vspace(6);
        if (passphrase_input("Password", app.cert_password, 320, "PKCS#12 password...", app.cert_show_password))
            app.cert_show_password = !app.cert_show_password;
    }

    vspace(8);
    if (action_button("Inspect", colours::blue)) cert_action(app, gui);
    const bool listing = app.cert_mode == CertMode::Chain || app.cert_mode == CertMode::Pkcs12;
    output_section(app, gui, Tab::Certs, "Certificate Info", listing ? 22 : 8);
}

}  // namespace tessara
