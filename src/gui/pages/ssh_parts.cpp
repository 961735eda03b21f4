/*
 * Draws and runs the SSH parts of the Keys and Sign pages. On Keys, ssh_keys_chip switches to SSH
 * mode. Generate runs on a worker that writes the new pair into a shared SshGeneratedKey held in
 * s.pending; draw_ssh_keys moves it into s.generated once the job ends, and save_pair writes
 * s.generated to disk. Inspect runs at once. On Sign, sign_algo_chips folds SSH into the algorithm
 * row, and ssh_sign_action signs or verifies on a worker from copies of the inputs. Both worker
 * actions return early while their job is busy.
 */
#include "gui/pages/ssh_parts.h"

#include <memory>
#include <string>

#include "actions/keygen.h"
#include "actions/ssh_keys.h"
#include "actions/ssh_sign.h"
#include "crypto/bcrypt_pbkdf.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/fonts.h"
#include "gui/gui_context.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/pieces.h"
#include "gui/probe.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace tessara {

namespace {

constexpr char kGenerating[] = "Generating...";
constexpr char kWorking[] = "Working...";

const char* family_name(SshFamily f) {
    // Names passed to ssh_key_choice; any family other than ECDSA or RSA maps to ed25519.
    return f == SshFamily::Ecdsa ? "ecdsa" : f == SshFamily::Rsa ? "rsa" : "ed25519";
}

// E.g. ECDSA with 384 bits gives "Keygen (SSH ECDSA P-384)", and RSA with 4096 gives "Keygen (SSH
// RSA 4096)".
std::string keygen_label(const SshUiState& s) {
    std::string label = "Keygen (SSH ";
    label += s.family == SshFamily::Ecdsa ? "ECDSA P-" + std::to_string(s.ecdsa_bits)
             : s.family == SshFamily::Rsa ? "RSA " + std::to_string(s.rsa_bits)
                                          : std::string("Ed25519");
    return label + ")";
}

// Follows the action button on its row: the spinner, then the progress text.
void busy_row(GuiContext& gui, const char* what) {
    ImGui::SameLine();
    spinner(gui);
    ImGui::SameLine();
    action_row_text(what, current_palette().body_text);
    report_item(what);
}

void save_pair(App& app) {
    SshUiState& s = app.ssh;
    // Checked in this order, so with no key the path is not looked at.
    if (!s.generated) {
        app.status = StatusLine{"Generate a key first", true};
        return;
    }
    if (s.save_path.empty()) {
        app.status = StatusLine{"Save path required", true};
        return;
    }
    // Replacing is allowed only when the last press armed this same path. E.g. a first press on
    // id_ed25519 fails with Exists and arms it, and a second press replaces; changing the path in
    // between disarms it.
    const Status saved = save_ssh_keypair(*s.generated, s.save_path, s.replace_armed == s.save_path);
    if (saved.failed_as(ErrorKind::Exists)) {
        // Never replaced without asking: the second press on the same path is the answer.
        s.replace_armed = s.save_path;
        app.status =
            StatusLine{"'" + s.save_path + "' or its .pub exists: press Save again to replace them", true};
        return;
    }
    // Any outcome other than Exists disarms, so a later save onto the same path asks again.
    s.replace_armed.clear();
    if (!saved) {
        app.status = StatusLine{saved.error(), true};
        log_append(app, "Save SSH key — FAILED: " + saved.error(), LogOutcome::Failed);
        return;
    }
    app.status = StatusLine{"Saved " + s.save_path + " (0600) and " + s.save_path + ".pub", false};
    log_append(app, "Save SSH key — OK");
}

void draw_generate(App& app, GuiContext& gui) {
    SshUiState& s = app.ssh;
    // The default comment is filled in once; comment_set keeps it from coming back after the field
    // is emptied.
    if (!s.comment_set) {
        s.comment = default_ssh_comment();
        s.comment_set = true;
    }
    chip_row<SshFamily>("Type", s.family,
                        {{"Ed25519", SshFamily::Ed25519, colours::green},
                         {"ECDSA", SshFamily::Ecdsa, colours::blue},
                         {"RSA", SshFamily::Rsa, colours::purple}});
    if (s.family == SshFamily::Ecdsa) {
        hspace(16);
        // The chip values are the bit counts themselves, stored straight into s.ecdsa_bits.
        chip_row<std::uint64_t>(
            "Curve", s.ecdsa_bits,
            {{"P-256", 256, colours::blue}, {"P-384", 384, colours::blue}, {"P-521", 521, colours::blue}});
    } else if (s.family == SshFamily::Rsa) {
        hspace(16);
        chip_row<std::uint64_t>("Bits", s.rsa_bits,
                                {{"3072", 3072, colours::purple}, {"4096", 4096, colours::purple}});
    }
    vspace(6);
    labeled_input("Comment", s.comment, 0, "user@host");
    vspace(6);
    // Both fields share show_passphrase, so either toggle shows or hides both.
    if (passphrase_input("Passphrase", s.passphrase, 240, "Optional", s.show_passphrase))
        s.show_passphrase = !s.show_passphrase;
    vspace(4);
    if (passphrase_input("Confirm", s.passphrase_repeat, 240, "Repeat it", s.show_passphrase))
        s.show_passphrase = !s.show_passphrase;
    // Rounds matter only for an encrypted key, so the field shows only when there is a passphrase.
    if (!s.passphrase.empty()) {
        vspace(4);
        labeled_input("Rounds", s.rounds, 80, "16");
        ImGui::SameLine();
        text("bcrypt-pbkdf, aes256-ctr (as ssh-keygen)", current_palette().caption_text, 12);
    }
    vspace(6);
    path_input(app, gui, "Save as", s.save_path);
    vspace(8);
    const bool busy = s.keygen_job.busy();
    if (action_button("Generate", colours::purple, busy)) ssh_keys_action(app, gui);
    if (busy) busy_row(gui, kGenerating);
    // Save waits for a finished pair; while the current path is armed, the button turns into a red
    // Replace.
    if (s.generated && !busy) {
        ImGui::SameLine();
        const bool armed = !s.save_path.empty() && s.replace_armed == s.save_path;
        if (action_button(armed ? "Replace" : "Save key pair", armed ? colours::red : colours::teal))
            save_pair(app);
    }
}

void draw_inspect(App& app, GuiContext& gui) {
    SshUiState& s = app.ssh;
    path_input(app, gui, "Key file", s.inspect_path);
    vspace(6);
    labeled_multiline(
        "Or paste", s.inspect_text, 3,
        "A .pub line, authorized_keys, known_hosts, an OpenSSH / PEM key, an RFC 4716 block...");
    vspace(8);
    if (action_button("Inspect", colours::purple)) ssh_keys_action(app, gui);
}

}  // namespace

bool ssh_keys_chip(App& app, float right_edge) {
    constexpr std::string_view kLabel = "SSH key";
    ImGui::SameLine();
    ImFont* f = font(12);
    const float width =
        f->CalcTextSizeA(f->FontSize, 1e9f, 0, kLabel.data(), kLabel.data() + kLabel.size()).x +
        ImGui::GetStyle().FramePadding.x * 2;
    if (ImGui::GetCursorScreenPos().x + width > right_edge) ImGui::NewLine();
    // The chip only turns SSH mode on; a key-kind chip in draw_keys_page turns it off. True on any
    // click.
    if (!chip(kLabel, app.ssh.keys_active, colours::teal)) return false;
    app.ssh.keys_active = true;
    return true;
}

void draw_ssh_keys(App& app, GuiContext& gui) {
    SshUiState& s = app.ssh;
    // The pair is taken only when its private text is not empty; on ssh_keys_action's failure
    // paths the job never writes to it. The move leaves s.pending null, so the pair is taken once.
    if (poll_job(app, s.keygen_job, Tab::Keys) && s.pending && !s.pending->private_text.empty()) {
        s.generated = std::move(s.pending);
        // A new pair must be confirmed again before it replaces files.
        s.replace_armed.clear();
    }
    chip_row<SshKeysMode>("Mode", s.keys_mode,
                          {{"Generate", SshKeysMode::Generate, colours::green},
                           {"Inspect", SshKeysMode::Inspect, colours::amber}});
    vspace(8);
    if (s.keys_mode == SshKeysMode::Generate) {
        draw_generate(app, gui);
    } else {
        draw_inspect(app, gui);
    }
    output_section(app, gui, Tab::Keys, "Output", 10);
}

void ssh_keys_action(App& app, GuiContext& gui) {
    SshUiState& s = app.ssh;
    if (s.keys_mode == SshKeysMode::Inspect) {
        // The file is read when a path is given; the pasted text is used only when the path is
        // empty.
        return report_result(
            app, "key", "Inspect (SSH key)",
            s.inspect_path.empty() ? inspect_ssh_text(s.inspect_text) : inspect_ssh_file(s.inspect_path));
    }
    const std::string label = keygen_label(s);
    // A second press while a key is being made does nothing.
    if (s.keygen_job.busy()) return;
    // Compared before anything is built, so a mismatch fails with no job started.
    if (s.passphrase.view() != s.passphrase_repeat.view())
        return report_result(app, "key", label, fail("Passphrases do not match"));
    auto choice =
        ssh_key_choice(family_name(s.family), s.family == SshFamily::Ecdsa ? std::optional(s.ecdsa_bits)
                                              : s.family == SshFamily::Rsa ? std::optional(s.rsa_bits)
                                                                           : std::nullopt);
    if (!choice) return report_result(app, "key", label, choice.failure());
    // An unreadable rounds field falls back to kDefaultSshKdfRounds; the upper bound is checked on
    // the worker and reported as the job's failure.
    const std::uint64_t rounds = parse_count(s.rounds).value_or(kDefaultSshKdfRounds);
    // The passphrase and the pending key are shared with the worker. The lambda below also takes
    // its own copies of the choice and the comment, so later edits do not reach the running job.
    auto pass = std::make_shared<SecretString>(s.passphrase.view());
    auto pending = std::make_shared<SshGeneratedKey>();
    s.pending = pending;
    app.status = StatusLine{kGenerating, false};
    spawn_job(
        gui, s.keygen_job, label, [choice = choice.value(), comment = s.comment, pass, pending, rounds]() {
            // Checked before the cast below narrows rounds to 32 bits.
            if (rounds > kMaxBcryptPbkdfRounds)
                return ActionResult(fail("bcrypt-pbkdf rounds above " +
                                         std::to_string(kMaxBcryptPbkdfRounds) + " are refused"));
            SshKeygenRequest request{.choice = choice,
                                     .comment = comment,
                                     .passphrase = pass->view(),
                                     .rounds = std::uint32_t(rounds)};
            auto key = generate_ssh_keypair(request);
            if (!key) return ActionResult(key.failure());
            // The text is built from the key before the key is moved into *pending.
            ActionOutput out{.text = ssh_keypair_text(key.value()),
                             .secret = true,
                             .status = "Key pair ready: Save writes the private key (0600) and its .pub"};
            *pending = std::move(key.value());
            return ActionResult(std::move(out));
        });
}

// A dropped file switches the Keys page to SSH Inspect, keeps the path in the field and inspects
// it at once.
void ssh_keys_drop(App& app, std::string_view path) {
    app.ssh.keys_active = true;
    app.ssh.keys_mode = SshKeysMode::Inspect;
    app.ssh.inspect_path = path;
    report_result(app, "key", "Inspect (SSH key)", inspect_ssh_file(app.ssh.inspect_path));
}

void sign_algo_chips(App& app) {
    // The chips of two choices in one row: the engine's algorithm, or SSH.
    enum class Shown : std::uint8_t { Ed25519, Rsa, Ssh };
    // Derived from state each frame, so the row shows SSH whenever sign_active is set.
    Shown shown = app.ssh.sign_active              ? Shown::Ssh
                  : app.sign_algo == SignAlgo::Rsa ? Shown::Rsa
                                                   : Shown::Ed25519;
    if (chip_row<Shown>("Algo", shown,
                        {{"Ed25519", Shown::Ed25519, colours::cyan},
                         {"RSA", Shown::Rsa, colours::purple},
                         {"SSH", Shown::Ssh, colours::teal}})) {
        app.ssh.sign_active = shown == Shown::Ssh;
        // Choosing SSH leaves sign_algo as it was, so leaving SSH later brings back the earlier
        // algorithm.
        if (shown != Shown::Ssh) app.sign_algo = shown == Shown::Rsa ? SignAlgo::Rsa : SignAlgo::Ed25519;
    }
}

void draw_ssh_sign(App& app, GuiContext& gui) {
    SshUiState& s = app.ssh;
    poll_job(app, s.sign_job, Tab::Sign);
    const bool signing = app.sign_mode == SignMode::Sign;
    if (signing) {
        path_input(app, gui, "Private Key", s.key_path);
        vspace(6);
        if (passphrase_input("Passphrase", s.sign_passphrase, 240, "If the key has one",
                             s.show_sign_passphrase))
            s.show_sign_passphrase = !s.show_sign_passphrase;
    } else {
        chip_row<SshVerifyBy>("Check with", s.verify_by,
                              {{"allowed_signers", SshVerifyBy::AllowedSigners, colours::green},
                               {"Public key", SshVerifyBy::Key, colours::amber}});
        vspace(6);
        if (s.verify_by == SshVerifyBy::AllowedSigners) {
            path_input(app, gui, "Allowed signers", s.allowed_path);
            vspace(6);
            labeled_input("Principal", s.principal, 0, "alice@example.com");
        } else {
            path_input(app, gui, "Public Key", s.public_key_path);
        }
    }
    vspace(6);
    labeled_input("Namespace", s.ns, 120, "file");
    if (signing) {
        hspace(16);
        ImGui::SameLine();
        chip_row<SshSigHash>(
            "Hash", s.hash,
            {{"SHA-512", SshSigHash::Sha512, colours::cyan}, {"SHA-256", SshSigHash::Sha256, colours::cyan}});
    }
    vspace(6);
    path_input(app, gui, "File", s.data_path);
    vspace(4);
    labeled_multiline("Or data", app.sign_data, 2, "Text to sign / verify (when no file is given)...");
    if (!signing) {
        vspace(6);
        labeled_multiline("Signature", s.signature, 3, "-----BEGIN SSH SIGNATURE-----...");
    }
    vspace(6);
    const bool busy = s.sign_job.busy();
    if (action_button(signing ? "Sign" : "Verify", colours::green, busy)) ssh_sign_action(app, gui);
    if (busy) busy_row(gui, kWorking);
    // Clear keeps the key, signer and data file paths.
    if (clear_button()) {
        app.sign_data.clear();
        s.signature.clear();
        app.sign_output.clear();
        app.status.reset();
    }
    output_section(app, gui, Tab::Sign, "Result", 6);
}

void ssh_sign_action(App& app, GuiContext& gui) {
    SshUiState& s = app.ssh;
    if (s.sign_job.busy()) return;
    const bool signing = app.sign_mode == SignMode::Sign;
    const std::string label = signing ? "Sign (SSH)" : "Verify (SSH)";
    // The job owns copies of every input.
    auto data = std::make_shared<std::string>(app.sign_data);
    auto pass = std::make_shared<SecretString>(s.sign_passphrase.view());
    const std::string path = s.data_path;
    // A data file, when given, wins over the text; the text view points into *data, which the
    // captured pointer keeps alive while the message is used.
    auto message = [data, path]() {
        SshMessage m;
        if (path.empty()) {
            m.text = std::string_view(*data);
        } else {
            m.path = path;
        }
        return m;
    };
    JobBody body;
    if (signing) {
        body = [message, pass, key = s.key_path, ns = s.ns, hash = s.hash]() {
            return ssh_sign(key, pass->view(), ns, hash, message());
        };
    } else if (s.verify_by == SshVerifyBy::AllowedSigners) {
        body = [message, allowed = s.allowed_path, principal = s.principal, ns = s.ns, sig = s.signature]() {
            return ssh_verify_allowed(allowed, principal, ns, sig, message());
        };
    } else {
        body = [message, key = s.public_key_path, ns = s.ns, sig = s.signature]() {
            // An empty public key path is caught on the worker and reported as the job's failure.
            if (key.empty()) return ActionResult(missing("Public key file required"));
            return ssh_verify_key(key, ns, sig, message());
        };
    }
    spawn_job(gui, s.sign_job, label, std::move(body));
}

// A dropped file becomes the private key when signing and the data file when verifying.
void ssh_sign_drop(App& app, std::string_view path) {
    (app.sign_mode == SignMode::Sign ? app.ssh.key_path : app.ssh.data_path) = path;
}

}  // namespace tessara
