/*
 * Gathers the per-area command lists into one table and derives from it the lookups and help texts
 * tess prints. find_command matches a whole name, while group_members and group_names treat the
 * first word of a two-word name as a group. main_help and group_help both format their command
 * lists through command_list so the summaries line up. The pointers returned by find_command and
 * group_members point into the vector passed in, so that vector must outlive them.
 */
#include "cli/help.h"

#include <algorithm>

#include "cli/commands.h"

namespace tessara::cli {

namespace {

// Each line is two spaces, the head (name plus operands), padding to the widest head plus two
// spaces, then the summary: heads "hex encode TEXT" (15) and "keygen" (6) give width 15, so keygen
// gets 11 spaces. An empty list yields an empty string.
std::string command_list(const std::vector<const CommandSpec*>& specs) {
    std::size_t width = 0;
    auto head = [](const CommandSpec& spec) {
        return spec.operands.empty() ? std::string(spec.name) : cat({spec.name, " ", spec.operands});
    };
    // The width pass must finish before the printing pass; because width is the maximum head size,
    // width - left.size() below cannot underflow.
    for (const CommandSpec* spec : specs) width = std::max(width, head(*spec).size());
    std::string out;
    for (const CommandSpec* spec : specs) {
        std::string left = head(*spec);
        out += cat({"  ", left, std::string(width - left.size() + 2, ' '), spec->summary, "\n"});
    }
    return out;
}

}  // namespace

std::vector<CommandSpec> all_commands() {
    std::vector<CommandSpec> commands = crypto_commands();
    // The append order is the order tess --help lists commands, and the order find_command
    // searches.
    for (CommandSpec& spec : key_commands()) commands.push_back(std::move(spec));
    for (CommandSpec& spec : token_commands()) commands.push_back(std::move(spec));
    for (CommandSpec& spec : password_commands()) commands.push_back(std::move(spec));
    for (CommandSpec& spec : cert_commands()) commands.push_back(std::move(spec));
    for (CommandSpec& spec : file_commands()) commands.push_back(std::move(spec));
    for (CommandSpec& spec : checksum_commands()) commands.push_back(std::move(spec));
    for (CommandSpec& spec : age_commands()) commands.push_back(std::move(spec));
    for (CommandSpec& spec : ssh_commands()) commands.push_back(std::move(spec));
    return commands;
}

// Linear search for an exact full name, so "hex" does not find "hex decode"; the first match wins
// and nullptr means no command has that name.
const CommandSpec* find_command(const std::vector<CommandSpec>& commands, std::string_view name) {
    for (const CommandSpec& spec : commands) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

std::vector<const CommandSpec*> group_members(const std::vector<CommandSpec>& commands,
                                              std::string_view group) {
    std::vector<const CommandSpec*> members;
    for (const CommandSpec& spec : commands) {
        // The character after the prefix must be a space, so "hex" matches "hex decode" but
        // neither "hexdump" nor "hex" itself.
        if (spec.name.size() > group.size() && spec.name.starts_with(group) &&
            spec.name[group.size()] == ' ') {
            members.push_back(&spec);
        }
    }
    return members;
}

std::vector<std::string_view> group_names(const std::vector<CommandSpec>& commands) {
    std::vector<std::string_view> groups;
    for (const CommandSpec& spec : commands) {
        const auto space = spec.name.find(' ');
        if (space == std::string_view::npos) continue;
        const std::string_view group = spec.name.substr(0, space);
        // Duplicates are dropped while keeping the first appearance, so groups come out in table
        // order.
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
    }
    return groups;
}

std::string main_help(const std::vector<CommandSpec>& commands) {
    std::vector<const CommandSpec*> all;
    // Pointers to every command let command_list serve both the full list here and a group's
    // subset.
    for (const CommandSpec& spec : commands) all.push_back(&spec);
    return cat({"Usage: ", kMainUsage, "\n\n", kMainSummary, "\n\nCommands:\n", command_list(all), "\n",
                kMainNotes,
                "\n"
                "\n"
                "  tess --help, tess help [COMMAND]  this help, or a command's\n"
                "  tess --version                    the version\n"
                "\n"
                "Run 'tess COMMAND --help' for the options of a command.\n"});
}

std::string group_help(std::string_view group, const std::vector<const CommandSpec*>& members) {
    std::string out = "Usage:";
    for (std::size_t i = 0; i < members.size(); ++i) {
        // "Usage: " is seven characters, so later synopses indented by seven spaces line up under
        // the first.
        out += cat({i == 0 ? " " : "       ", synopsis(*members[i]), "\n"});
    }
    return cat({out, "\nCommands:\n", command_list(members), "\nRun 'tess ", group,
                " SUBCOMMAND --help' for details.\n"});
}

}  // namespace tessara::cli
