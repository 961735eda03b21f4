// checksum: checksum lists verified (-c) and made, as the coreutils' sha256sum
// family does, for every digest the Fingerprint tool offers.
#include <unistd.h>

#include <mutex>
#include <string>

#include "actions/checksum.h"
#include "base/sizes.h"
#include "cli/commands.h"
#include "cli/io.h"

namespace tessara::cli {

namespace {

// Below this, a run is over before a progress line could say anything.
constexpr std::uint64_t kProgressFrom = 64 * kMiB;

// How far a long run has got, on standard error when it is a terminal.
class BatchProgressLine {
public:
    explicit BatchProgressLine(const char* verb) : verb_(verb), shown_(is_terminal(STDERR_FILENO)) {}
    ~BatchProgressLine() {
        if (started_) (void)write_all(STDERR_FILENO, "\r\033[K");
    }
    BatchProgress callback() {
        if (!shown_) return {};
        return [this](const BatchProgressFigures& f) {
            if (f.bytes_total < kProgressFrom) return true;
            const unsigned percent = unsigned(f.bytes_done * 100 / f.bytes_total);
            if (percent == last_ && f.files_done == last_files_) return true;
            last_ = percent;
            last_files_ = f.files_done;
            started_ = true;
            (void)write_all(STDERR_FILENO, cat({"\r", verb_, "... ", std::to_string(percent), "% (",
                                                std::to_string(f.files_done), " of ", std::to_string(f.files_total),
                                                " files)"}));
            return true;
        };
    }

private:
    const char* verb_;
    bool shown_;
    bool started_ = false;
    unsigned last_ = 101;
    std::size_t last_files_ = 0;
};

std::optional<DigestAlgo> given_algo(const Args& args) {
    if (!args.has("algo")) return std::nullopt;
    return digest_named(args.choice("algo"));
}

// Output and exit status as sha256sum -c gives them: "name: OK", "name: FAILED",
// "name: FAILED open or read" with the reason on standard error.
CommandResult check_lists(const Args& args) {
    const bool quiet = args.has("quiet"), ignore_missing = args.has("ignore-missing");
    std::string out;
    int exit_code = 0;
    for (const auto& list : args.operands()) {
        BatchProgressLine progress("Checking");
        auto report = verify_sums_file(list, given_algo(args), progress.callback());
        if (!report) {
            if (args.operands().size() == 1) return report.failure();
            print_error(report.error());
            exit_code = 2;
            continue;
        }
        std::size_t verified = 0;
        bool all_ok = true;
        for (const auto& r : report.value().results) {
            const std::string& name = r.entry.listed;
            switch (r.verdict) {
                case SumsVerdict::Ok:
                    ++verified;
                    if (!quiet) out += cat({name, ": OK\n"});
                    break;
                case SumsVerdict::Failed:
                    ++verified;
                    all_ok = false;
                    out += cat({name, ": FAILED\n"});
                    break;
                case SumsVerdict::Missing:
                    if (ignore_missing) break;
                    [[fallthrough]];
                case SumsVerdict::Unreadable:
                    all_ok = false;
                    print_error(r.reason);
                    out += cat({name, ": FAILED open or read\n"});
                    break;
                case SumsVerdict::Outside:
                    all_ok = false;
                    out += cat({name, ": FAILED outside the list's folder (not read)\n"});
                    break;
            }
        }
        if (!all_ok || report.value().bad_lines) print_error(report.value().summary());
        if (ignore_missing && verified == 0) {
            print_error(cat({list, ": no file was verified"}));
            all_ok = false;
        }
        if (!all_ok && exit_code == 0) exit_code = 1;
    }
    return Output{.bytes = SecretString(out), .raw = true, .exit_code = exit_code};
}

// A GNU-form list of the files, in argument order, that sha256sum -c reads.
CommandResult make_list(const Args& args) {
    const DigestAlgo algo = *digest_named(args.choice("algo"));
    std::vector<HashTask> tasks;
    for (const auto& operand : args.operands()) tasks.push_back(HashTask{operand, algo});
    BatchProgressLine progress("Hashing");
    auto digests = hash_files(tasks, progress.callback());
    std::string out;
    int exit_code = 0;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (!digests[i]) {
            print_error(digests[i].error());
            exit_code = 2;
            continue;
        }
        out += sums_line(digests[i].value(), tasks[i].path) + "\n";
    }
    return Output{.bytes = SecretString(out), .raw = true, .exit_code = exit_code};
}

CommandResult run_checksum(const Args& args) {
    if (args.has("check")) return check_lists(args);
    if (args.has("quiet") || args.has("ignore-missing"))
        return usage_error(args.command(), "--quiet and --ignore-missing go with --check");
    return make_list(args);
}

}  // namespace

OptionSpec digest_choice() {
    return algo_choice({"sha256", "sha384", "sha512", "sha3-256", "sha3-512", "blake2b", "sha1", "md5"},
                       "the digest (blake2b is BLAKE2b-512; sha1 and md5 are legacy, for comparing only)");
}

std::vector<CommandSpec> checksum_commands() {
    return {
        {.name = "checksum",
         .operands = "FILE...",
         .summary = "Checksum lists: verify one (-c SUMS) or write one for the files, as sha256sum does.",
         .details =
             "Without --check, prints \"HASH  name\" for each FILE, a list sha256sum -c (and the\n"
             "others) accept. With --check (-c), each FILE is a list in GNU (\"HASH  name\") or BSD\n"
             "(\"SHA256 (name) = HASH\") form; every file it names is checked relative to the list's\n"
             "folder and reported as \"name: OK\", \"name: FAILED\" or \"name: FAILED open or read\".\n"
             "Names outside the list's folder (\"../\", absolute) are reported, not read. The\n"
             "algorithm is the line's BSD tag, else the list's name (SHA256SUMS, *.sha512, B2SUMS,\n"
             "*.b2...), else --algo, else the digest's length (64 hex digits SHA-256, 128 SHA-512).\n"
             "Files are hashed several at once. Exit status 1 when anything failed.",
         .options = {{.name = "check", .help = "verify the lists given (also -c)", .short_name = 'c'},
                     digest_choice(),
                     {.name = "quiet", .help = "with --check: print nothing for files that are OK"},
                     {.name = "ignore-missing", .help = "with --check: say nothing of files that are not there"}},
         .min_operands = 1,
         .max_operands = 1000000,
         .run = run_checksum},
    };
}

}  // namespace tessara::cli
