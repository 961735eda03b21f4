// tess's arguments come from anyone's shell: for every command, the parser must
// answer with parsed arguments or a usage error, and what it accepts must hold
// together (choices from the list, numbers that are numbers, operands within
// the command's count). The input is NUL-separated words; the first byte picks
// the command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"

namespace {

const std::vector<tessara::cli::CommandSpec>& commands() {
    static const std::vector<tessara::cli::CommandSpec> all = [] {
        std::vector<tessara::cli::CommandSpec> out;
        for (auto part :
             {tessara::cli::crypto_commands, tessara::cli::key_commands, tessara::cli::token_commands,
              tessara::cli::password_commands, tessara::cli::file_commands}) {
            for (auto& spec : part()) out.push_back(std::move(spec));
        }
        return out;
    }();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& all = commands();
    const auto& spec = all[data[0] % all.size()];
    std::vector<std::string_view> argv;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        argv.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    auto parsed = tessara::cli::parse_args(spec, argv);
    if (!parsed) {
        if (parsed.error().empty()) std::abort();
        return 0;
    }
    const auto& args = parsed.value();
    if (args.help_requested()) return 0;
    if (args.operands().size() > spec.max_operands) std::abort();
    for (const auto& option : spec.options) {
        if (option.kind == tessara::cli::OptionKind::Choice) {
            const std::string_view chosen = args.choice(option.name);
            bool listed = false;
            for (std::string_view c : option.choices) listed = listed || c == chosen;
            if (!listed) std::abort();
        } else if (option.kind == tessara::cli::OptionKind::Number && args.has(option.name)) {
            if (!args.number(option.name)) std::abort();
        }
    }
    return 0;
}
