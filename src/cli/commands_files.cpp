// fingerprint, wipe.
#include <unistd.h>

#include <optional>
#include <string>

#include "actions/checksum.h"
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

// The digest of one input: the text, standard input, or a file (a pipe named
// by path is read like standard input).
Result<std::vector<std::uint8_t>> digest_source(const Args& args, const TextSource& source, DigestAlgo algo) {
    if (auto text = args.text("text")) return digest_of(algo, as_bytes(*text));
    if (source.from_stdin) return digest_stream(STDIN_FILENO, algo);
    return digest_file(*source.operand, algo, {}, Readable::FileOrPipe);
}

// Unlike the window, a path is never taken for text: what is not a readable
// regular file is an error naming it.
CommandResult run_fingerprint(const Args& args) {
    const DigestAlgo algo = *digest_named(args.choice("algo"));
    std::optional<ExpectedDigest> expected;
    if (auto text = args.text("expect")) {
        auto parsed = parse_expected(*text);
        if (!parsed) return parsed.failure();
        expected = std::move(parsed.value());
    }
    if (args.text("text") && args.operand(0)) return usage_error(args.command(), "give a PATH or --text, not both");
    // The SHA-256 fingerprint of one input keeps its own texts.
    if (!expected && algo == DigestAlgo::Sha256 && args.operands().size() <= 1) {
        if (auto text = args.text("text")) return as_output(fingerprint_text(as_bytes(*text)));
        auto source = plan_text_input(args, 0);
        if (!source) return source.failure();
        if (source.value().from_stdin) return as_output(fingerprint_stream(STDIN_FILENO));
        return as_output(fingerprint_file(*source.value().operand, Readable::FileOrPipe));
    }
    auto check_algo = expected ? expected_algorithm(*expected, algo) : Result<DigestAlgo>(algo);
    if (!check_algo) return check_algo.failure();
    std::vector<TextSource> sources;
    if (args.text("text") || args.operands().size() <= 1) {
        auto source = args.text("text") ? Result<TextSource>(TextSource{}) : plan_text_input(args, 0);
        if (!source) return source.failure();
        sources.push_back(source.value());
    } else {
        for (const auto& operand : args.operands()) {
            if (operand == "-") return usage_error(args.command(), "standard input (\"-\") is for one input only");
            sources.push_back(TextSource{.operand = operand});
        }
    }
    const bool several = sources.size() > 1;
    std::string out;
    int exit_code = 0;
    for (const auto& source : sources) {
        auto digest = digest_source(args, source, check_algo.value());
        if (!digest) {
            if (!several) return digest.failure();
            print_error(digest.error());
            exit_code = 2;
            continue;
        }
        if (!expected) {
            out += digest_fingerprint(check_algo.value(), digest.value());
            out += several ? cat({"  ", *source.operand, "\n"}) : "\n";
            continue;
        }
        ActionOutput compared = comparison_output(check_algo.value(), digest.value(), expected->digest);
        if (compared.verdict == Verdict::Negative && exit_code == 0) exit_code = 1;
        if (several) {
            const std::string_view text = compared.text.view();
            const std::string_view verdict = text.substr(text.find('\n') + 1);
            out += cat({*source.operand, ": ", verdict.substr(0, verdict.find('\n')), "\n"});
        } else {
            out += compared.text.view();
        }
    }
    return Output{.bytes = SecretString(out), .exit_code = exit_code};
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
         .operands = "[PATH...]",
         .summary = "SHA-256 (or --algo) of files, of standard input (PATH \"-\"), or of a text (--text).",
         .details =
             "The digest is printed as \"SHA-256: \" and 32 hex pairs joined by \":\" (other algorithms\n"
             "the same way under their names); several files give one line each, the name after it.\n"
             "Files are read in chunks, whatever their size. SHA-1 and MD5 are legacy: for comparing\n"
             "only. --expect compares with a published value: hex (any case, colons or spaces),\n"
             "Base64, an SRI string (sha384-...) or a checksum line (\"HASH  name\", \"SHA256 (name) = HASH\").\n"
             "Its algorithm is the one it names, else --algo when the length fits, else the usual one\n"
             "for its length (64 hex digits SHA-256, 128 SHA-512). Exit status 0 on a match, 1 on a\n"
             "mismatch, 2 when the value cannot be read.",
         .options = {text_option("text", "TEXT", "hash this text, exactly, instead of a file"),
                     digest_choice(),
                     text_option("expect", "DIGEST",
                                 "compare with this published value: MATCH (0) or MISMATCH (1)")},
         .max_operands = 4096,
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
