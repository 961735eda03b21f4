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

#include "args.h"
#include "crypto/result.h"
#include "crypto/secure.h"

namespace tessara::cli {

bool is_terminal(int fd);

// The whole stream or file as bytes; the error is the system's text, and for a
// file "'PATH': " comes first.
Result<SecretString> read_all(int fd);
Result<SecretString> read_file(const std::string& path);

Status write_all(int fd, std::string_view bytes);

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
// standard input is already promised to one of the named secrets
// ("--passphrase-file -").
Result<TextSource> plan_text_input(const Args& args, std::size_t operand_index,
                                   std::initializer_list<std::string_view> secrets = {});
Result<SecretString> read_text_input(const TextSource& source);

struct SecretSpec {
    std::string_view name;           // "passphrase": --passphrase-file, --passphrase-env
    std::string_view prompt;         // "Passphrase: "
    std::string_view missing;        // "Passphrase required"
    std::string_view repeat = {};    // "Repeat passphrase: ": asks twice when set
    std::string_view mismatch = {};  // "Passphrases do not match"
};

// From exactly one of --NAME-file, --NAME-env or the terminal; without any of
// them the missing-input text. An empty secret is returned as it is: whether
// that counts as missing is the command's business, as in the window.
Result<SecretString> read_secret(const Args& args, const SecretSpec& spec);

// A file written for tess's own output (generated keys). Without replace an
// existing path is refused by the create itself (O_EXCL), so nothing can slip
// in between a check and the write; with replace the bytes go to a fresh file
// beside the target that commit() renames over it, so the old file stays whole
// until the new one is complete. Either way the file is born with MODE and
// never has looser permissions, even for a moment. Until committed, dropping
// the object removes what it wrote.
class NewFile {
public:
    static Result<NewFile> create(const std::string& path, std::string_view bytes, unsigned mode,
                                  bool replace);
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    ~NewFile();

    Status commit();
    const std::string& path() const { return path_; }

private:
    explicit NewFile(std::string path) : path_(std::move(path)) {}

    std::string path_;
    std::string staged_;    // replace: the file beside the target, renamed over it on commit
    bool created_ = false;  // no replace: the target itself, created by us
};

// The refusal NewFile::create would give for an existing path, found early,
// before slow work is spent on something that cannot be written.
Status check_not_existing(const std::string& path);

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
