// The command table and a small option parser. Each command declares its
// options once; the parser turns argv into Args or a one-line usage error,
// and the same declaration prints the command's help.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/action.h"
#include "base/result.h"
#include "base/secure.h"

namespace tessara::cli {

enum class OptionKind {
    Flag,    // --force
    Text,    // --key PATH
    Choice,  // --cipher aes-256-gcm|chacha20-poly1305
    Number,  // --bits N, strict decimal
};

struct OptionSpec {
    std::string_view name;  // without the leading "--"
    OptionKind kind = OptionKind::Flag;
    std::string_view value_name = {};            // PATH, VAR, N, HEX
    std::vector<std::string_view> choices = {};  // Choice: the first one is the default
    std::string_view help = {};
    bool required = false;  // shown without brackets; the command reports its absence itself
    bool secret = false;    // --NAME-file, --NAME-env: the command takes a secret
    char short_name = 0;    // "-c" as well, where a familiar tool's habit is kept (sha256sum -c)
    bool repeatable = false;  // may be given several times (age's -r, -i): see Args::texts
};

// What a command hands back to main: the bytes for standard output and the
// exit status. Text output gains a final line feed; raw output is written
// exactly (decrypted plaintext, decoded hex).
struct Output {
    SecretString bytes = {};
    bool raw = false;
    int exit_code = 0;
};

class Args;
using CommandResult = Result<Output>;
using CommandFn = CommandResult (*)(const Args&);

struct CommandSpec {
    std::string_view name;                               // "encrypt", "hex encode"
    std::string_view operands;                           // "[TEXT]", "KIND"
    std::vector<std::string_view> operand_choices = {};  // what KIND may be; for help and completion
    std::string_view summary;                            // one line for the command list
    std::string details = {};                            // paragraphs for COMMAND --help
    std::vector<OptionSpec> options = {};
    std::size_t min_operands = 0;
    std::size_t max_operands = 0;
    CommandFn run = nullptr;
};

// An action's result as tess prints it: the text with a line feed (raw
// bytes exactly), a negative verdict ("❌ INVALID ...") with exit status 1.
Result<Output> print_action(ActionResult result, bool raw = false);

// The options, then the two ways of passing the secret NAME: --NAME-file PATH
// and --NAME-env VAR.
std::vector<OptionSpec> with_secret(std::string_view name, std::vector<OptionSpec> options);
// --algo with its choices, the first one the default.
OptionSpec algo_choice(std::vector<std::string_view> choices, std::string_view help);
// --NAME VALUE: an option that takes a text, such as --key PATH.
OptionSpec text_option(std::string_view name, std::string_view value_name, std::string_view help,
                       bool required = false);
// Whether the command takes a secret (its arguments are then never repeated
// in an error: a secret typed there by mistake would end up on the screen).
bool takes_secret(const CommandSpec& spec);

class Args {
public:
    explicit Args(const CommandSpec& spec) : spec_(&spec) {}

    const CommandSpec& command() const { return *spec_; }
    const std::vector<std::string>& operands() const { return operands_; }
    std::optional<std::string_view> operand(std::size_t index) const;

    bool has(std::string_view option) const { return values_.contains(std::string(option)); }
    std::optional<std::string_view> text(std::string_view option) const;
    // The chosen value, or the option's default (its first choice).
    std::string_view choice(std::string_view option) const;
    std::optional<std::uint64_t> number(std::string_view option) const;
    // Every value of a repeatable option, in the order given.
    std::vector<std::string> texts(std::string_view option) const;

    bool help_requested() const { return help_; }

private:
    friend Result<Args> parse_args(const CommandSpec&, std::span<const std::string_view>);

    const CommandSpec* spec_;
    std::vector<std::string> operands_;
    std::map<std::string, std::string, std::less<>> values_;
    std::map<std::string, std::vector<std::string>, std::less<>> lists_;
    bool help_ = false;
};

// Parses the arguments after the command name. --help anywhere before "--"
// wins over every other problem, so a half-typed command still shows its help.
Result<Args> parse_args(const CommandSpec& spec, std::span<const std::string_view> argv);

// Digits only, at least one: the number, or why not ("expected decimal
// digits", "too large").
Result<std::uint64_t> parse_strict_decimal(std::string_view text);

// "TEXT" for "[TEXT]": how messages name a missing operand.
std::string operand_names(const CommandSpec& spec);

// "tess encrypt [TEXT] [--cipher aes-256-gcm|chacha20-poly1305] ..."
std::string synopsis(const CommandSpec& spec);
std::string help_text(const CommandSpec& spec);

// Joins texts in one go; also keeps g++ 12 from its false -Wrestrict alarm
// on "literal" + std::string temporaries.
std::string cat(std::initializer_list<std::string_view> parts);

// "MESSAGE. Usage: SYNOPSIS", one line.
Error usage_error(const CommandSpec& spec, std::string_view message);

}  // namespace tessara::cli
