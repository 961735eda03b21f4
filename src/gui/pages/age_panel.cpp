/*
 * Draws the age side of the Encrypt page and runs its work. The page's controls edit app.age and
 * app.enc_mode. age_encrypt_action checks those fields, builds recipients or identities on the
 * drawing thread, and hands a background job everything it needs through shared pointers.
 * draw_age_encrypt polls that job before it draws, so the result reaches the Encrypt tab's output
 * slot and status line, and the busy state is current for the frame. age_drop fills the file paths
 * when a file is dropped on the window, and draw_age_key_fields reports an identity's recipient
 * through the "key" tag.
 */
#include "gui/pages/age_panel.h"

#include <algorithm>
#include <memory>

#include "actions/age.h"
#include "base/sizes.h"
#include "base/text.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/fonts.h"
#include "gui/gui_context.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/pages/pieces.h"
#include "gui/probe.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace tessara {

namespace {

// Files smaller than this are done before a bar could say anything.
constexpr std::uint64_t kProgressFrom = 4 * kMiB;

// The log label and job name, for example "Encrypt (age, passphrase)" or "Decrypt (age)".
std::string age_label(const App& app) {
    return std::string(app.enc_mode == EncryptMode::Encrypt ? "Encrypt" : "Decrypt") + " (age" +
           (app.age.key_mode == AgeKeyMode::Passphrase ? ", passphrase)" : ")");
}

// Passphrase mode gives exactly one scrypt recipient, and an empty passphrase is reported as
// missing input. Keys mode gathers the pasted text and the file together. The shared pointer lets
// the job's lambda keep the list after this frame returns.
Result<std::shared_ptr<AgeRecipients>> recipients_of(const AgeFields& age) {
    auto all = std::make_shared<AgeRecipients>();
    if (age.key_mode == AgeKeyMode::Passphrase) {
        if (age.passphrase.empty()) return missing("Passphrase required");
        all->push_back(scrypt_recipient(age.passphrase.view()));
        return all;
    }
    AgeRecipientInputs inputs;
    // Pasted text made only of whitespace counts as no recipients text at all.
    if (!trim_unicode_whitespace(age.recipients).empty()) inputs.texts.push_back(age.recipients);
    if (!age.recipients_path.empty()) inputs.files.push_back(age.recipients_path);
    auto gathered = gather_age_recipients(inputs);
    if (!gathered) return gathered.failure();
    *all = std::move(gathered).value();
    return all;
}

// Passphrase mode gives one scrypt identity. Keys mode appends the pasted identities first and
// then those read from the file. The first parse or read that fails ends the call with its
// failure.
Result<std::shared_ptr<AgeIdentities>> identities_of(const AgeFields& age) {
    auto all = std::make_shared<AgeIdentities>();
    if (age.key_mode == AgeKeyMode::Passphrase) {
        if (age.passphrase.empty()) return missing("Passphrase required");
        all->push_back(scrypt_identity(age.passphrase.view()));
        return all;
    }
    // Asked only when a stanza is addressed to a protected SSH key.
    auto key_passphrase = std::make_shared<SecretString>(age.key_passphrase.view());
    KeyPassphrase ask = [key_passphrase]() -> Result<SecretString> {
        return SecretString(key_passphrase->view());
    };
    if (!trim_unicode_whitespace(age.identities.view()).empty()) {
        auto parsed = parse_age_identities(age.identities.view(), {}, ask);
        if (!parsed) return parsed.failure();
        for (auto& i : parsed.value()) all->push_back(std::move(i));
    }
    if (!age.identity_path.empty()) {
        auto read = read_age_identities(age.identity_path, ask);
        if (!read) return read.failure();
        for (auto& i : read.value()) all->push_back(std::move(i));
    }
    // Reached when neither the pasted text nor the file gave an identity, including when both are
    // empty.
    if (all->empty()) return missing("Identity required");
    return all;
}

// Shown only while the job runs and only for totals of at least 4 MiB. done is clamped to total so
// the fraction never passes 1; for example, 6 MiB done of 8 MiB fills 0.75 of the bar.
void progress_bar(const PageJob& job, const char* verb) {
    if (!job.busy()) return;
    const std::uint64_t total = job.progress->total();
    if (total < kProgressFrom) return;
    const std::uint64_t done = std::min(job.progress->done(), total);
    vspace(8);
    const std::string said = byte_count_text(done) + " of " + byte_count_text(total) + " " + verb;
    ImGui::PushFont(font(12));
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, to_imvec4(scaled(colours::cyan, 0.6f)));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(current_palette().heading_text));
    ImGui::ProgressBar(float(double(done) / double(total)), ImVec2(-FLT_MIN, 0), said.c_str());
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    report_item("progress");
}

void caption(std::string_view text_) { text(text_, current_palette().caption_text, 12); }

}  // namespace

// Returns true when age is the chosen format, so the caller draws the age panel. hspace keeps the
// next item on the same row.
bool draw_encrypt_format_row(App& app) {
    chip_row<EncryptFormat>(
        "Format", app.age.format,
        {{"Tessara", EncryptFormat::Tessara, colours::cyan}, {"age", EncryptFormat::Age, colours::green}});
    hspace(16);
    return app.age.format == EncryptFormat::Age;
}

// Checks run in order: a running job ignores the press silently, then the input path, output path
// or text is checked. Each missing piece goes through report_result, which only sets the status
// line.
void age_encrypt_action(App& app, GuiContext& gui) {
    AgeFields& age = app.age;
    if (age.job.busy()) return;
    const bool encrypting = app.enc_mode == EncryptMode::Encrypt;
    const bool file = age.input_kind == AgeInputKind::File;
    auto report_missing = [&](const Error& error) {
        report_result(app, "enc", age_label(app), ActionResult(error));
    };
    if (file && age.in_path.empty()) return report_missing(missing("Input file required"));
    if (file && age.out_path.empty()) return report_missing(missing("Output file required"));
    // Plaintext to encrypt only needs to be non-empty, while ciphertext to decrypt must hold more
    // than whitespace.
    if (!file && (encrypting ? age.input.empty() : trim_unicode_whitespace(age.input.view()).empty()))
        return report_missing(missing("Input required"));

    // Both file jobs are fed the progress callback; the text jobs never report progress.
    auto progress = std::make_shared<JobProgress>();
    std::string label = age_label(app);
    if (encrypting) {
        auto recipients = recipients_of(age);
        if (!recipients) return report_missing(recipients.failure());
        const AgeInputFile in{.path = age.in_path};
        const AgeOutputFile out{.path = age.out_path};
        // The job reads this snapshot of the text, so edits made while it runs do not reach it.
        auto text = std::make_shared<SecretString>(age.input.view());
        spawn_job(
            gui, age.job, std::move(label),
            [recipients = recipients.value(), in, out, text, file, armor = age.armor, progress] {
                if (file) return age_encrypt_file(*recipients, in, armor, out, progress->callback());
                return age_encrypt_text(*recipients, text->view());
            },
            progress);
    } else {
        auto identities = identities_of(age);
        if (!identities) return report_missing(identities.failure());
        const AgeInputFile in{.path = age.in_path};
        const AgeOutputFile out{.path = age.out_path};
        auto text = std::make_shared<SecretString>(age.input.view());
        spawn_job(
            gui, age.job, std::move(label),
            [identities = identities.value(), in, out, text, file, progress] {
                if (file) return age_decrypt_file(*identities, in, out, progress->callback());
                ActionResult opened = age_decrypt_text(*identities, text->view());
                // Decrypted text may hold any bytes, so it is made valid UTF-8 before it goes to
                // the output view.
                if (opened) make_utf8_lossy(opened.value().text);
                return opened;
            },
            progress);
    }
    // The status is set only once a job has been spawned; every earlier return leaves the
    // missing-input status in place.
    app.status = StatusLine{encrypting ? "Encrypting…" : "Decrypting…", false};
}

void draw_age_encrypt(App& app, GuiContext& gui) {
    AgeFields& age = app.age;
    // Polled before anything is drawn, so a job that finished since the last frame shows its
    // result, and busy is false again in this frame.
    poll_job(app, age.job, Tab::Encrypt);
    const bool encrypting = app.enc_mode == EncryptMode::Encrypt;
    const bool busy = age.job.busy();

    chip_row<EncryptMode>("Mode", app.enc_mode,
                          {{"Encrypt", EncryptMode::Encrypt, colours::cyan},
                           {"Decrypt", EncryptMode::Decrypt, colours::amber}});
    hspace(16);
    chip_row<AgeKeyMode>(encrypting ? "To" : "With", age.key_mode,
                         {{encrypting ? "Recipients" : "Identities", AgeKeyMode::Keys, colours::green},
                          {"Passphrase", AgeKeyMode::Passphrase, colours::purple}});
    vspace(8);
    // Which key fields appear depends on both choices: a passphrase in either direction,
    // recipients when encrypting, or identities plus an SSH key passphrase when decrypting.
    if (age.key_mode == AgeKeyMode::Passphrase) {
        if (passphrase_input("Passphrase", age.passphrase, 280, "Enter passphrase...", age.show_passphrase))
            age.show_passphrase = !age.show_passphrase;
        if (encrypting && !age.passphrase.empty()) strength_indicator(gui, age.passphrase);
    } else if (encrypting) {
        labeled_multiline("Recipients", age.recipients, 3,
                          "age1… or ssh-ed25519 / ssh-rsa public keys, one per line...");
        vspace(4);
        path_input(app, gui, "Recipients file", age.recipients_path);
    } else {
        labeled_multiline("Identities", age.identities, 2,
                          "AGE-SECRET-KEY-1... or an OpenSSH private key (or choose a file below)");
        vspace(4);
        path_input(app, gui, "Identity file", age.identity_path);
        vspace(4);
        if (passphrase_input("SSH key passphrase", age.key_passphrase, 240, "only for a protected SSH key",
                             age.show_key_passphrase))
            age.show_key_passphrase = !age.show_key_passphrase;
    }

    vspace(8);
    chip_row<AgeInputKind>(
        "Input", age.input_kind,
        {{"Text", AgeInputKind::Text, colours::blue}, {"File", AgeInputKind::File, colours::amber}});
    // Armor is offered only for file encryption, because text encryption always gives armored
    // text.
    if (encrypting && age.input_kind == AgeInputKind::File) {
        hspace(16);
        ImGui::Checkbox("Armor", &age.armor);
        report_item("age armor");
    }
    vspace(8);
    if (age.input_kind == AgeInputKind::Text) {
        labeled_multiline("Text", age.input, 4,
                          encrypting ? "Enter plaintext... (the result is armored text)"
                                     : "Paste -----BEGIN AGE ENCRYPTED FILE-----...");
    } else {
        path_input(app, gui, "Input file", age.in_path);
        vspace(4);
        labeled_input("Output file", age.out_path, 0,
                      encrypting ? "where the age file goes" : "where the plaintext goes (0600)");
        caption(
            "Written beside its name and put in place only when complete; an existing file is not replaced.");
    }

    vspace(8);
    if (action_button(encrypting ? "Encrypt" : "Decrypt", colours::cyan, busy)) age_encrypt_action(app, gui);
    // While busy, Cancel only asks the job to stop. Once asked, the button is disabled and reads
    // "Cancelling…" until the job ends.
    if (busy) {
        ImGui::SameLine();
        spinner(gui);
        next_in_action_row(small_button_height());
        const bool asked = age.job.progress->cancel_requested();
        ImGui::BeginDisabled(asked);
        if (small_button(asked ? "Cancelling…" : "Cancel", current_palette().body_text))
            age.job.progress->cancel();
        ImGui::EndDisabled();
    }
    // Clear empties the input, the output slot and the status line, but leaves the keys and paths
    // as they are.
    if (clear_button()) {
        age.input.clear();
        app.enc_output.clear();
        app.status.reset();
        forget_text_edits();
    }
    output_buttons(app, gui, Tab::Encrypt);
    status_line(app);
    progress_bar(age.job, encrypting ? "encrypted" : "decrypted");
    vspace(8);
    section_label("Output");
    output_view(app.enc_output.view(), 3);
}

// Does nothing unless age is the chosen format. Encrypting appends ".age": "notes.txt" becomes
// "notes.txt.age". Decrypting strips it: "notes.txt.age" becomes "notes.txt". A name that is only
// ".age", or has no such ending, clears the output path so the user must choose one.
void age_drop(App& app, std::string_view path) {
    AgeFields& age = app.age;
    if (age.format != EncryptFormat::Age) return;
    age.input_kind = AgeInputKind::File;
    age.in_path = std::string(path);
    if (app.enc_mode == EncryptMode::Encrypt) {
        age.out_path = age.in_path + ".age";
    } else if (path.ends_with(".age") && path.size() > 4) {
        age.out_path = std::string(path.substr(0, path.size() - 4));
    } else {
        age.out_path.clear();
    }
}

void draw_age_key_fields(App& app, GuiContext&) {
    labeled_multiline("Identity", app.age.key_identity, 3,
                      "Paste an identity file to see its recipient (age-keygen -y)...");
    vspace(4);
    // The recipient is reported through the "key" tag, so it lands in that page's output slot and
    // the log.
    if (small_button("Show recipient", current_palette().body_text)) {
        report_result(app, "key", "age recipient", age_recipients_of(app.age.key_identity.view()));
    }
    vspace(8);
}

}  // namespace tessara
