// fingerprint, wipe.
#include <unistd.h>

#include <optional>
#include <string>

#include "actions/fingerprint.h"
#include "actions/wipe.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/io.h"
#include "cli/progress_line.h"

namespace tessara::cli {

namespace {

// Unlike the window, a path is never taken for text: what is not a readable
// regular file (or a pipe named by path) is an error naming it.
CommandResult run_fingerprint(const Args& args) {
    // Empty when --algo is absent, which leaves the choice of algorithm to --expect or the
    // default.
    const std::optional<DigestAlgo> chosen =
        args.has("algo") ? digest_named(args.choice("algo")) : std::optional<DigestAlgo>();
    // An absent --expect becomes an empty view, so args.text("expect") is tested separately
    // wherever "given but empty" matters.
    const std::string_view expected = args.text("expect").value_or(std::string_view());
    if (args.text("text") && args.operand(0)) return usage_error(args.command(), "give a PATH or --text, not both");
    // A value that cannot be read at all is refused before anything is read;
    // a pasted list is looked up per file.
    if (args.text("expect") && expected.find('\n') == std::string_view::npos) {
        // A single value is parsed here so an unreadable one exits 2 before any hashing. A
        // multi-line pasted list is matched per file inside fingerprint.
        if (auto parsed = parse_expected(expected); !parsed) return parsed.failure();
    }
    std::vector<FingerprintSource> sources;
    std::vector<std::string> names;
    if (auto text = args.text("text")) {
        sources.push_back(FingerprintSource::bytes(*text));
    } else if (args.operands().size() <= 1) {
        auto source = plan_text_input(args, 0);
        if (!source) return source.failure();
        if (source.value().from_stdin) {
            sources.push_back(FingerprintSource::stream(STDIN_FILENO));
        } else {
            sources.push_back(FingerprintSource::file(*source.value().operand));
        }
    } else {
        // With several operands, each is a file and "-" is refused. names is filled only here, in
        // step with sources, and is read only when several is true.
        for (const auto& operand : args.operands()) {
            if (operand == "-") return usage_error(args.command(), "standard input (\"-\") is for one input only");
            sources.push_back(FingerprintSource::file(std::string(operand)));
            names.push_back(std::string(operand));
        }
    }
    const bool several = sources.size() > 1;
    std::string out;
    int exit_code = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        auto report = fingerprint(sources[i], chosen, expected);
        if (!report) {
            // A single input's failure is returned as is. With several inputs, the error is
            // printed, the status becomes 2 and the rest are still hashed.
            if (!several) return report.failure();
            print_error(report.error());
            exit_code = 2;
            continue;
        }
        const FingerprintReport& r = report.value();
        // A mismatch raises the status to 1 only from 0, so an earlier 2 stays. A later unreadable
        // file still sets 2.
        if (r.compared() && !r.matches() && exit_code == 0) exit_code = 1;
        // One input prints the full fingerprint report. Several inputs print "name: verdict" when
        // compared, else "digest  name" in the checksum-list layout.
        if (!several) {
            out += fingerprint_output(r).text.view();
            out += "\n";
        } else if (r.compared()) {
            out += cat({visible_controls(names[i]), ": ", verdict_line(r), "\n"});
        } else {
            out += cat({digest_fingerprint(r.algo, r.digest), "  ", visible_controls(names[i]), "\n"});
        }
    }
    return Output{.bytes = SecretString(out), .exit_code = exit_code};
}

CommandResult run_wipe(const Args& args) {
    // Refused before the file is touched. The operand exists because the spec requires exactly
    // one.
    if (!args.has("yes")) return fail("Confirmation required: pass --yes");
    // Unlike the hashing commands, this uses the plain callback and no start threshold.
    ProgressLine progress("Wiping");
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
             "A pasted list (\"$(cat SHA256SUMS)\") gives the line naming each file. Its algorithm\n"
             "is the one it names, else --algo, whose length it must have, else the usual one for its\n"
             "length (64 hex digits SHA-256, 128 SHA-512). Exit status 0 on a match, 1 on a\n"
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
