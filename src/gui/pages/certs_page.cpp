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

void cert_action(App& app, GuiContext&) {
    const bool expiry_only = app.cert_mode == CertMode::ExpiryOnly;
    // The path is used exactly as typed: nothing trimmed, no quotes removed.
    report_result(app, "cert", expiry_only ? "Cert Expiry" : "Cert Inspect",
                  certificate_report(app.cert_path, expiry_only));
}

void cert_drop(App& app, std::string_view path) { app.cert_path = path; }

void draw_certs_page(App& app, GuiContext& gui) {
    chip_row<CertMode>("Mode", app.cert_mode,
                       {{"Full Info", CertMode::FullInfo, colours::blue},
                        {"Expiry Only", CertMode::ExpiryOnly, colours::amber}});

    vspace(8);
    path_input(app, gui, "Certificate", app.cert_path);

    vspace(8);
    if (action_button("Inspect", colours::blue)) cert_action(app, gui);
    output_section(app, gui, Tab::Certs, "Certificate Info", 8);
}

}  // namespace tessara
