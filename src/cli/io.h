// Where tess reads its inputs and secrets and writes its results: whole
// streams as bytes, secrets from a file, the environment or a no-echo prompt
// on the terminal, never from the command line itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "base/secure.h"
#include "cli/args.h"
#include "platform/files.h"

namespace tessara::cli {

bool is_terminal(int fd);

// "tess: TEXT" on standard error, folded onto one line.
void print_error(std::string_view text);
// A plain line on standard error ("Wrote PATH").
void print_note(std::string_view text);

// Where a command's text input comes from: its operand, or standard input
// when the operand is "-" or absent while standard input is not a terminal.
struct TextSource {
    std::optional<std::string> operand;
    bool from_stdin = false;
};

// Usage errors: the operand is absent while standard input is a terminal, or
// standard input is already promised to one of the named secrets (by "-" or
// by another name of the same file, such as /dev/stdin).
Result<TextSource> plan_text_input(const Args& args, std::size_t operand_index,
                                   std::initializer_list<std::string_view> secrets = {});
// The operand, or standard input up to 1 GiB.
Result<SecretString> read_text_input(const TextSource& source);
// Both steps for the first operand, for a command that reads nothing between them.
Result<SecretString> text_input(const Args& args, std::initializer_list<std::string_view> secrets = {});

struct SecretSpec {
    std::string_view name;           // "passphrase": --passphrase-file, --passphrase-env
    std::string_view prompt;         // "Passphrase: "
    std::string_view repeat = {};    // "Repeat passphrase: ": asks twice when set
    std::string_view mismatch = {};  // "Passphrases do not match"
};

// From exactly one of --NAME-file (its first line; "-" or a name of standard
// input reads that, without echo when it is a terminal), --NAME-env or the
// terminal. Without any of them: an empty secret, which the engine reports
// as missing, as the window does.
Result<SecretString> read_secret(const Args& args, const SecretSpec& spec);

// The refusal to replace an existing path without --force, found early,
// before slow work is spent on something that cannot be written.
Status check_not_existing(const std::string& path);
Error refusal(const std::string& path);

// Every file tess writes goes the same way (platform/files.h): staged and
// synced, and an existing name, a symbolic link included, is left alone
// unless --force is given.
inline Existing existing_for(const Args& args) {
    return args.has("force") ? Existing::Replace : Existing::Refuse;
}
// What a failed write of the path says: the refusal above, or
// "Write 'PATH': reason".
Error write_error(const std::string& path, const Error& error);

// A spinner on standard error while long work runs, only when standard error
// is a terminal; the line is cleared when the spinner goes away.
class Spinner {
public:
    explicit Spinner(std::string_view label);
    ~Spinner();
    Spinner(const Spinner&) = delete;
    Spinner& operator=(const Spinner&) = delete;

private:
    void spin();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace tessara::cli
