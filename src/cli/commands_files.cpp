// fingerprint, wipe.
#include <unistd.h>

#include <optional>
#include <string>

#include "actions/fingerprint.h"
#include "actions/wipe.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/io.h"

namespace tessara::cli {

namespace {

CommandResult as_output(Result<std::string> fingerprint) {
    if (!fingerprint) return fingerprint.failure();
    return Output{.bytes = SecretString(fingerprint.value())};
}

// Unlike the window, a path is never taken for text: what is not a readable
// regular file is an error naming it.
CommandResult run_fingerprint(const Args& args) {
    if (auto text = args.text("text")) {
        if (args.operand(0)) return usage_error(args.command(), "give a PATH or --text, not both");
        return as_output(fingerprint_text(as_bytes(*text)));
    }
    auto source = plan_text_input(args, 0);
    if (!source) return source.failure();
    if (source.value().from_stdin) return as_output(fingerprint_stream(STDIN_FILENO));
    // A pipe (/dev/stdin, a process substitution) is read like standard input.
    return as_output(fingerprint_file(*source.value().operand, Readable::FileOrPipe));
}

// A line on the terminal that says how far a long wipe has got.
class WipeProgressLine {
public:
    WipeProgressLine() : shown_(is_terminal(STDERR_FILENO)) {}
    ~WipeProgressLine() {
        if (started_) (void)write_all(STDERR_FILENO, "\r\033[K");
    }
    WipeProgress callback() {
        if (!shown_) return {};
        return [this](std::uint64_t done, std::uint64_t total) {
            const unsigned percent = unsigned(done * 100 / (total ? total : 1));
            if (percent == last_) return true;
            last_ = percent;
            started_ = true;
            (void)write_all(STDERR_FILENO, cat({"\rWiping... ", std::to_string(percent), "%"}));
            return true;
        };
    }

private:
    bool shown_;
    bool started_ = false;
    unsigned last_ = 101;
};

CommandResult run_wipe(const Args& args) {
    if (!args.has("yes")) return fail("Confirmation required: pass --yes");
    WipeProgressLine progress;
    return print_action(wipe_file_text(std::string(*args.operand(0)), progress.callback()));
}

}  // namespace

std::vector<CommandSpec> file_commands() {
    return {
        {.name = "fingerprint",
         .operands = "[PATH]",
         .summary = "SHA-256 of a file, of standard input (PATH \"-\"), or of a text (--text).",
         .details =
             "The digest is printed as \"SHA-256: \" and 32 hex pairs joined by \":\". Files are read\n"
             "in chunks, whatever their size.",
         .options = {{.name = "text",
                      .kind = OptionKind::Text,
                      .value_name = "TEXT",
                      .help = "hash this text, exactly, instead of a file"}},
         .max_operands = 1,
         .run = run_fingerprint},
        {.name = "wipe",
         .operands = "PATH",
         .summary = "Overwrite a file three times (zeros, ones, random), sync it, truncate and delete it.",
         .details = "This cannot be undone: --yes is required.",
         .options = {{.name = "yes", .help = "confirm that the file is to be destroyed"}},
         .min_operands = 1,
         .max_operands = 1,
         .run = run_wipe},
    };
}

}  // namespace tessara::cli
