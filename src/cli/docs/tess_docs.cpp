// Writes tess's manual page and its bash and zsh completions from the same
// command table tess parses its arguments with, so none of them can fall
// behind a new command, option or choice. Run at build time:
//   tess_docs man DATE OUT | tess_docs bash OUT | tess_docs zsh OUT
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/help.h"

namespace tessara::cli {
namespace {

// ---------------------------------------------------------------- roff

// Text as roff input: a backslash or a line-leading dot would be read as
// markup; '-' and '\'' would come out as a hyphen and a curly quote, which
// break commands copied from the page; other characters go by code point so
// the page is plain ASCII whatever the reader's locale.
std::string roff(std::string_view text) {
    // Each ASCII byte is handled alone and advances i by one; any byte from 0x80 up starts a UTF-8
    // sequence that is decoded to one code point.
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\\') {
                out += "\\e";
            } else if (c == '-') {
                out += "\\-";
            } else if (c == '\'') {
                out += "\\(aq";
            } else if (c == '`') {
                out += "\\(ga";
            } else if (c == '.' && (out.empty() || out.back() == '\n')) {
                out += "\\&.";
            } else {
                out += char(c);
            }
            ++i;
            continue;
        }
        // The length comes from the lead byte alone: 0xF0 and up means four bytes, 0xE0 and up
        // three, any other two.
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        // The lead byte keeps 5, 4 or 3 bits and each following byte adds 6: for "é", bytes C3 A9,
        // 0xC3 & 0x1F is 3, then (3 << 6) | (0xA9 & 0x3F) is 0xE9, written "\[u00E9]".
        char32_t code = c & (0x3F >> (length - 1));
        // The bound on i + k stops at the text's end when a sequence is cut short.
        for (int k = 1; k < length && i + k < text.size(); ++k) code = (code << 6) | (text[i + k] & 0x3F);
        char name[16];
        // %04X pads to at least four hex digits, the form the \[u...] escape takes; 16 bytes hold
        // the escape for any 32-bit value.
        std::snprintf(name, sizeof name, "\\[u%04X]", unsigned(code));
        out += name;
        i += length;
    }
    return out;
}

// The font is switched with \fB or \fI and back to roman with \fR around text that is escaped
// first, so the text's own backslashes stay text.
std::string bold(std::string_view text) { return cat({"\\fB", roff(text), "\\fR"}); }
std::string italic(std::string_view text) { return cat({"\\fI", roff(text), "\\fR"}); }

// Paragraphs as the help texts write them (lines wrapped by hand, a blank
// line between paragraphs) as filled roff paragraphs.
std::string paragraphs(std::string_view text) {
    std::string out = ".PP\n";
    std::size_t start = 0;
    // The test is <= so the last line is handled even without a trailing newline; a text ending in
    // a newline gives one more, empty line and so a trailing ".PP". For "a\n\nb" the result is
    // ".PP\na\n.PP\nb\n".
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        // An empty line after stripping becomes ".PP", starting a new paragraph; the other
        // hand-wrapped lines run together and are refilled.
        out += line.empty() ? std::string(".PP\n") : cat({roff(line), "\n"});
        start = end + 1;
    }
    return out;
}

// "[TEXT]" as "[\fITEXT\fR]".
std::string operands_roff(std::string_view operands) {
    std::string out;
    std::string word;
    // Only words are italicized; brackets and spaces stay roman, so "[TOKEN]" becomes
    // "[\fITOKEN\fR]" and "[A B]" gives two italic words.
    auto flush = [&] {
        if (!word.empty()) out += italic(word);
        word.clear();
    };
    for (char c : operands) {
        if (c == '[' || c == ']' || c == ' ') {
            flush();
            out += c;
        } else {
            word += c;
        }
    }
    // A word running to the end of the string is written here.
    flush();
    return out;
}

// "--cipher aes-256-gcm|chacha20-poly1305" with the option in bold and its
// value (or each choice) in italics.
std::string option_roff(const OptionSpec& option) {
    // A Choice option lists its choices after one space, joined by "|"; a Flag adds nothing; any
    // other kind adds its value name in italics, e.g. "--exp-minutes N".
    std::string out = bold(cat({"--", option.name}));
    if (option.kind == OptionKind::Choice) {
        for (std::size_t i = 0; i < option.choices.size(); ++i)
            out += cat({i == 0 ? " " : "|", italic(option.choices[i])});
    } else if (option.kind != OptionKind::Flag) {
        out += cat({" ", italic(option.value_name)});
    }
    return out;
}

std::string synopsis_roff(const CommandSpec& spec) {
    std::string out = bold(cat({"tess ", spec.name}));
    if (!spec.operands.empty()) out += cat({" ", operands_roff(spec.operands)});
    for (const OptionSpec& option : spec.options) {
        // Required options stand bare and others go in brackets, so jwt sign's required --alg
        // appears without brackets; "..." follows an option that may repeat.
        out += option.required ? cat({" ", option_roff(option)}) : cat({" [", option_roff(option), "]"});
        if (option.repeatable) out += "...";
    }
    return out;
}

// One EXAMPLES entry: the sentence as a paragraph, then its command lines shown unfilled.
struct Example {
    std::string_view what;
    std::string_view commands;
};

// Kept to the common jobs; every command here runs as written.
constexpr Example kExamples[] = {
    {"Encrypt a file for a colleague (who is told the passphrase another way), and decrypt it:",
     "tess encrypt --passphrase-file pass.txt < report.pdf > report.pdf.tess\n"
     "tess decrypt --passphrase-file pass.txt < report.pdf.tess > report.pdf"},
    {"Make an Ed25519 key pair, sign a release with it and verify the signature:",
     "tess keygen ed25519 --private release.key --public release.pub\n"
     "tess sign --key release.key < app.tar.gz > app.tar.gz.sig\n"
     "tess verify --key release.pub --signature \"$(cat app.tar.gz.sig)\" < app.tar.gz"},
    {"Check a password against a stored hash (the password is asked for):",
     "tess password verify --hash '$2b$12$...'"},
    {"Read a certificate:", "tess cert /etc/ssl/certs/ISRG_Root_X1.pem"},
};

// One EXIT STATUS row, written as a tagged paragraph.
struct ExitStatus {
    std::string_view status;
    std::string_view meaning;
};

constexpr ExitStatus kExitStatuses[] = {
    {"0", "success, including a positive verdict (VALID, MATCH)"},
    {"1", "a negative verdict: INVALID, NO MATCH, or a JWT signature the verifier refuses"},
    {"2", "any other failure: usage, missing input, an unreadable file, an error of the operation"},
};

std::string man_page(const std::vector<CommandSpec>& commands, std::string_view date) {
    // The shared summary is fitted to the NAME line after "tess \-": its final period is dropped
    // and its first letter lowered by ASCII arithmetic, so a leading "A" becomes "a".
    std::string summary(kMainSummary);
    if (summary.ends_with('.')) summary.pop_back();
    if (!summary.empty()) summary[0] = char(summary[0] - 'A' + 'a');

    // .TH takes the date given on tess_docs's command line and the build's TESSARA_VERSION; .nh
    // turns hyphenation off and .ad l sets left adjustment, so option names are never split or
    // spread.
    std::string out =
        cat({".\\\" Generated by tess_docs from tess's command table: edit src/cli, not this file.\n"
             ".TH TESS 1 ",
             date, " \"tess ", TESSARA_VERSION,
             "\" \"User Commands\"\n"
             ".nh\n"
             ".ad l\n"
             ".SH NAME\n"
             "tess \\- ",
             roff(summary), "\n.SH SYNOPSIS\n"});
    // .br ends each synopsis line, which filling would otherwise join.
    out += cat(
        {bold("tess"), " ", italic("COMMAND"), " [", italic("ARGS"), "] [", italic("OPTIONS"), "]\n.br\n"});
    out += cat({bold("tess help"), " [", italic("COMMAND"), "]\n.br\n"});
    out += cat({bold("tess --help"), "\n.br\n", bold("tess --version"), "\n"});

    out += ".SH DESCRIPTION\n";
    out +=
        paragraphs(cat({"tess runs the operations of the Tessara window, tessara(1), in a terminal and in ",
                        "scripts: every output text and error text is the one the window shows. Nothing ",
                        "goes over a network."}));
    out += paragraphs(kMainNotes);

    out += ".SH COMMANDS\n";
    // Each command becomes a subsection in table order: its synopsis, summary and details as
    // paragraphs, then one tagged paragraph per option, rendered as in the synopsis.
    for (const CommandSpec& spec : commands) {
        out += cat({".SS ", roff(spec.name), "\n", synopsis_roff(spec), "\n"});
        out += paragraphs(spec.summary);
        if (!spec.details.empty()) out += paragraphs(spec.details);
        for (const OptionSpec& option : spec.options)
            out += cat({".TP\n", option_roff(option), "\n", roff(option.help), "\n"});
    }
    // kHelpOfHelp opens with its usage line, which the synopsis above gives.
    const std::string_view help_of_help = kHelpOfHelp.substr(kHelpOfHelp.find("\n\n") + 2);
    // help is written after the table's commands, with its own synopsis and the rest of
    // kHelpOfHelp.
    out += cat({".SS help\n", bold("tess help"), " [", italic("COMMAND"), "]\n", paragraphs(help_of_help)});

    out += paragraphs(
        "Every command takes --help (or -h), which prints its usage and options and exits 0, as does\n"
        "tess --help; tess --version prints the version.");
    out += ".SH SECRETS\n";
    out += paragraphs(
        "A passphrase, key, secret or password is never an argument, where every user of the machine could "
        "read it. It is read from exactly one of: the first line of the file named by --NAME-file (\"-\" is "
        "standard input), the environment variable named by --NAME-env, or a prompt on the terminal with "
        "echo off. Without a terminal, a missing secret is an error. The file may also be a pipe, as a "
        "process substitution such as --passphrase-file <(pass show mail) gives, which keeps the secret off "
        "the disk as well; what nothing is written into within 10 seconds is an error.");
    out += ".SH EXIT STATUS\n";
    // The status in bold is each paragraph's tag, and its meaning is indented below it.
    for (const ExitStatus& row : kExitStatuses)
        out += cat({".TP\n", bold(row.status), "\n", roff(row.meaning), "\n"});
    out += ".SH EXAMPLES\n";
    for (const Example& example : kExamples)
        out += cat({paragraphs(example.what), ".PP\n.RS 4\n.nf\n", roff(example.commands), "\n.fi\n.RE\n"});
    out += ".SH SEE ALSO\n" + bold("tessara") + "(1)\n";
    return out;
}

// ---------------------------------------------------------------- completions

enum class ValueKind { None, Files, Variables, Choices, Free };

// Flags take no value, choices offer their list and numbers anything; a Text option is judged by
// its value name: "PATH" gives files, "VAR" environment variables, any other name free text.
ValueKind value_kind(const OptionSpec& option) {
    switch (option.kind) {
        case OptionKind::Flag:
            return ValueKind::None;
        case OptionKind::Choice:
            return ValueKind::Choices;
        case OptionKind::Number:
            return ValueKind::Free;
        case OptionKind::Text:
            break;
    }
    if (option.value_name == "PATH") return ValueKind::Files;
    if (option.value_name == "VAR") return ValueKind::Variables;
    return ValueKind::Free;
}

// The separator goes between words, so {"a", "b"} gives "a b" and an empty list gives empty text.
std::string join(const std::vector<std::string_view>& words, std::string_view separator = " ") {
    std::string out;
    for (std::string_view word : words) out += cat({out.empty() ? "" : separator, word});
    return out;
}

// The words a command's operand may be: its choices, or files for a PATH.
ValueKind operand_kind(const CommandSpec& spec) {
    // Listed choices win; otherwise an operand string containing "PATH" completes files, and
    // anything else is free.
    if (!spec.operand_choices.empty()) return ValueKind::Choices;
    if (spec.operands.find("PATH") != std::string_view::npos) return ValueKind::Files;
    return ValueKind::Free;
}

std::vector<std::string_view> top_words(const std::vector<CommandSpec>& commands) {
    std::vector<std::string_view> words;
    for (const CommandSpec& spec : commands) {
        // The first word of each name is kept once, in first-seen order: "jwt decode", "jwt
        // verify", "hmac" give "jwt hmac"; "help" is then added last.
        std::string_view word = spec.name.substr(0, spec.name.find(' '));
        if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    }
    words.push_back("help");
    return words;
}

std::string subcommands_of(const std::vector<CommandSpec>& commands, std::string_view group) {
    std::vector<std::string_view> words;
    for (const CommandSpec* spec : group_members(commands, group))
        words.push_back(spec->name.substr(group.size() + 1));
    return join(words);
}

// What is offered follows zsh's _arguments, so both shells agree: options
// once a dash is typed or when no operand is due, each option once, and an
// option's own values after it.
constexpr std::string_view kBashMain = R"bash(
_tess_reply()
{
    case $1 in
        @files)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        @variables) mapfile -t COMPREPLY < <(compgen -e -- "$cur") ;;
        @free | "") COMPREPLY=() ;;
        *) mapfile -t COMPREPLY < <(compgen -W "$1" -- "$cur") ;;
    esac
}

_tess()
{
    local cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]} command first=2 option="" values
    COMPREPLY=()
    # bash splits "--cipher=chacha" at "=": the word after it is the value.
    if [[ $cur == = ]]; then
        option=${COMP_WORDS[cword - 1]}
        cur=""
    elif ((cword > 2)) && [[ ${COMP_WORDS[cword - 1]} == = ]]; then
        option=${COMP_WORDS[cword - 2]}
    fi
    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            _tess_reply "-h --help --version"
        else
            _tess_reply "$_tess_commands"
        fi
        return 0
    fi
    command=${COMP_WORDS[1]}
    if [[ $command == help ]]; then
        if ((cword == 2)); then
            _tess_reply "$_tess_commands"
        elif ((cword == 3)); then
            _tess_reply "$(_tess_subcommands "${COMP_WORDS[2]}")"
        fi
        return 0
    fi
    values=$(_tess_subcommands "$command")
    if [[ -n $values ]]; then
        if ((cword == 2)); then
            if [[ $cur == -* ]]; then
                _tess_reply "-h --help"
            else
                _tess_reply "$values"
            fi
            return 0
        fi
        command="$command ${COMP_WORDS[2]}"
        first=3
    fi
    if [[ -z $option ]] && ((cword > first)) && [[ ${COMP_WORDS[cword - 1]} == --?* ]] &&
        _tess_value "$command" "${COMP_WORDS[cword - 1]}" >/dev/null; then
        option=${COMP_WORDS[cword - 1]}
    fi
    if [[ -n $option ]]; then
        values=$(_tess_value "$command" "$option") && _tess_reply "$values"
        return 0
    fi
    # The options already given, and whether the operand is (every command
    # takes one at most).
    local i word used=" " operands=0
    for ((i = first; i < cword; i++)); do
        word=${COMP_WORDS[i]}
        if [[ ${COMP_WORDS[i + 1]} == = ]]; then
            used+="$word "
            ((i += 2))
        elif [[ $word == -?* ]]; then
            used+="$word "
            _tess_value "$command" "$word" >/dev/null && ((i++))
        else
            ((operands++))
        fi
    done
    values=$(_tess_operand "$command")
    if [[ $cur != -* && -n $values ]] && ((operands == 0)); then
        _tess_reply "$values"
        return 0
    fi
    values=""
    for word in $(_tess_options "$command"); do
        [[ $used == *" $word "* ]] || values+="$word "
    done
    _tess_reply "$values"
    return 0
}
complete -F _tess tess
)bash";

// The generated file first defines a variable and four functions that answer from the table, each
// a case over command names, then appends kBashMain, whose _tess calls them and whose last line
// registers _tess for tess.
std::string bash_completion(const std::vector<CommandSpec>& commands) {
    std::string out =
        cat({"# bash completion for tess(1).                               -*- shell-script -*-\n"
             "# Generated by tess_docs from tess's command table: edit src/cli, not this file.\n\n"
             "_tess_commands=\"",
             join(top_words(commands)), "\"\n"});

    out += "\n# The second word of a two-word command.\n_tess_subcommands()\n{\n    case $1 in\n";
    for (std::string_view group : group_names(commands))
        out += cat({"        ", group, ") echo \"", subcommands_of(commands, group), "\" ;;\n"});
    out += "    esac\n}\n";

    out += "\n# The options of a command.\n_tess_options()\n{\n    case $1 in\n";
    for (const CommandSpec& spec : commands) {
        std::string line;
        for (const OptionSpec& option : spec.options) line += cat({"--", option.name, " "});
        // Two-word names are quoted in the pattern so "jwt sign" matches $1 as one string; every
        // list ends in "--help -h".
        out += cat({"        \"", spec.name, "\") echo \"", line, "--help -h\" ;;\n"});
    }
    out += "    esac\n}\n";

    out +=
        "\n# The values of an option that takes one: its choices, @files, @variables\n"
        "# (of the environment) or @free; fails for a flag.\n"
        "_tess_value()\n{\n    case \"$1 $2\" in\n";
    for (const CommandSpec& spec : commands) {
        for (const OptionSpec& option : spec.options) {
            const ValueKind kind = value_kind(option);
            // Flags get no pattern, so _tess_value falls to "*) return 1"; kBashMain reads that
            // failure as "takes no value" and does not skip the next word as the option's value.
            if (kind == ValueKind::None) continue;
            // For example "jwt sign --alg" echoes its thirteen algorithm names and "totp --time"
            // echoes "@free", for which _tess_reply offers nothing.
            std::string values = kind == ValueKind::Choices     ? join(option.choices)
                                 : kind == ValueKind::Files     ? "@files"
                                 : kind == ValueKind::Variables ? "@variables"
                                                                : "@free";
            out += cat({"        \"", spec.name, " --", option.name, "\") echo \"", values, "\" ;;\n"});
        }
    }
    out += "        *) return 1 ;;\n    esac\n}\n";

    out +=
        "\n# What a command's operand may be (none: it takes no operand).\n_tess_operand()\n{\n    case $1 "
        "in\n";
    for (const CommandSpec& spec : commands) {
        // A command without operands gets no pattern, so _tess_operand prints nothing and _tess
        // offers options instead.
        if (spec.operands.empty()) continue;
        const ValueKind kind = operand_kind(spec);
        out += cat({"        \"", spec.name, "\") echo \"",
                    kind == ValueKind::Choices ? join(spec.operand_choices)
                    : kind == ValueKind::Files ? "@files"
                                               : "@free",
                    "\" ;;\n"});
    }
    out += "    esac\n}\n";
    out += kBashMain;
    return out;
}

// Text for a single-quoted zsh word: a quote closes, escapes and reopens.
std::string zsh_quoted(std::string_view text) {
    std::string out;
    // Inside single quotes a quote cannot be escaped, so it closes the quoting, adds an escaped
    // quote and reopens: it's becomes it'\''s.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
}

// An explanation inside an _arguments spec's brackets.
std::string zsh_explanation(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Brackets, colons and backslashes are spec syntax inside _arguments, so each gets a
        // backslash before the whole is shell-quoted.
        if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
        out += c;
    }
    return zsh_quoted(out);
}

std::string zsh_option(const OptionSpec& option) {
    const std::string explanation = cat({"[", zsh_explanation(option.help), "]"});
    switch (value_kind(option)) {
        case ValueKind::None:
            // A flag has only its name and its explanation.
            return cat({"'--", option.name, explanation, "'"});
        case ValueKind::Choices:
            // The "=" lets the value follow in the same word after "=" or come as the next word;
            // then come the message and the action, e.g. '--period=[...]:period:(30 60)'.
            return cat(
                {"'--", option.name, "=", explanation, ":", option.name, ":(", join(option.choices), ")'"});
        case ValueKind::Files:
            return cat({"'--", option.name, "=", explanation, ":path:_files'"});
        case ValueKind::Variables:
            // _parameters -g "*export*" offers only exported parameters, the environment variables
            // such an option names.
            return cat({"'--", option.name, "=", explanation, ":variable:_parameters -g \"*export*\"'"});
        case ValueKind::Free:
            break;
    }
    // A free value gets its value name as the message and an empty action, so zsh shows what is
    // due but offers no words.
    return cat({"'--", option.name, "=", explanation, ":", zsh_quoted(option.value_name), ": '"});
}

std::string zsh_arguments(const CommandSpec& spec, std::string_view indent) {
    // -S makes "--" end the options, as _arguments defines it.
    std::string out = cat({indent, "_arguments -S \\\n"});
    for (const OptionSpec& option : spec.options) out += cat({indent, "    ", zsh_option(option), " \\\n"});
    // '(- *)' is the exclusion list: once -h or --help is on the line, no other option and no rest
    // argument is offered.
    out += cat({indent, "    '(- *)'{-h,--help}'[show this help]'"});
    const std::string name = operand_names(spec);
    // An operand written in brackets is optional and takes the "::" form; others are the required
    // first argument "1:".
    const bool optional = spec.operands.starts_with('[');
    switch (operand_kind(spec)) {
        case ValueKind::Choices:
            // Choice operands always use the "1:" form, whatever their brackets.
            out += cat({" \\\n", indent, "    '1:", name, ":(", join(spec.operand_choices), ")'"});
            break;
        case ValueKind::Files:
            out += cat({" \\\n", indent, "    '", optional ? "::" : "1:", name, ":_files'"});
            break;
        default:
            // An operand with no name gets no spec; one with a name and a free value gets a
            // message and no action.
            if (!name.empty()) out += cat({" \\\n", indent, "    '", optional ? "::" : "1:", name, ": '"});
            break;
    }
    // ret stays 1 unless _arguments succeeds, and _tess returns it.
    return cat({out, " && ret=0\n"});
}

// "'name:summary'" lines for _describe; `skip` drops a group's first word.
std::string zsh_describe_list(const std::vector<const CommandSpec*>& specs, std::size_t skip,
                              std::string_view indent) {
    std::string out;
    // Each spec becomes one 'name:summary' line with both parts quoted; a skip of 4 for group
    // "jwt" turns "jwt sign" into "sign".
    for (const CommandSpec* spec : specs)
        out += cat({indent, "'", zsh_quoted(spec->name.substr(skip)), ":", zsh_quoted(spec->summary), "'\n"});
    return out;
}

constexpr std::string_view kHelpSummary =
    "Show the list of commands, or the usage and options of one command.";

std::string zsh_completion(const std::vector<CommandSpec>& commands) {
    const std::vector<std::string_view> groups = group_names(commands);
    auto is_group = [&](std::string_view word) {
        return std::find(groups.begin(), groups.end(), word) != groups.end();
    };

    std::string out =
        "#compdef tess\n"
        "# zsh completion for tess(1).\n"
        "# Generated by tess_docs from tess's command table: edit src/cli, not this file.\n"
        "\n"
        "_tess() {\n"
        "    local curcontext=$curcontext state line ret=1\n"
        "    local -a commands=(\n";
    // The top-level array pairs each first word with a summary for _describe: help's own, a
    // group's list of subcommands, or the command's table summary.
    for (std::string_view word : top_words(commands)) {
        std::string summary;
        if (word == "help") {
            summary = kHelpSummary;
        } else if (is_group(word)) {
            summary = cat({"subcommands: ", subcommands_of(commands, word)});
        } else {
            summary = find_command(commands, word)->summary;
        }
        out += cat({"        '", word, ":", zsh_quoted(summary), "'\n"});
    }
    // -C lets the states update curcontext; the first word goes to state command and every later
    // word to state argument, where "*::" narrows words so $words[1] is the command word and
    // CURRENT counts from it.
    out +=
        "    )\n"
        "    _arguments -C \\\n"
        "        '(- :)'{-h,--help}'[show the list of commands]' \\\n"
        "        '(- :)--version[show the version]' \\\n"
        "        '1:command:->command' \\\n"
        "        '*::argument:->argument' && ret=0\n"
        "    case $state in\n"
        "    command)\n"
        "        _describe -t commands 'tess command' commands && ret=0\n"
        "        ;;\n"
        "    argument)\n"
        "        curcontext=${curcontext%:*:*}:tess-$words[1]:\n"
        "        case $words[1] in\n";
    for (std::string_view word : top_words(commands)) {
        if (word == "help") {
            // For "tess help", the second word is any command and the third, after a group, one of
            // its subcommands offered by _values.
            out +=
                cat({"        help)\n"
                     "            if (( CURRENT == 2 )); then\n"
                     "                _describe -t commands 'tess command' commands && ret=0\n"
                     "            elif (( CURRENT == 3 )); then\n"
                     "                case $words[2] in\n"});
            for (std::string_view group : groups) {
                out += cat({"                ", group, ") _values 'tess ", group, " command' ",
                            subcommands_of(commands, group), " && ret=0 ;;\n"});
            }
            out += "                esac\n            fi\n            ;;\n";
        } else if (is_group(word)) {
            const auto members = group_members(commands, word);
            // In a group, a dash at the second word offers only -h and --help, and a plain second
            // word the described subcommands; past that, words is shifted and CURRENT lowered so
            // the subcommand becomes $words[1] and its _arguments sees its own words from the
            // start.
            out += cat({"        ", word,
                        ")\n"
                        "            if (( CURRENT == 2 )) && [[ $PREFIX == -* ]]; then\n"
                        "                compadd -- -h --help && ret=0\n"
                        "            elif (( CURRENT == 2 )); then\n"
                        "                local -a subcommands=(\n",
                        zsh_describe_list(members, word.size() + 1, "                    "),
                        "                )\n"
                        "                _describe -t commands 'tess ",
                        word,
                        " command' subcommands && ret=0\n"
                        "            else\n"
                        "                shift words\n"
                        "                (( CURRENT-- ))\n"
                        "                case $words[1] in\n"});
            for (const CommandSpec* spec : members) {
                out += cat({"                ", spec->name.substr(word.size() + 1), ")\n",
                            zsh_arguments(*spec, "                    "), "                    ;;\n"});
            }
            out += "                esac\n            fi\n            ;;\n";
        } else {
            // A single-word command gets its _arguments spec directly.
            out += cat({"        ", word, ")\n", zsh_arguments(*find_command(commands, word), "            "),
                        "            ;;\n"});
        }
    }
    out +=
        "        esac\n"
        "        ;;\n"
        "    esac\n"
        "    return ret\n"
        "}\n"
        "\n"
        "_tess \"$@\"\n";
    return out;
}

}  // namespace
}  // namespace tessara::cli

int main(int argc, char** argv) {
    using namespace tessara::cli;
    // The program name is dropped, so args[0] is the format.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const std::vector<CommandSpec> commands = all_commands();
    std::string text;
    // man needs the date and the path, bash and zsh only the path; any other shape prints the
    // usage and exits 2 before anything is opened.
    if (args.size() == 3 && args[0] == "man") {
        text = man_page(commands, args[1]);
    } else if (args.size() == 2 && args[0] == "bash") {
        text = bash_completion(commands);
    } else if (args.size() == 2 && args[0] == "zsh") {
        text = zsh_completion(commands);
    } else {
        std::fputs("usage: tess_docs man DATE OUT | bash OUT | zsh OUT\n", stderr);
        return 2;
    }
    // The path is the last argument in every form, and binary mode writes the text's newlines as
    // they are.
    std::ofstream out(std::string(args.back()), std::ios::binary);
    out << text;
    out.close();
    // The stream is tested after close, so a failure to open, write or flush ends here with status
    // 1.
    if (!out) {
        std::fprintf(stderr, "tess_docs: cannot write %s\n", std::string(args.back()).c_str());
        return 1;
    }
    return 0;
}
