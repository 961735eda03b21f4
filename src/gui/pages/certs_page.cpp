#include "actions/certificate.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/gui_context.h"
#include "gui/jobs.h"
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

// The inputs of one run, copied: a worker reads them while the page goes on.
struct CertRequest {
    CertMode mode = CertMode::FullInfo;
    std::string path, roots_path, host, key_path;
    SecretString password;
};

CertRequest request_of(const App& app) {
    return {.mode = app.cert_mode,
            .path = app.cert_path,
            .roots_path = app.cert_roots_path,
            .host = app.cert_host,
            .key_path = app.cert_key_path,
            .password = SecretString(app.cert_password.view())};
}

ActionResult run_mode(const CertRequest& request) {
    // The path is used exactly as typed: nothing trimmed, no quotes removed.
    const CertSource source{.path = request.path};
    switch (request.mode) {
        case CertMode::Chain:
            return certificate_chain(source, request.roots_path, request.host, clock_now());
        case CertMode::Request:
            return certificate_request(source);
        case CertMode::Match:
            return certificate_key_match(source, request.key_path);
        case CertMode::Pkcs12:
            return pkcs12_report(source, request.password);
        case CertMode::ExpiryOnly:
            return certificate_report(source, CertReport::ExpiryOnly, clock_now());
        case CertMode::FullInfo:
            break;
    }
    return certificate_report(source, CertReport::FullInfo, clock_now());
}

// Chains, requests and PKCS#12 files can be slow to open (a key derivation
// of millions of iterations, a roots bundle of hundreds): they run on a
// worker, so the window keeps drawing.
bool runs_on_worker(CertMode mode) {
    return mode == CertMode::Chain || mode == CertMode::Request || mode == CertMode::Pkcs12;
}

// The page stops waiting for its running job: the result, when it comes, is
// logged as an earlier request and never shown.
void abandon_job(App& app, std::string_view why) {
    if (!app.cert_job.busy()) return;
    app.cert_job.latest = 0;
    app.cert_job.running = false;
    log_append(app, std::string(label_of(app.cert_mode)) + " — " + std::string(why), LogOutcome::Cancelled);
}

// While a job runs: the spinner and Cancel after the button.
void busy_controls(App& app, GuiContext& gui) {
    if (!app.cert_job.busy()) return;
    ImGui::SameLine();
    spinner(gui);
    next_in_action_row(small_button_height());
    if (small_button("Cancel", current_palette().body_text)) {
        abandon_job(app, "Cancelled");
        app.status = StatusLine{"Cancelled", false};
    }
}

}  // namespace

void cert_action(App& app, GuiContext& gui) {
    if (app.cert_job.busy()) return;
    CertRequest request = request_of(app);
    const char* label = label_of(request.mode);
    // A missing file is said at once, as every page says it.
    if (!runs_on_worker(request.mode) || request.path.empty())
        return report_result(app, "cert", label, run_mode(request));
    app.status = StatusLine{"Working…", false};
    spawn_job(gui, app.cert_job, label,
              [owned = std::make_shared<CertRequest>(std::move(request))] { return run_mode(*owned); });
}

void cert_drop(App& app, std::string_view path) { app.cert_path = path; }

void draw_certs_page(App& app, GuiContext& gui) {
    poll_job(app, app.cert_job, Tab::Certs);
    const CertMode shown = app.cert_mode;
    const bool switched = chip_row<CertMode>("Mode", app.cert_mode,
                                             {{"Full Info", CertMode::FullInfo, colours::blue},
                                              {"Expiry Only", CertMode::ExpiryOnly, colours::amber},
                                              {"Chain", CertMode::Chain, colours::green},
                                              {"Request", CertMode::Request, colours::purple},
                                              {"Match", CertMode::Match, colours::teal},
                                              {"PKCS#12", CertMode::Pkcs12, colours::red}});
    if (switched) {
        // A report answers the mode it was made in: none is shown under another.
        const CertMode chosen = app.cert_mode;
        app.cert_mode = shown;
        abandon_job(app, "not shown: the mode was changed");
        app.cert_mode = chosen;
        app.cert_output.clear();
        app.status.reset();
    }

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
    if (action_button("Inspect", colours::blue, app.cert_job.busy())) cert_action(app, gui);
    busy_controls(app, gui);
    const bool listing = app.cert_mode == CertMode::Chain || app.cert_mode == CertMode::Pkcs12;
    output_section(app, gui, Tab::Certs, "Certificate Info", listing ? 22 : 8);
}

}  // namespace tessara
