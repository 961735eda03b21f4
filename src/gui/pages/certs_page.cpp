#include "actions/certificate.h"
#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/widgets.h"

namespace tessara {

void cert_action(App& app, GuiContext&) {
    const bool expiry_only = app.cert_mode == 1;
    // The path is used exactly as typed: nothing trimmed, no quotes removed.
    report_result(app, "cert", expiry_only ? "Cert Expiry" : "Cert Inspect",
                  certificate_report(app.cert_path, expiry_only));
}

void cert_drop(App& app, std::string_view path) { app.cert_path = path; }

void draw_certs_page(App& app, GuiContext& gui) {
    row_label("Mode");
    ImGui::SameLine();
    if (chip("Full Info", app.cert_mode == 0, colours::blue)) app.cert_mode = 0;
    ImGui::SameLine();
    if (chip("Expiry Only", app.cert_mode == 1, colours::amber)) app.cert_mode = 1;

    vspace(8);
    path_input(app, gui, "Certificate", app.cert_path);

    vspace(8);
    if (action_button("Inspect", colours::blue)) cert_action(app, gui);
    output_buttons(app, gui, Tab::Certs);
    status_line(app);

    vspace(8);
    section_label("Certificate Info");
    output_view(app.cert_output, 8);
}

}  // namespace tessara
