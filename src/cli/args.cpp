/*
 * Parses a command's arguments against its CommandSpec into Args, and turns the same spec into a
 * synopsis, help text and usage errors. parse_args first scans for --help. It then takes the
 * arguments left to right, turns short names into long ones, checks each value against the
 * option's kind, and stores it in values_ and, for a repeatable option, also in lists_. The Args
 * accessors only read those maps. A spec with a secret option makes every message that would
 * repeat an argument or value leave it out.
 */
#include "cli/args.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tessara::cli {

namespace {

// Linear search by long name. It returns nullptr for a name the spec does not declare.
const OptionSpec* find_option(const CommandSpec& spec, std::string_view name) {
    for (const OptionSpec& option : spec.options) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

std::string join_choices(const std::vector<std::string_view>& choices, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) out += separator;
        out += choices[i];
    }
    return out;
}

std::string option_form(const OptionSpec& option) {
    // Examples: "--force" for a flag, "--cipher aes-256-gcm|chacha20-poly1305" for a choice,
    // "--key PATH" for a text.
    std::string out = cat({"--", option.name});
    switch (option.kind) {
        case OptionKind::Flag:
            break;
        case OptionKind::Choice:
            out += cat({" ", join_choices(option.choices, "|")});
            break;
        case OptionKind::Text:
        case OptionKind::Number:
            out += cat({" ", option.value_name});
            break;
    }
    return out;
}

std::string quoted(std::string_view text) { return cat({"'", text, "'"}); }

// An argument as an error repeats it. A command that takes a secret never
// repeats one: a secret typed in the wrong place would end up on the screen
// and in the terminal's scrollback.
std::string shown(const CommandSpec& spec, std::string_view argument) {
    return takes_secret(spec) ? std::string("(not shown, in case it is a secret)") : quoted(argument);
}

}  // namespace

std::vector<OptionSpec> with_secret(std::string_view name, std::vector<OptionSpec> options) {
    // The names live as long as the command table, which is built from literals.
    struct Names {
        std::string_view file, env, file_help, env_help;
    };
    // A name missing from this table adds no options, so the list comes back unchanged.
    static constexpr std::array<std::pair<std::string_view, Names>, 5> known = {{
        {"passphrase",
         {"passphrase-file", "passphrase-env", "the passphrase: first line of PATH (\"-\": standard input)",
          "the passphrase: value of the environment variable VAR"}},
        {"key",
         {"key-file", "key-env", "the key: first line of PATH (\"-\": standard input)",
          "the key: value of the environment variable VAR"}},
        {"secret",
         {"secret-file", "secret-env", "the secret: first line of PATH (\"-\": standard input)",
          "the secret: value of the environment variable VAR"}},
        {"password",
         {"password-file", "password-env", "the password: first line of PATH (\"-\": standard input)",
          "the password: value of the environment variable VAR"}},
        {"identity-passphrase",
         {"identity-passphrase-file", "identity-passphrase-env",
          "the passphrase of an SSH identity: first line of PATH (\"-\": standard input)",
          "the passphrase of an SSH identity: value of the environment variable VAR"}},
    }};
    for (const auto& [secret, names] : known) {
        if (secret != name) continue;
        // Both added options are marked secret, which makes takes_secret true for every command
        // built with them.
        options.push_back({.name = names.file,
                           .kind = OptionKind::Text,
                           .value_name = "PATH",
                           .help = names.file_help,
                           .secret = true});
        options.push_back({.name = names.env,
                           .kind = OptionKind::Text,
                           .value_name = "VAR",
                           .help = names.env_help,
                           .secret = true});
    }
    return options;
}

OptionSpec algo_choice(std::vector<std::string_view> choices, std::string_view help) {
    return {.name = "algo", .kind = OptionKind::Choice, .choices = std::move(choices), .help = help};
}

OptionSpec text_option(std::string_view name, std::string_view value_name, std::string_view help,
                       bool required) {
    return {
        .name = name, .kind = OptionKind::Text, .value_name = value_name, .help = help, .required = required};
}

bool takes_secret(const CommandSpec& spec) {
    return std::any_of(spec.options.begin(), spec.options.end(),
                       [](const OptionSpec& o) { return o.secret; });
}

// A failure passes through unchanged. Only a Negative verdict gives exit status 1; every other
// verdict gives 0.
Result<Output> print_action(ActionResult result, bool raw) {
    if (!result) return result.failure();
    ActionOutput& action = result.value();
    return Output{.bytes = std::move(action.text),
                  .raw = raw,
                  .exit_code = action.verdict == Verdict::Negative ? 1 : 0};
}

std::optional<std::string_view> Args::operand(std::size_t index) const {
    if (index >= operands_.size()) return std::nullopt;
    return operands_[index];
}

std::optional<std::string_view> Args::text(std::string_view option) const {
    auto it = values_.find(option);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string_view Args::choice(std::string_view option) const {
    if (auto value = text(option)) return *value;
    const OptionSpec* spec = find_option(*spec_, option);
    // Falls back to the first choice, or to an empty view when the option is undeclared or has no
    // choices.
    return spec != nullptr && !spec->choices.empty() ? spec->choices.front() : std::string_view{};
}

std::vector<std::string> Args::texts(std::string_view option) const {
    auto it = lists_.find(option);
    return it == lists_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<std::uint64_t> Args::number(std::string_view option) const {
    auto value = text(option);
    if (!value) return std::nullopt;
    // The text is parsed again. A value that fails, which parse_args already rejects for Number
    // options, reads as absent.
    auto number = parse_strict_decimal(*value);  // already checked by the parser
    return number ? std::optional(number.value()) : std::nullopt;
}

Result<std::uint64_t> parse_strict_decimal(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return fail("expected decimal digits");
    }
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        auto digit = std::uint64_t(c - '0');
        // Checks before multiplying, so the value never wraps. Example: 1844674407370955161
        // followed by 5 gives the largest uint64, 18446744073709551615; followed by 6 it is above
        // (max - 6) / 10 = 1844674407370955160 and is "too large".
        if (value > (max - digit) / 10) return fail("too large");
        value = value * 10 + digit;
    }
    return value;
}

Result<Args> parse_args(const CommandSpec& spec, std::span<const std::string_view> argv) {
    Args args(spec);

    // Help first: "tess encrypt --cipher --help" should explain, not complain.
    for (std::string_view arg : argv) {
        // A --help after "--" is an operand, not a request for help.
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            args.help_ = true;
            return args;
        }
    }

    bool options_done = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        std::string_view arg = argv[i];
        // A lone "-" is an operand, which commands read as standard input.
        if (options_done || arg == "-" || !arg.starts_with("-")) {
            args.operands_.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string long_form;
        // Only an exact two-character "-x" is a short option; a bundle such as "-ar" is reported
        // as unknown.
        if (!arg.starts_with("--")) {
            const auto it = std::find_if(spec.options.begin(), spec.options.end(), [&](const OptionSpec& o) {
                return o.short_name != 0 && arg.size() == 2 && arg[1] == o.short_name;
            });
            if (it == spec.options.end()) return usage_error(spec, cat({"unknown option ", shown(spec, arg)}));
            long_form = cat({"--", it->name});
            arg = long_form;
        }

        std::string_view body = arg.substr(2);
        std::optional<std::string_view> inline_value;
        if (auto eq = body.find('='); eq != std::string_view::npos) {
            inline_value = body.substr(eq + 1);
            body = body.substr(0, eq);
        }
        const OptionSpec* option = find_option(spec, body);
        // Only the name before "=" is repeated, so a value given inline never appears in this
        // message.
        if (option == nullptr) return usage_error(spec, cat({"unknown option ", quoted(cat({"--", body}))}));
        const std::string name(option->name);
        // A second use of a non-repeatable option is an error, not an override.
        if (args.values_.contains(name) && !option->repeatable)
            return usage_error(spec, cat({"option --", name, " given twice"}));

        if (option->kind == OptionKind::Flag) {
            if (inline_value) return usage_error(spec, cat({"option --", name, " takes no value"}));
            // A flag is stored with an empty value; has() only checks that it is present.
            args.values_.emplace(name, "");
            continue;
        }

        std::string_view value;
        if (inline_value) {
            value = *inline_value;
        } else {
            // A following option is a forgotten value, not a value; "--key=--odd" still works.
            if (i + 1 >= argv.size() || (argv[i + 1].starts_with("--") && argv[i + 1].size() > 2)) {
                return usage_error(spec, cat({"option --", name, " needs a value"}));
            }
            value = argv[++i];
        }

        if (option->kind == OptionKind::Choice &&
            std::find(option->choices.begin(), option->choices.end(), value) == option->choices.end()) {
            return usage_error(spec, cat({"invalid value ", shown(spec, value), " for --", name,
                                          " (expected ", join_choices(option->choices, ", "), ")"}));
        }
        if (option->kind == OptionKind::Number) {
            if (auto number = parse_strict_decimal(value); !number) {
                return usage_error(spec, cat({"invalid number ", shown(spec, value), " for --", name, " (",
                                              number.error(), ")"}));
            }
        }
        // A repeatable option keeps every value in lists_, while values_ holds the last one, so
        // has() and text() still work for it.
        if (option->repeatable) args.lists_[name].emplace_back(value);
        args.values_.insert_or_assign(name, std::string(value));
    }

    // The first surplus operand is the one named.
    if (args.operands_.size() > spec.max_operands) {
        return usage_error(spec,
                           cat({"unexpected argument ", shown(spec, args.operands_[spec.max_operands])}));
    }
    if (args.operands_.size() < spec.min_operands) {
        return usage_error(spec, cat({"missing ", operand_names(spec)}));
    }
    return args;
}

// Example: "[TEXT]" gives "TEXT"; every bracket is dropped, wherever it stands.
std::string operand_names(const CommandSpec& spec) {
    std::string out;
    for (char c : spec.operands) {
        if (c != '[' && c != ']') out += c;
    }
    return out;
}

std::string synopsis(const CommandSpec& spec) {
    std::string out = cat({"tess ", spec.name});
    if (!spec.operands.empty()) out += cat({" ", spec.operands});
    for (const OptionSpec& option : spec.options) {
        out += option.required ? cat({" ", option_form(option)}) : cat({" [", option_form(option), "]"});
        if (option.repeatable) out += "...";
    }
    return out;
}

std::string help_text(const CommandSpec& spec) {
    std::string out = cat({"Usage: ", synopsis(spec), "\n\n", spec.summary, "\n"});
    if (!spec.details.empty()) out += cat({"\n", spec.details, "\n"});
    // The column is at least as wide as "--help". Each row pads its form to width plus two spaces;
    // with width 20, "--force" gets 15 spaces.
    std::size_t width = std::string_view("--help").size();
    for (const OptionSpec& option : spec.options) width = std::max(width, option_form(option).size());
    auto row = [&](const std::string& form, std::string_view help) {
        return cat({"  ", form, std::string(width - form.size() + 2, ' '), help, "\n"});
    };
    out += "\nOptions:\n";
    for (const OptionSpec& option : spec.options) out += row(option_form(option), option.help);
    out += row("--help", "show this help");
    return out;
}

Error usage_error(const CommandSpec& spec, std::string_view message) {
    return fail(cat({message, ". Usage: ", synopsis(spec)}));
}

// Sums the sizes first so the result is allocated once.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    std::string out;
    out.reserve(size);
    for (std::string_view part : parts) out.append(part);
    return out;
}

}  // namespace tessara::cli
