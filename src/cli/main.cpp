// tess: the engine's operations in a terminal and in scripts.
#include <unistd.h>

#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secure.h"
#include "cli/args.h"
#include "cli/help.h"
#include "cli/io.h"

namespace tessara::cli {

namespace {

// Success is 0; these match the exit statuses tess --help documents.
constexpr int kExitNegative = 1;
constexpr int kExitFailure = 2;

// Every usage error points back to the main usage and exits with the failure status.
int usage_failure(std::string_view message) {
    print_error(cat({message, ". Usage: ", kMainUsage, " (see tess --help)"}));
    return kExitFailure;
}

// A failed write to standard output, such as a closed pipe, still turns into the failure status
// instead of a silent success.
int print_help(std::string_view text) {
    if (auto written = write_all(STDOUT_FILENO, text); !written) {
        print_error(cat({"Write standard output: ", written.error()}));
        return kExitFailure;
    }
    return 0;
}

int run_command(const CommandSpec& spec, std::span<const std::string_view> rest) {
    // A parse error exits before the command's run is called.
    auto args = parse_args(spec, rest);
    if (!args) {
        print_error(args.error());
        return kExitFailure;
    }
    // --help among a command's arguments takes precedence over running it.
    if (args.value().help_requested()) return print_help(help_text(spec));

    auto result = spec.run(args.value());
    if (!result) {
        print_error(result.error());
        // A refused JWT signature is a negative verdict, like INVALID.
        return result.refused() ? kExitNegative : kExitFailure;
    }
    // Keys and plaintexts pass through here: written where they are, the line
    // feed after them, so no copy is made.
    const Output& output = result.value();
    auto written = write_all(STDOUT_FILENO, output.bytes);
    // A line feed is added only to non-raw output that lacks one, so empty non-raw output prints a
    // single "\n".
    if (written && !output.raw && !output.bytes.view().ends_with('\n'))
        written = write_all(STDOUT_FILENO, "\n");
    if (!written) {
        print_error(cat({"Write standard output: ", written.error()}));
        return kExitFailure;
    }
    // The command sets the status itself, which is how a verdict such as INVALID exits 1 without
    // an error message.
    return output.exit_code;
}

// "help", "help keygen", "help hex decode", "help help".
int run_help(const std::vector<CommandSpec>& commands, std::span<const std::string_view> topic) {
    if (topic.empty()) return print_help(main_help(commands));
    if (topic.size() == 1 && topic[0] == "help") return print_help(kHelpOfHelp);
    std::string name(topic[0]);
    // The topic words are joined with spaces, so "help hex decode" looks up "hex decode"; a name
    // that is neither a command nor a group falls through to the unknown-command error.
    for (std::size_t i = 1; i < topic.size(); ++i) name += cat({" ", topic[i]});
    if (const CommandSpec* spec = find_command(commands, name)) return print_help(help_text(*spec));
    // A name that is not a command but prefixes commands is shown as a group.
    if (auto members = group_members(commands, name); !members.empty()) {
        return print_help(group_help(name, members));
    }
    return usage_failure(cat({"unknown command '", name, "'"}));
}

int run(std::span<const std::string_view> argv) {
    const std::vector<CommandSpec> commands = all_commands();
    if (argv.empty()) return usage_failure("missing command");

    std::string_view first = argv[0];
    // --help and -h are recognised here only as the first argument; after a command name they are
    // left to that command's parser.
    if (first == "--help" || first == "-h") return print_help(main_help(commands));
    if (first == "help") return run_help(commands, argv.subspan(1));
    if (first == "--version") {
        if (argv.size() > 1) return usage_failure(cat({"unexpected argument '", argv[1], "'"}));
        return print_help("tess " TESSARA_VERSION "\n");
    }
    // Any other leading dash is rejected, because options belong after a command.
    if (first.starts_with("-")) return usage_failure(cat({"unknown option '", first, "'"}));

    // The two-word name is tried first, so "hex decode" consumes both words and passes the rest
    // on; only then is the first word tried alone.
    if (argv.size() >= 2) {
        std::string two_words = cat({first, " ", argv[1]});
        if (const CommandSpec* spec = find_command(commands, two_words))
            return run_command(*spec, argv.subspan(2));
    }
    if (const CommandSpec* spec = find_command(commands, first)) return run_command(*spec, argv.subspan(1));

    // Neither a command nor a group prefix: the word is unknown.
    auto members = group_members(commands, first);
    if (members.empty()) return usage_failure(cat({"unknown command '", first, "'"}));
    if (argv.size() >= 2 && (argv[1] == "--help" || argv[1] == "-h")) {
        return print_help(group_help(first, members));
    }
    std::string choices;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Subcommands are joined as "a, b or c", with the group word and its space stripped:
        // members "hex encode" and "hex decode" give "encode or decode".
        if (i > 0) choices += i + 1 == members.size() ? " or " : ", ";
        choices += members[i]->name.substr(first.size() + 1);
    }
    std::string message = argv.size() >= 2 ? cat({"unknown ", first, " command '", argv[1], "'"})
                                           : cat({"missing ", first, " command"});
    print_error(cat({message, " (expected ", choices, "). Usage: tess ", first, " SUBCOMMAND"}));
    return kExitFailure;
}

}  // namespace

}  // namespace tessara::cli

int main(int argc, char** argv) {
    // The secure heap is set up before any argument or secret is allocated.
    tessara::init_secure_heap();
    try {
        // argv[0], the program name, is skipped; the views borrow argv's strings for the whole
        // run.
        std::vector<std::string_view> args(argv + 1, argv + argc);
        return tessara::cli::run(args);
    } catch (const std::bad_alloc&) {
        tessara::cli::print_error("Out of memory");
    } catch (const std::exception& e) {
        // Only resource exhaustion gets here; it is still a failure, not a crash.
        tessara::cli::print_error(e.what());
    }
    // Reached only after a caught exception; 2 is the same failure status as kExitFailure.
    return 2;
}
