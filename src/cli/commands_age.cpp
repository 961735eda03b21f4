// age encrypt, age decrypt, age keygen, age recipient: the age format with
// the reference tool's options.
#include <unistd.h>

#include <string>
#include <vector>

#include "actions/age.h"
#include "cli/commands.h"
#include "cli/io.h"

namespace tessara::cli {

namespace {

// Upper bound for both --work-factor and --max-work-factor, checked when each command starts.
constexpr unsigned kMaxAskedWorkFactor = 30;

// A line on the terminal that says how far a long run has got.
class ProgressLine {
public:
    // Whether standard error is a terminal is decided once. When it is not, no progress is ever
    // written.
    explicit ProgressLine(std::string_view label) : label_(label), shown_(is_terminal(STDERR_FILENO)) {}
    ~ProgressLine() {
        // The line is cleared only if a percentage was written.
        if (started_) (void)write_all(STDERR_FILENO, "\r\033[K");
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    Progress callback() {
        // An empty Progress when nothing is shown. The callback captures this, so the ProgressLine
        // must outlive the run that calls it; each run keeps it as a local until the action
        // returns.
        if (!shown_) return {};
        return [this](std::uint64_t done, std::uint64_t total) {
            // A total of 0 would divide by zero, so nothing is written for it.
            if (total == 0) return true;
            const unsigned percent = unsigned(done * 100 / total);
            // Writes only when the whole percent changes, so a run writes at most 101 times.
            if (percent == last_) return true;
            last_ = percent;
            started_ = true;
            (void)write_all(STDERR_FILENO, cat({"\r", label_, " ", std::to_string(percent), "%"}));
            return true;
        };
    }

private:
    std::string label_;
    bool shown_;
    bool started_ = false;
    // Starts outside 0-100, so the first call, even at 0%, always writes.
    unsigned last_ = 101;
};

// Standard input becomes a descriptor; an operand becomes a path that may name a file or a pipe.
Result<AgeInputFile> plan_input(const Args& args) {
    auto source = plan_text_input(args, 0, {"passphrase", "identity-passphrase"});
    if (!source) return source.failure();
    AgeInputFile in;
    if (source.value().from_stdin) {
        in.fd = STDIN_FILENO;
    } else {
        in.path = *source.value().operand;
        in.readable = Readable::FileOrPipe;
    }
    return in;
}

// With -o the output is a path, with --force choosing Replace over Refuse. Without -o it is
// standard output's descriptor. The code below treats fd < 0 as the file case.
AgeOutputFile plan_output(const Args& args) {
    AgeOutputFile out;
    if (auto path = args.text("output")) {
        out.path = std::string(*path);
        out.existing = args.has("force") ? Existing::Replace : Existing::Refuse;
    } else {
        out.fd = STDOUT_FILENO;
    }
    return out;
}

Status check_output(const Args& args, const AgeOutputFile& out) {
    // Runs before any passphrase is read or recipients are gathered, so an existing OUT is refused
    // before the user is asked anything.
    if (out.fd < 0 && !args.has("force")) return check_not_existing(out.path);
    return ok_status();
}

// What went to a file is told on standard error; standard output carries
// only the age file or the plaintext.
CommandResult finish(ActionResult result, const AgeOutputFile& out) {
    if (!result) return result.failure();
    if (out.fd < 0) print_note(result.value().text.view());
    // Output has no bytes: the action has already written the result to its destination.
    return Output{.raw = true};
}

bool passphrase_given(const Args& args) {
    return args.has("passphrase") || args.has("passphrase-file") || args.has("passphrase-env");
}

CommandResult run_encrypt(const Args& args) {
    const bool by_passphrase = passphrase_given(args);
    const auto texts = args.texts("recipient");
    const auto files = args.texts("recipients-file");
    // Passphrase and recipients exclude each other, and exactly one of them is required. -p alone
    // counts as a passphrase.
    if (by_passphrase && (!texts.empty() || !files.empty()))
        return usage_error(args.command(), "a passphrase cannot be combined with recipients");
    if (!by_passphrase && texts.empty() && files.empty())
        return usage_error(args.command(), "give -r RECIPIENT, -R PATH or a passphrase");
    // Default kAgeScryptWorkFactor, then held to the range 1 to kMaxAskedWorkFactor.
    const std::uint64_t work_factor = args.number("work-factor").value_or(kAgeScryptWorkFactor);
    if (work_factor < 1 || work_factor > kMaxAskedWorkFactor)
        return usage_error(args.command(), "--work-factor is between 1 and 30");
    auto in = plan_input(args);
    if (!in) return in.failure();
    const AgeOutputFile out = plan_output(args);
    const bool armor = args.has("armor");
    // Binary output to standard output is refused only when that output is a terminal. Armor, or
    // -o, gets around the refusal.
    if (out.fd >= 0 && !armor && is_terminal(STDOUT_FILENO))
        return fail("Refusing to write binary output to the terminal: pass -a for armor, or -o PATH");
    if (auto checked = check_output(args, out); !checked) return checked.failure();

    AgeRecipients recipients;
    if (by_passphrase) {
        auto passphrase = read_secret(args, {.name = "passphrase",
                                             .prompt = "Passphrase: ",
                                             .repeat = "Repeat passphrase: ",
                                             .mismatch = "Passphrases do not match"});
        if (!passphrase) return passphrase.failure();
        // An empty passphrase is refused rather than used.
        if (passphrase.value().empty()) return missing("Passphrase required");
        // The cast cannot truncate, because work_factor was checked to be at most 30.
        recipients.push_back(scrypt_recipient(passphrase.value().view(), unsigned(work_factor)));
    } else {
        AgeRecipientInputs inputs;
        inputs.texts = texts;
        inputs.files = files;
        auto gathered = gather_age_recipients(inputs);
        if (!gathered) return gathered.failure();
        recipients = std::move(gathered).value();
    }
    StagedFile::remove_on_signals();
    ProgressLine progress("Encrypting...");
    // progress is declared just above, so it outlives age_encrypt_file, which calls its callback.
    return finish(age_encrypt_file(recipients, in.value(), armor, out, progress.callback()), out);
}

CommandResult run_decrypt(const Args& args) {
    const auto files = args.texts("identity");
    // Without -i the passphrase is used even when no passphrase option is given; read_secret is
    // then left to ask for it.
    const bool by_passphrase = passphrase_given(args) || files.empty();
    if (passphrase_given(args) && !files.empty())
        return usage_error(args.command(), "give identities or a passphrase, not both");
    // The default is kAgeMaxWorkFactor. This value is a ceiling on what a file may demand, not the
    // work factor used.
    const std::uint64_t max_work_factor = args.number("max-work-factor").value_or(kAgeMaxWorkFactor);
    if (max_work_factor < 1 || max_work_factor > kMaxAskedWorkFactor)
        return usage_error(args.command(), "--max-work-factor is between 1 and 30");
    auto in = plan_input(args);
    if (!in) return in.failure();
    const AgeOutputFile out = plan_output(args);
    if (auto checked = check_output(args, out); !checked) return checked.failure();

    AgeIdentities identities;
    if (by_passphrase) {
        auto passphrase = read_secret(args, {.name = "passphrase", .prompt = "Passphrase: "});
        if (!passphrase) return passphrase.failure();
        if (passphrase.value().empty()) return missing("Passphrase required");
        identities.push_back(scrypt_identity(passphrase.value().view(), unsigned(max_work_factor)));
    } else {
        // Identities from every -i file are collected in the order given.
        for (const std::string& path : files) {
            // Asked only when a stanza is addressed to a protected SSH key.
            KeyPassphrase ask = [&args, prompt = cat({"Passphrase for '", path, "': "})]() {
                return read_secret(args, {.name = "identity-passphrase", .prompt = prompt});
            };
            auto read = read_age_identities(path, std::move(ask));
            if (!read) return read.failure();
            for (auto& identity : read.value()) identities.push_back(std::move(identity));
        }
    }
    StagedFile::remove_on_signals();
    ProgressLine progress("Decrypting...");
    return finish(age_decrypt_file(identities, in.value(), out, progress.callback()), out);
}

CommandResult run_keygen(const Args& args) {
    auto made = age_generate_identity();
    if (!made) return made.failure();
    // As age-keygen: the public key on standard error.
    print_note(made.value().status);
    auto path = args.text("output");
    // Without -o the identity goes to standard output as raw bytes.
    if (!path) return Output{.bytes = std::move(made.value().text), .raw = true};
    const std::string target(*path);
    // Staged as a secret file. Without --force an existing OUT is refused.
    auto staged =
        StagedFile::create(target, Secrecy::Secret, args.has("force") ? Existing::Replace : Existing::Refuse);
    if (!staged) {
        if (staged.failed_as(ErrorKind::Exists)) return refusal(target);
        return staged.failure().prefixed(cat({"Write '", target, "': "}));
    }
    const std::string_view text = made.value().text.view();
    // Write and commit are separate steps. Each failure gets the same "Write 'OUT': " prefix.
    if (auto w = staged.value()->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); !w)
        return w.failure().prefixed(cat({"Write '", target, "': "}));
    if (auto c = staged.value()->commit(); !c) return c.failure().prefixed(cat({"Write '", target, "': "}));
    return Output{.raw = true};
}

CommandResult run_recipient(const Args& args) {
    auto source = plan_text_input(args, 0);
    if (!source) return source.failure();
    // A file operand is read by the action itself. Otherwise the text is read here from standard
    // input and its recipients are listed.
    if (source.value().operand) return print_action(age_recipients_of_file(*source.value().operand));
    auto text = read_text_input(source.value());
    if (!text) return text.failure();
    return print_action(age_recipients_of(text.value().view()));
}

// "-o OUT" and "--force" of the commands that write a file.
std::vector<OptionSpec> output_options(std::string_view what) {
    // Shared by age encrypt, age decrypt and age keygen; only the help text of -o differs.
    return {
        {.name = "output", .kind = OptionKind::Text, .value_name = "OUT", .help = what, .short_name = 'o'},
        {.name = "force", .help = "replace OUT if it exists (a symbolic link is never written through)"}};
}

}  // namespace

std::vector<CommandSpec> age_commands() {
    std::vector<OptionSpec> encrypt_options = {
        {.name = "recipient",
         .kind = OptionKind::Text,
         .value_name = "RECIPIENT",
         .help = "encrypt to this age1... or ssh-ed25519/ssh-rsa public key",
         .short_name = 'r',
         .repeatable = true},
        {.name = "recipients-file",
         .kind = OptionKind::Text,
         .value_name = "PATH",
         .help = "encrypt to the recipients listed in PATH, one per line",
         .short_name = 'R',
         .repeatable = true},
        {.name = "armor",
         .help = "write the armored text form (-----BEGIN AGE ENCRYPTED FILE-----)",
         .short_name = 'a'},
        {.name = "passphrase", .help = "encrypt with a passphrase, asked at the terminal", .short_name = 'p'},
        {.name = "work-factor",
         .kind = OptionKind::Number,
         .value_name = "N",
         .help = "scrypt work factor of a passphrase, log2 (default 18)"},
    };
    // Appended after the command's own options, so help and synopsis list them last.
    for (auto& o : output_options("write the age file to OUT instead of standard output"))
        encrypt_options.push_back(o);
    // Adds --passphrase-file and --passphrase-env, both secret, so this command's errors never
    // repeat an argument.
    encrypt_options = with_secret("passphrase", std::move(encrypt_options));

    std::vector<OptionSpec> decrypt_options = {
        {.name = "identity",
         .kind = OptionKind::Text,
         .value_name = "PATH",
         .help = "an identity file (age-keygen's, or an OpenSSH private key)",
         .short_name = 'i',
         .repeatable = true},
        {.name = "max-work-factor",
         .kind = OptionKind::Number,
         .value_name = "N",
         .help = "allow scrypt work factors up to N (default 22)"},
    };
    for (auto& o : output_options("write the plaintext to OUT (0600) instead of standard output"))
        decrypt_options.push_back(o);
    // The inner call runs first, so the passphrase options come before the identity-passphrase
    // options in help.
    decrypt_options =
        with_secret("identity-passphrase", with_secret("passphrase", std::move(decrypt_options)));

    return {
        {.name = "age encrypt",
         .operands = "[IN]",
         .summary =
             "Encrypt a file (or standard input) in the age format, to recipients or with a passphrase.",
         .details =
             "Recipients are age1... keys and ssh-ed25519 or ssh-rsa public keys, given with -r or listed\n"
             "in files given with -R (one per line; blank lines and # comments are skipped, as in\n"
             "authorized_keys or a https://github.com/NAME.keys download). A passphrase (-p, or\n"
             "--passphrase-file / --passphrase-env) is never combined with recipients. Files of any size\n"
             "are streamed in 64 KiB chunks. -o never writes through a symbolic link and never replaces\n"
             "a file without --force; binary output is not written to a terminal (pass -a).",
         .options = std::move(encrypt_options),
         .max_operands = 1,
         .run = run_encrypt},
        {.name = "age decrypt",
         .operands = "[IN]",
         .summary = "Decrypt an age file (binary or armored) with identities or a passphrase.",
         .details =
             "Without -i the file is opened with a passphrase (--passphrase-file, --passphrase-env, or\n"
             "asked at the terminal). Work factors above 22 are refused unless --max-work-factor allows\n"
             "them. With -o the plaintext takes OUT's name only once the last chunk verified: a failed\n"
             "decryption leaves no file. On standard output, a failure after some output says that the\n"
             "output is truncated. Exit status 0 on success, 1 when no identity matched, the passphrase\n"
             "is wrong or the file does not verify, 2 for anything else.",
         .options = std::move(decrypt_options),
         .max_operands = 1,
         .run = run_decrypt},
        {.name = "age keygen",
         .operands = "",
         .summary = "Generate an age identity, as age-keygen writes it; its public key on standard error.",
         .options = output_options("write the identity to OUT (0600) instead of standard output"),
         .run = run_keygen},
        {.name = "age recipient",
         .operands = "[PATH]",
         .summary = "The recipient (public key) of each identity in an identity file, as age-keygen -y.",
         .details = "The identity file is PATH, or standard input when it is \"-\" or absent.",
         .max_operands = 1,
         .run = run_recipient},
    };
}

}  // namespace tessara::cli
