// Checking a download against what its publisher gives: a digest in any
// algorithm we offer, compared with a pasted expected value (hex, Base64, an
// SRI string or a checksum-list line), whole checksum lists (SHA256SUMS,
// *.sha512, B2SUMS...) verified, and such lists made. Files are hashed
// several at once, each in fixed chunks, so memory stays flat whatever
// their sizes.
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
#include "actions/fingerprint.h"
#include "crypto/digests.h"
#include "platform/files.h"

namespace tessara {

// ---- one input, one algorithm ----------------------------------------------

// A regular file's digest, read in chunks through the file layer. Without a
// progress, Readable::FileOrPipe takes a pipe named by path too.
Result<std::vector<std::uint8_t>> digest_file(const std::string& path, DigestAlgo algo,
                                              const Progress& progress = {},
                                              Readable readable = Readable::RegularFile);
// An open stream's (standard input), to its end.
Result<std::vector<std::uint8_t>> digest_stream(int fd, DigestAlgo algo);

// The Fingerprint tool with an algorithm: as fingerprint_input for SHA-256
// (the same texts), "SHA-512: " and pairs for the others.
ActionResult fingerprint_input(std::string_view input, DigestAlgo algo, const Progress& progress = {});

// ---- expected values --------------------------------------------------------

struct ExpectedDigest {
    std::vector<std::uint8_t> digest;
    std::optional<DigestAlgo> stated;  // where the text says (SRI prefix, BSD tag)
    std::string name;                  // the file a checksum line names; empty otherwise
};

// Hex in any case, colons or spaces between pairs allowed; Base64; an SRI
// string ("sha384-..."; of several, the strongest); a checksum line in GNU
// ("HASH  name") or BSD ("SHA256 (name) = HASH") form. Of a pasted list of
// several lines, the one naming `file_name` (a base name) is taken.
Result<ExpectedDigest> parse_expected(std::string_view text, std::string_view file_name = {});

// The algorithm that checks the value: the one it states; else the chosen
// one when its length fits; else the usual one for the length.
Result<DigestAlgo> expected_algorithm(const ExpectedDigest& expected, DigestAlgo chosen);

// "✅ MATCH — SHA-512", or "❌ MISMATCH" with the computed and the expected
// value (lower-case hex) one above the other and a line of "^" under the
// characters that differ.
inline constexpr char kMatch[] = "✅ MATCH";
inline constexpr char kMismatch[] = "❌ MISMATCH";
std::string comparison_text(DigestAlgo algo, std::span<const std::uint8_t> computed,
                            std::span<const std::uint8_t> expected);

// The fingerprint line and the comparison, as a verdict.
ActionOutput comparison_output(DigestAlgo algo, std::span<const std::uint8_t> computed,
                               std::span<const std::uint8_t> expected);

// The Fingerprint tool with an Expected value: the fingerprint line, then the
// comparison; a positive or negative verdict. An empty expected value is
// fingerprint_input. A value that cannot be read is an error.
ActionResult fingerprint_compare(std::string_view input, DigestAlgo chosen, std::string_view expected,
                                 const Progress& progress = {});

// ---- checksum lists ------------------------------------------------------------

struct SumsEntry {
    std::string listed;  // the name as sha256sum -c shows it (escaped when it holds a line feed)
    std::string name;    // the name it stands for
    std::vector<std::uint8_t> digest;
    DigestAlgo algo = DigestAlgo::Sha256;
    std::size_t line = 0;  // 1-based
};

struct SumsList {
    std::vector<SumsEntry> entries;
    std::size_t bad_lines = 0;  // neither an entry, a comment nor blank
};

// The algorithm a list's file name implies: SHA256SUMS, sha512sums.txt,
// *.sha256, B2SUMS, *.b2, MD5SUMS, *.md5...
std::optional<DigestAlgo> algorithm_of_list_name(std::string_view list_name);

// Reads a list's text: GNU lines ("HASH  name", "HASH *name", and the "\"
// form with escaped names), BSD lines ("TAG (name) = HASH"), comments, blank
// lines, CR LF line ends and a BOM. Each entry's algorithm: its BSD tag, else
// the list's name, else `chosen`, else its length. A line with only a digest
// names the file the list is named after (foo.iso.sha256: foo.iso).
SumsList parse_sums(std::string_view text, std::string_view list_name,
                    std::optional<DigestAlgo> chosen = std::nullopt);

enum class SumsVerdict : std::uint8_t { Ok, Failed, Missing, Unreadable, Outside };
const char* verdict_word(SumsVerdict verdict);  // "OK", "FAILED", "missing", "unreadable", "outside the folder"

struct SumsResult {
    SumsEntry entry;
    SumsVerdict verdict = SumsVerdict::Ok;
    std::string reason;  // why it could not be read
};

struct SumsReport {
    std::vector<SumsResult> results;  // in the list's order
    std::size_t bad_lines = 0;
    std::size_t count(SumsVerdict verdict) const;
    // "12 OK, 1 FAILED, 2 missing" (kinds with none are left out).
    std::string summary() const;
};

// How far a batch has got: bytes of all files, and files done.
struct BatchProgressFigures {
    std::uint64_t bytes_done = 0, bytes_total = 0;
    std::size_t files_done = 0, files_total = 0;
};
// Called from the hashing threads, one at a time; false asks them to stop.
using BatchProgress = std::function<bool(const BatchProgressFigures&)>;

// Verifies a list file read through the file layer. Names are taken relative
// to the list's folder; absolute names and names with ".." are reported, not
// read. Errors: the list itself cannot be read, has no entry ("no properly
// formatted checksum lines found"), or the work was cancelled.
Result<SumsReport> verify_sums_file(const std::string& list_path, std::optional<DigestAlgo> chosen = std::nullopt,
                                    const BatchProgress& progress = {});

// The verification as the window's table and tess's fallback text: one
// "name: OK" line each (FAILED, FAILED open or read...), then the summary.
// The report itself goes to report_out, when given, for a table.
ActionResult verify_sums_action(const std::string& list_path, DigestAlgo chosen, const BatchProgress& progress = {},
                                SumsReport* report_out = nullptr);

// Digests of many files, several at once; a failure of one is its entry.
struct HashTask {
    std::string path;
    DigestAlgo algo;
};
std::vector<Result<std::vector<std::uint8_t>>> hash_files(std::span<const HashTask> tasks,
                                                          const BatchProgress& progress = {},
                                                          bool* stopped = nullptr);

// One GNU line, as sha256sum writes it: "HASH  name", or "\HASH  name" with
// "\\", "\n" and "\r" escaped when the name holds a backslash or a line break.
std::string sums_line(std::span<const std::uint8_t> digest, std::string_view name);

// A GNU-form list of every regular file under the folder (names relative to
// it, sorted, the list itself left out when it is there).
ActionResult make_sums_for_folder(const std::string& folder, DigestAlgo algo, const std::string& skip_name = {},
                                  const BatchProgress& progress = {});

}  // namespace tessara
