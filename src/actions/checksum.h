// Checking downloads against their publishers' checksum lists (SHA256SUMS,
// *.sha512, B2SUMS...) and making such lists: one verify_list and one
// make_list, which the window and tess both run. Files are hashed several at
// once (base/work_pool.h), each in fixed chunks, so memory stays flat
// whatever their sizes. The list texts themselves are crypto/sums.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/action.h"
#include "base/result.h"
#include "crypto/digests.h"
#include "crypto/sums.h"
#include "platform/files.h"

namespace tessara {

// A regular file's digest, read in chunks through the file layer. Without a
// progress, Readable::FileOrPipe takes a pipe named by path too. `size`: a
// BLAKE2b's length in bytes (0: the algorithm's own).
Result<std::vector<std::uint8_t>> digest_file(const std::string& path, DigestAlgo algo,
                                              const Progress& progress = {},
                                              Readable readable = Readable::RegularFile, std::size_t size = 0);
// An open stream's (standard input), to its end.
Result<std::vector<std::uint8_t>> digest_stream(int fd, DigestAlgo algo, std::size_t size = 0);

// How far a batch has got: bytes of all files, and files done.
struct BatchProgressFigures {
    std::uint64_t bytes_done = 0, bytes_total = 0;
    std::size_t files_done = 0, files_total = 0;
};
// Called from the hashing threads, one at a time; false asks them to stop.
using BatchProgress = std::function<bool(const BatchProgressFigures&)>;

// ---- verifying a list ---------------------------------------------------------

enum class SumsVerdict : std::uint8_t { Ok, Failed, Missing, Unreadable, Outside };
const char* verdict_word(SumsVerdict verdict);  // "OK", "FAILED", "missing", "unreadable", "outside the folder"

struct SumsResult {
    SumsEntry entry;
    SumsVerdict verdict = SumsVerdict::Ok;
    std::string reason;  // why it could not be read
};

struct SumsReport {
    std::string list_name;            // as given; "-" for standard input
    std::vector<SumsResult> results;  // in the list's order
    std::vector<std::size_t> bad_lines;
    std::optional<DigestAlgo> told_by_length;  // see SumsList
    std::size_t count(SumsVerdict verdict) const;
    // Every entry OK, and at least one.
    bool all_ok() const { return !results.empty() && count(SumsVerdict::Ok) == results.size(); }
    // "12 OK, 1 FAILED, 2 missing" (kinds with none are left out), the lines
    // not understood, and the algorithm when only the length told it; for a
    // list with no entry "No properly formatted checksum lines found".
    std::string summary() const;
};

// Verifies a list read through the file layer. Names are taken relative to the
// list's folder; absolute names, names with "..", and names that lead out of
// the folder through a symbolic link are reported, not read. A list with no
// entry is a report with none (a negative verdict, as sha256sum -c has it).
// Errors: the list cannot be read, or the work was cancelled.
Result<SumsReport> verify_list(const std::string& list_path, std::optional<DigestAlgo> chosen = std::nullopt,
                               const BatchProgress& progress = {});
// The same for a list on an open stream (tess's standard input, "-"), its
// names relative to the working folder.
Result<SumsReport> verify_list_stream(int fd, std::optional<DigestAlgo> chosen = std::nullopt,
                                      const BatchProgress& progress = {});

// How a face asks for the verdict lines, as sha256sum -c's options do.
struct SumsCheckOptions {
    bool quiet = false;           // no line for an OK file
    bool ignore_missing = false;  // no line for a missing file, which does not fail the check
    bool strict = false;          // a line not understood fails the check
    // Names with their controls made visible ("\1B"), for a terminal, where
    // a name could otherwise rewrite the lines around it; off, they are
    // byte for byte what sha256sum -c prints.
    bool visible_names = false;
};
// One "name: OK" line each ("FAILED", "FAILED open or read", "FAILED outside
// the list's folder (not read)"), names as sha256sum -c shows them.
std::string sums_verdict_lines(const SumsReport& report, const SumsCheckOptions& options = {});
// Whether the report is a positive verdict under the options.
bool sums_passed(const SumsReport& report, const SumsCheckOptions& options = {});
// The verdict lines, a blank line and the summary; a negative verdict when
// anything failed; the summary as status.
ActionOutput sums_report_output(const SumsReport& report);

// ---- making a list --------------------------------------------------------------

struct MakeListOptions {
    bool tag = false;   // BSD lines, as sha256sum --tag
    bool zero = false;  // NUL-ended lines, names unescaped, as sha256sum -z
};

struct UnlistedFile {
    std::string name;
    std::string reason;
};

struct MadeList {
    std::string text;  // the lines of the files read
    DigestAlgo algo = DigestAlgo::Sha256;
    std::size_t listed = 0;
    std::vector<UnlistedFile> unreadable;  // each file that could not be read, in order
};

// A list of the named files, in their order, read as `prefix` + name and
// listed by name. A file that cannot be read is reported and left out; the
// others are listed. Error: the work was cancelled.
Result<MadeList> make_list(std::span<const std::string> names, DigestAlgo algo, const MakeListOptions& options = {},
                           const std::string& prefix = {}, const BatchProgress& progress = {});
// The same for every regular file under a folder (names relative to it,
// sorted, the list itself, `skip_name`, left out). "Folder required", "No
// files in 'F'".
Result<MadeList> make_list_for_folder(const std::string& folder, DigestAlgo algo, const std::string& skip_name = {},
                                      const BatchProgress& progress = {});
// The list as the window's output: "5 files, SHA-256" as status, and the
// files that could not be read after it.
ActionOutput made_list_output(const MadeList& made);

}  // namespace tessara
