// The command list and the help texts built from it. tess prints them; the
// manual page and the shell completions are generated from the same table,
// so the three cannot drift apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"

namespace tessara::cli {

inline constexpr std::string_view kMainUsage = "tess COMMAND [ARGS] [OPTIONS]";
inline constexpr std::string_view kMainSummary =
    "Everyday cryptography, offline: the operations of the Tessara window.";
// The paragraphs of tess --help after the command list.
inline constexpr std::string_view kMainNotes =
    "Text inputs are the argument, or standard input when it is \"-\" or absent.\n"
    "Secrets are never arguments: --NAME-file PATH (first line), --NAME-env VAR, or a\n"
    "prompt on the terminal.\n"
    "Exit status: 0 success, 1 a negative verdict (INVALID, a refused JWT signature), 2 any\n"
    "other failure.";
inline constexpr std::string_view kHelpOfHelp =
    "Usage: tess help [COMMAND]\n"
    "\n"
    "Show the list of commands, or the usage and options of one command (the same as\n"
    "tess COMMAND --help). COMMAND may be a group such as 'hex', or one of its commands\n"
    "such as 'hex decode'.\n";

// Every command, in the order tess --help lists them.
std::vector<CommandSpec> all_commands();

const CommandSpec* find_command(const std::vector<CommandSpec>& commands, std::string_view name);

// The commands of a group: "hex encode" and "hex decode" for "hex".
std::vector<const CommandSpec*> group_members(const std::vector<CommandSpec>& commands,
                                              std::string_view group);

// "hex", "jwt", "password": the first words of two-word commands, in order.
std::vector<std::string_view> group_names(const std::vector<CommandSpec>& commands);

std::string main_help(const std::vector<CommandSpec>& commands);
std::string group_help(std::string_view group, const std::vector<const CommandSpec*>& members);

}  // namespace tessara::cli
