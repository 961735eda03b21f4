// password hash, password verify.
#include <optional>
#include <string>
#include <utility>

#include "actions/passwords.h"
#include "cli/commands.h"
#include "cli/io.h"

namespace tessara::cli {

namespace {

// The name "password" ties this spec to the options that with_secret("password", ...) adds to both
// commands below.
constexpr SecretSpec kPassword = {.name = "password", .prompt = "Password: "};

// Hashing and checking take a noticeable time: a sign of life on a terminal.
template <class Job, class Run>
CommandResult run_job(Result<Job> job, Run run, std::string_view label) {
    // A job that could not be built returns here, so the spinner only ever wraps the call to run.
    if (!job) return job.failure();
    std::optional<Spinner> spinner;
    spinner.emplace(label);
    ActionResult result = run(job.value());
    // Stopped before print_action, so the result is printed after the spinner ends.
    spinner.reset();
    return print_action(std::move(result));
}

CommandResult run_password_hash(const Args& args) {
    // Any --algo other than argon2id, or none at all, means bcrypt.
    const bool argon2 = args.choice("algo") == "argon2id";
    // Checked before read_secret, so a misplaced --cost fails without asking for the password.
    if (argon2 && args.has("cost")) return usage_error(args.command(), "--cost applies to bcrypt only");
    auto password = read_secret(args, kPassword);
    if (!password) return password.failure();
    // Strict, unlike the window's field: a cost out of range is said, not replaced.
    const std::uint64_t cost = args.number("cost").value_or(kDefaultBcryptCost);
    return run_job(hash_job(password.value(), cost, argon2), run_hash_job, "Hashing…");
}

// The password is read before the hash option is looked at, so any prompt comes first.
CommandResult run_password_verify(const Args& args) {
    auto password = read_secret(args, kPassword);
    if (!password) return password.failure();
    // A missing --hash becomes empty text, which without --algo counts as bcrypt, since it does
    // not start with $argon2.
    const std::string_view stored = args.text("hash").value_or("");
    // Without --algo the hash says what it is.
    const bool argon2 = args.has("algo") ? args.choice("algo") == "argon2id" : stored.starts_with("$argon2");
    return run_job(verify_job(password.value(), stored, argon2), run_verify_job, "Verifying…");
}

}  // namespace

std::vector<CommandSpec> password_commands() {
    return {
        {.name = "password hash",
         .operands = "",
         .summary = "Hash a password with bcrypt (default) or Argon2id for storing.",
         .details = "bcrypt: tag 2b, a fresh 16-byte salt, cost 4 to 31. Argon2id: 64 MiB, 3 passes,\n"
                    "4 lanes, a fresh 16-byte salt, as a PHC string. The password is never an argument:\n"
                    "give it in a file, in a variable, or at the terminal prompt.",
         .options =
             with_secret("password", {algo_choice({"bcrypt", "argon2id"}, "the scheme (default bcrypt)"),
                                      {.name = "cost",
                                       .kind = OptionKind::Number,
                                       .value_name = "N",
                                       .help = "bcrypt: the cost, 4 to 31 (default 12)"}}),
         .run = run_password_hash},
        {.name = "password verify",
         .operands = "",
         .summary = "Check a password against a stored hash (exit 1 on NO MATCH).",
         .details = "Without --algo, a hash starting with $argon2 is checked as Argon2 (argon2id, argon2i\n"
                    "or argon2d, with the parameters it names), any other as bcrypt ($2a$, $2b$, $2x$,\n"
                    "$2y$).",
         .options = with_secret("password", {text_option("hash", "HASH", "the stored hash", true),
                                             algo_choice({"bcrypt", "argon2id"},
                                                         "the scheme (default: the one the hash names)")}),
         .run = run_password_verify},
    };
}

}  // namespace tessara::cli
