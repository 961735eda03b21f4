/*
 * Draws the Passwords page and starts its hash or verify job. password_action builds a job from
 * the fields. start then either reports a build failure at once or moves the job onto a worker
 * through app.password_job. draw_passwords_page picks up the job's end with poll_job each frame.
 */
#include <memory>
#include <string>

#include "actions/passwords.h"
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

constexpr char kHashing[] = "Hashing…";
constexpr char kVerifying[] = "Verifying…";

// Built when the job starts, from the chips selected then: it names what the
// job does, whatever the chips say by the time it ends.
std::string log_label(const App& app) {
    return std::string("Password ") + (app.pw_mode == PasswordMode::Hash ? "Hash" : "Verify") + " (" +
           (app.pw_algo == PasswordAlgo::Bcrypt ? "bcrypt" : "Argon2id") + ")";
}

// Starts the job on a worker, which owns its copy of the inputs.
template <class Job, class Run>
void start(App& app, GuiContext& gui, Result<Job> job, const char* progress, Run run) {
    // A job that could not be built is reported straight away, with no worker started.
    if (!job) return report_result(app, Tab::Passwords, log_label(app), job.failure());
    app.status = StatusLine{progress, false};
    // The shared pointer lets the worker's copy of the lambda own the inputs until it finishes,
    // apart from later edits to the fields.
    auto owned = std::make_shared<Job>(std::move(job).value());
    spawn_job(gui, app.password_job, log_label(app), [owned, run] { return run(*owned); });
}

}  // namespace

void password_action(App& app, GuiContext& gui) {
    // The algorithm is passed as a flag: true for Argon2id, false for bcrypt.
    const bool argon2 = app.pw_algo == PasswordAlgo::Argon2id;
    if (app.pw_mode == PasswordMode::Hash) {
        return start(app, gui, hash_job(app.pw_password, parse_bcrypt_cost(app.bcrypt_cost), argon2),
                     kHashing, run_hash_job);
    }
    start(app, gui, verify_job(app.pw_password, app.pw_hash, argon2), kVerifying, run_verify_job);
}

void draw_passwords_page(App& app, GuiContext& gui) {
    // Polled before busy is read, so the button and spinner follow a job's end in the same frame.
    poll_job(app, app.password_job, Tab::Passwords);
    const bool busy = app.password_job.busy();
    const Palette& p = current_palette();

    chip_row<PasswordMode>(
        "Mode", app.pw_mode,
        {{"Hash", PasswordMode::Hash, colours::amber}, {"Verify", PasswordMode::Verify, colours::green}});
    hspace(16);
    chip_row<PasswordAlgo>("Algo", app.pw_algo,
                           {{"bcrypt", PasswordAlgo::Bcrypt, colours::amber},
                            {"Argon2id", PasswordAlgo::Argon2id, colours::purple}});

    vspace(8);
    if (passphrase_input("Password", app.pw_password, 350, "Enter password...", app.pw_show_password))
        app.pw_show_password = !app.pw_show_password;
    // The cost field shows only for bcrypt hashing; Argon2id and Verify have no cost to set.
    if (app.pw_mode == PasswordMode::Hash && app.pw_algo == PasswordAlgo::Bcrypt) {
        vspace(4);
        labeled_input("Cost", app.bcrypt_cost, 60, "", 18);
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        text("(4–31, default 12)", p.caption_text, 12);
    }
    if (app.pw_mode == PasswordMode::Verify) {
        vspace(4);
        labeled_input("Hash", app.pw_hash, 0, "Paste hash to verify...");
    }

    vspace(8);
    if (action_button(app.pw_mode == PasswordMode::Hash ? "Hash" : "Verify", colours::amber, busy))
        password_action(app, gui);
    if (busy) {
        ImGui::SameLine();
        spinner(gui);
    }
    output_section(app, gui, Tab::Passwords, "Result", 2);
}

}  // namespace tessara
