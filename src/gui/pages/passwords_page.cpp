#include <memory>
#include <string>

#include "actions/passwords.h"
#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/widgets.h"

namespace tessara {
namespace {

constexpr char kHashing[] = "Hashing…";
constexpr char kVerifying[] = "Verifying…";

// Built when the job starts, from the chips selected then: it names what the
// job does, whatever the chips say by the time it ends.
std::string log_label(const App& app) {
    return std::string("Password ") + (app.pw_mode == 0 ? "Hash" : "Verify") + " (" +
           (app.pw_algo == 0 ? "bcrypt" : "Argon2id") + ")";
}

// Starts the job on a worker, which owns its copy of the inputs.
template <class Job, class Run>
void start(App& app, GuiContext& gui, Result<Job> job, const char* progress, Run run) {
    if (!job) return report_result(app, Tab::Passwords, log_label(app), job.failure());
    app.status = StatusLine{progress, false};
    auto owned = std::make_shared<Job>(std::move(job).value());
    spawn_job(app, gui, app.password_job, log_label(app), [owned, run] { return run(*owned); });
}

}  // namespace

void password_action(App& app, GuiContext& gui) {
    const bool argon2 = app.pw_algo == 1;
    if (app.pw_mode == 0) {
        return start(app, gui, hash_job(app.pw_password, parse_bcrypt_cost(app.bcrypt_cost), argon2),
                     kHashing, run_hash_job);
    }
    start(app, gui, verify_job(app.pw_password, app.pw_hash, argon2), kVerifying, run_verify_job);
}

void draw_passwords_page(App& app, GuiContext& gui) {
    poll_job(app, app.password_job, Tab::Passwords);
    const bool busy = app.password_job.busy();
    const Palette& p = current_palette();

    row_label("Mode");
    ImGui::SameLine();
    if (chip("Hash", app.pw_mode == 0, colours::amber)) app.pw_mode = 0;
    ImGui::SameLine();
    if (chip("Verify", app.pw_mode == 1, colours::green)) app.pw_mode = 1;
    hspace(16);
    row_label("Algo");
    ImGui::SameLine();
    if (chip("bcrypt", app.pw_algo == 0, colours::amber)) app.pw_algo = 0;
    ImGui::SameLine();
    if (chip("Argon2id", app.pw_algo == 1, colours::purple)) app.pw_algo = 1;

    vspace(8);
    if (passphrase_input("Password", app.pw_password, 350, "Enter password...", app.pw_show_password))
        app.pw_show_password = !app.pw_show_password;
    if (app.pw_mode == 0 && app.pw_algo == 0) {
        vspace(4);
        labeled_input("Cost", app.bcrypt_cost, 60, "", 18);
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        text("(4–31, default 12)", p.caption_text, 12);
    }
    if (app.pw_mode == 1) {
        vspace(4);
        labeled_input("Hash", app.pw_hash, 0, "Paste hash to verify...");
    }

    vspace(8);
    if (action_button(app.pw_mode == 0 ? "Hash" : "Verify", colours::amber, busy)) password_action(app, gui);
    if (busy) {
        ImGui::SameLine();
        spinner(gui);
    }
    output_buttons(app, gui, Tab::Passwords);
    status_line(app);

    vspace(8);
    section_label("Result");
    output_view(app.pw_output, 2);
}

}  // namespace tessara
