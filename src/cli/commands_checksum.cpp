// checksum: checksum lists verified (-c) and made, as the coreutils' sha256sum
// family does, for every digest the Fingerprint tool offers.
#include <unistd.h>

#include <string>

#include "actions/checksum.h"
#include "base/sizes.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/io.h"
#include "cli/progress_line.h"

namespace tessara::cli {

namespace {

// Below this, a run is over before a progress line could say anything.
constexpr std::uint64_t kProgressFrom = 64 * kMiB;

// With no --algo this returns nullopt, so the list's name, a BSD tag or the digest length decides
// instead. The accepted names are those listed by digest_choice.
std::optional<DigestAlgo> given_algo(const Args& args) {
    if (!args.has("algo")) return std::nullopt;
    return digest_named(args.choice("algo"));
}

// How sha256sum names a list in its messages.
std::string list_label(const std::string& list) { return list == "-" ? "standard input" : visible_controls(list); }

// Output and exit status as sha256sum -c gives them: "name: OK", "name: FAILED",
// "name: FAILED open or read" with the reason on standard error.
CommandResult check_lists(const Args& args) {
    // --status implies quiet, and also suppresses the verdict lines and reasons below. Names are
    // made visible only when standard output is a terminal.
    const SumsCheckOptions options{.quiet = args.has("quiet") || args.has("status"),
                                   .ignore_missing = args.has("ignore-missing"),
                                   .strict = args.has("strict"),
                                   .visible_names = is_terminal(STDOUT_FILENO)};
    const bool status_only = args.has("status");
    std::vector<std::string> lists(args.operands().begin(), args.operands().end());
    // With no list given, standard input is used, unless it is a terminal, where the command would
    // just wait for typing.
    if (lists.empty()) {
        if (is_terminal(STDIN_FILENO)) return usage_error(args.command(), "give a list, or one on standard input");
        lists.push_back("-");
    }
    std::string out;
    int exit_code = 0;
    for (const auto& list : lists) {
        // A fresh progress line for each list. It appears only for runs past kProgressFrom (64
        // MiB).
        ProgressLine progress("Checking", kProgressFrom);
        auto report = list == "-" ? verify_list_stream(STDIN_FILENO, given_algo(args), progress.batch_callback())
                                  : verify_list(list, given_algo(args), progress.batch_callback());
        // With a single list, its failure is the command's result. With several lists, the error
        // is printed, the status becomes 2 and the remaining lists are still checked.
        if (!report) {
            if (lists.size() == 1) return report.failure();
            print_error(report.error());
            exit_code = 2;
            continue;
        }
        const SumsReport& r = report.value();
        if (!status_only) out += sums_verdict_lines(r, options);
        // A reason goes to standard error for unreadable files, and for missing ones unless
        // --ignore-missing is set. --status silences both.
        for (const auto& result : r.results) {
            const bool said = result.verdict == SumsVerdict::Unreadable ||
                              (result.verdict == SumsVerdict::Missing && !options.ignore_missing);
            if (said && !status_only) print_error(visible_controls(result.reason));
        }
        // Each malformed line is named with its line number, in the "list: N: improperly formatted
        // checksum line" form.
        if (args.has("warn")) {
            for (std::size_t line : r.bad_lines)
                print_error(cat({list_label(list), ": ", std::to_string(line), ": improperly formatted checksum line"}));
        }
        const bool passed = sums_passed(r, options);
        // A list with no usable line is always reported, even under --status. Otherwise the
        // summary is printed on a failure, on malformed lines, or when the algorithm was inferred
        // from the digest length.
        if (r.results.empty()) {
            print_error(cat({"'", list_label(list), "': no properly formatted checksum lines found"}));
        } else if (!status_only && (!passed || !r.bad_lines.empty() || r.told_by_length)) {
            print_error(r.summary());
        }
        // Under --ignore-missing, a list whose every entry is missing gets its own message. For
        // example, 3 lines all Missing gives an Ok count of 0 and a Missing count of 3, equal to
        // the 3 results.
        if (options.ignore_missing && !r.results.empty() && !passed && r.count(SumsVerdict::Ok) == 0 &&
            r.count(SumsVerdict::Missing) == r.results.size()) {
            print_error(cat({list_label(list), ": no file was verified"}));
        }
        // The status is raised to 1 only from 0. A status of 2 from an unreadable list is never
        // lowered, and a later 2 overwrites a 1.
        if (!passed && exit_code == 0) exit_code = 1;
    }
    // Verdict lines are collected across all lists and written once at the end, after the messages
    // on standard error.
    return Output{.bytes = SecretString(out), .raw = true, .exit_code = exit_code};
}

// A list of the files, in argument order, that sha256sum -c reads; a file
// that cannot be read is said on standard error, the others are listed, and
// the status is 2 at the end. No file: standard input, listed as "-".
CommandResult make_list(const Args& args) {
    const DigestAlgo algo = *digest_named(args.choice("algo"));
    const MakeListOptions options{.tag = args.has("tag"), .zero = args.has("zero")};
    // No files means hashing standard input, listed under the name "-". A terminal on standard
    // input is refused instead of waiting for input.
    if (args.operands().empty()) {
        if (is_terminal(STDIN_FILENO)) return usage_error(args.command(), "give the files, or data on standard input");
        auto digest = digest_stream(STDIN_FILENO, algo);
        if (!digest) return digest.failure();
        const std::string line = options.tag ? sums_tag_line(algo, digest.value(), "-") : sums_line(digest.value(), "-");
        // -z ends the single line with NUL instead of a newline.
        return Output{.bytes = SecretString(line + (options.zero ? '\0' : '\n')), .raw = true};
    }
    const std::vector<std::string> names(args.operands().begin(), args.operands().end());
    ProgressLine progress("Hashing", kProgressFrom);
    // The call is qualified so the library's make_list runs, not this function of the same name.
    auto made = tessara::make_list(names, algo, options, {}, progress.batch_callback());
    if (!made) return made.failure();
    // Unreadable files are reported on standard error. The list of the others is still written,
    // and the exit status is 2.
    for (const auto& u : made.value().unreadable) print_error(visible_controls(u.reason));
    return Output{.bytes = SecretString(made.value().text),
                  .raw = true,
                  .exit_code = made.value().unreadable.empty() ? 0 : 2};
}

CommandResult run_checksum(const Args& args) {
    // --check and making a list take disjoint options, and each side refuses the other's options
    // before any file is read.
    if (args.has("check")) {
        if (args.has("tag") || args.has("zero"))
            return usage_error(args.command(), "--tag and --zero are for making a list, not for --check");
        return check_lists(args);
    }
    for (const char* option : {"quiet", "ignore-missing", "status", "strict", "warn"}) {
        if (args.has(option))
            return usage_error(args.command(), "--quiet, --ignore-missing, --status, --strict and --warn go with --check");
    }
    return make_list(args);
}

}  // namespace

// The --algo choice shared by checksum and fingerprint.
OptionSpec digest_choice() {
    return algo_choice({"sha256", "sha384", "sha512", "sha3-256", "sha3-512", "blake2b", "sha1", "md5"},
                       "the digest (blake2b is BLAKE2b-512; sha1 and md5 are legacy, for comparing only)");
}

std::vector<CommandSpec> checksum_commands() {
    return {
        {.name = "checksum",
         .operands = "[FILE...]",
         .summary = "Checksum lists: verify one (-c SUMS) or write one for the files, as sha256sum does.",
         .details =
             "Without --check, prints \"HASH  name\" for each FILE, a list sha256sum -c (and the\n"
             "others) accept. With --check (-c), each FILE is a list in GNU (\"HASH  name\") or BSD\n"
             "(\"SHA256 (name) = HASH\") form; every file it names is checked relative to the list's\n"
             "folder and reported as \"name: OK\", \"name: FAILED\" or \"name: FAILED open or read\".\n"
             "Names outside the list's folder (\"../\", absolute, or a link that leads out) are\n"
             "reported, not read. The list's name (SHA256SUMS, *.sha512, B2SUMS, *.b2...), else\n"
             "--algo, fixes the algorithm: a digest of another length, or a BSD tag naming another\n"
             "algorithm, is an improperly formatted line. With neither, the BSD tag decides, else the\n"
             "digest's length (64 hex digits SHA-256, 128 SHA-512), and the summary on standard error\n"
             "says which was taken. In B2SUMS the digit count is the BLAKE2b length (b2sum -l).\n"
             "A list \"-\" (or none) is read from standard input. --tag writes BSD lines, -z\n"
             "NUL-ended ones, as sha256sum does. Files are hashed several at once. Exit status 1\n"
             "when anything failed, when the list has no properly formatted line, and with --strict\n"
             "when a line is not understood; 2 when a list or a file to list cannot be read.",
         .options = {{.name = "check", .help = "verify the lists given (also -c)", .short_name = 'c'},
                     digest_choice(),
                     {.name = "quiet", .help = "with --check: print nothing for files that are OK"},
                     {.name = "ignore-missing", .help = "with --check: say nothing of files that are not there"},
                     {.name = "status", .help = "with --check: print nothing; the exit status tells"},
                     {.name = "strict", .help = "with --check: fail when a line is not understood"},
                     {.name = "warn", .help = "with --check: name each line not understood", .short_name = 'w'},
                     {.name = "tag", .help = "write BSD lines: SHA256 (name) = HASH"},
                     {.name = "zero", .help = "end each line with NUL, names unescaped", .short_name = 'z'}},
         .min_operands = 0,
         .max_operands = 1000000,
         .run = run_checksum},
    };
}

}  // namespace tessara::cli
