/*
 * Verifies checksum lists and makes them. verify_list and verify_list_stream read a bounded list
 * text, and verify_text parses it, marks names that would leave the list's folder, and turns the
 * rest into HashTasks. hash_files runs those tasks several at once through run_parallel; the
 * shared progress figures are guarded by a mutex, and an atomic flag lets any progress call stop
 * them all. Results come back by task index and are mapped onto the report's entries. make_list
 * hashes named files the same way and writes sha256sum-style lines, and the output functions turn
 * reports and lists into ActionOutputs.
 */
#include "actions/checksum.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/sizes.h"
#include "base/text.h"
#include "base/work_pool.h"
#include "crypto/codec.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tessara {

namespace {

// A list larger than this is not a checksum list: tens of thousands of lines
// fit many times over.
constexpr std::size_t kMaxListBytes = 16 * kMiB;
// Upper bound handed to regular_files_under when make_list_for_folder lists a folder.
constexpr std::size_t kMaxFolderFiles = 1000000;

// True for an absolute name or for any '/'-separated part that is exactly "..". "a/../b" has the
// parts "a", ".." and "b", so it is outside. "a/..b" is not outside, because "..b" is only a name.
// The loop runs while start <= size so that the last part is checked too; after it, start becomes
// size + 1 and the loop ends.
bool outside_folder(std::string_view name) {
    if (name.starts_with('/')) return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// One file to hash: the path actually read, which may carry a folder prefix the listed name lacks.
struct HashTask {
    std::string path;
    DigestAlgo algo;
    std::size_t size = 0;  // a BLAKE2b's length; 0: the algorithm's own
};

// Digests of many files, several at once; a failure of one is its entry.
std::vector<Result<std::vector<std::uint8_t>>> hash_files(std::span<const HashTask> tasks, const BatchProgress& progress,
                                                          bool& stopped) {
    // A file whose size cannot be read counts as 0 in bytes_total, so bytes_done is not bounded by
    // it.
    BatchProgressFigures figures;
    figures.files_total = tasks.size();
    for (const auto& t : tasks) figures.bytes_total += regular_file_size(t.path).value_or(0);
    std::mutex mutex;  // guards figures and the calls of progress
    std::atomic<bool> stop{false};
    // The first call reports zero done; refusing it sets stop before any file is read.
    if (progress && !progress(figures)) stop = true;
    auto one = [&](std::size_t i) {
        // digest_file reports a running total for its own file, so only the growth since the last
        // call is added. Calls at 1 MiB and then 3 MiB add 1 MiB and then 2 MiB.
        std::uint64_t counted = 0;
        Progress per_file = [&](std::uint64_t done, std::uint64_t) {
            if (progress) {
                std::lock_guard lock(mutex);
                figures.bytes_done += done - counted;
                counted = done;
                if (!progress(figures)) stop = true;
            }
            // Returning false ends this file's read, and also every other file's read at its next
            // chunk.
            return !stop.load();
        };
        auto digest = digest_file(tasks[i].path, tasks[i].algo, per_file, Readable::RegularFile, tasks[i].size);
        if (progress) {
            std::lock_guard lock(mutex);
            ++figures.files_done;
            if (!progress(figures)) stop = true;
        }
        return digest;
    };
    // Callers index the results by task, so entry i belongs to tasks[i].
    auto results = run_parallel<std::vector<std::uint8_t>>(tasks.size(), one, stop, cancelled("Not read"));
    // Set when any progress call asked to stop, even if every file had already been read.
    stopped = stop;
    return results;
}

// Keeps the trailing slash so that folder + name is a path. "sums/SHA256SUMS" gives "sums/", while
// a bare "SHA256SUMS" or an empty path gives "", the working folder.
std::string folder_of(const std::string& list_path) {
    const auto slash = list_path.rfind('/');
    return slash == std::string::npos ? std::string() : list_path.substr(0, slash + 1);
}

}  // namespace

Result<std::vector<std::uint8_t>> digest_file(const std::string& path, DigestAlgo algo, const Progress& progress,
                                              Readable readable, std::size_t size) {
    DigestStream digest(algo, size);
    // A digest whose state has failed is returned before the file is opened.
    if (!digest.state()) return digest.state().failure();
    const std::string prefix = "Failed to read '" + path + "': ";
    // Without a progress, the overload that takes `readable` is used. The progress path calls the
    // overload that reports the file's size and can be stopped, and it does not pass `readable`.
    if (!progress) {
        const Status fed = read_regular_file_chunks(
            path, [&](std::span<const std::uint8_t> chunk) { digest.update(chunk); }, readable);
        if (!fed) return fed.failure().prefixed(prefix);
        return digest.finish();
    }
    std::uint64_t file_size = 0, done = 0;
    bool stopped = false;
    const Status fed = read_regular_file_chunks(path, file_size, [&](std::span<const std::uint8_t> chunk) {
        digest.update(chunk);
        // A failed update stops the read instead of feeding further chunks.
        if (!digest.state()) return false;
        done += chunk.size();
        // The total is never below what was read: a file sized 10 bytes that yields 12 reports 12
        // of 12.
        stopped = !progress(done, std::max(file_size, done));
        return !stopped;
    });
    if (!fed) return fed.failure().prefixed(prefix);
    if (stopped) {
        return cancelled("Cancelled after reading " + byte_count_text(done) + " of " +
                         byte_count_text(std::max(file_size, done)));
    }
    return digest.finish();
}

Result<std::vector<std::uint8_t>> digest_stream(int fd, DigestAlgo algo, std::size_t size) {
    DigestStream digest(algo, size);
    if (!digest.state()) return digest.state().failure();
    const Status fed = read_stream_chunks(fd, [&](std::span<const std::uint8_t> chunk) { digest.update(chunk); });
    if (!fed) return fed.failure().prefixed("Failed to read standard input: ");
    return digest.finish();
}

// ---- verifying ----------------------------------------------------------------------

const char* verdict_word(SumsVerdict verdict) {
    switch (verdict) {
        case SumsVerdict::Ok: return "OK";
        case SumsVerdict::Failed: return "FAILED";
        case SumsVerdict::Missing: return "missing";
        case SumsVerdict::Unreadable: return "unreadable";
        case SumsVerdict::Outside: return "outside the folder";
    }
    // Reached only for a value outside the enum.
    return "";
}

std::size_t SumsReport::count(SumsVerdict verdict) const {
    return std::size_t(std::count_if(results.begin(), results.end(),
                                     [&](const SumsResult& r) { return r.verdict == verdict; }));
}

std::string SumsReport::summary() const {
    // For example, "12 OK, 1 FAILED, 2 missing, 1 line not understood". Kinds with a count of zero
    // are skipped.
    if (results.empty()) return "No properly formatted checksum lines found";
    std::string out = std::to_string(count(SumsVerdict::Ok)) + " OK";
    for (SumsVerdict v : {SumsVerdict::Failed, SumsVerdict::Missing, SumsVerdict::Unreadable, SumsVerdict::Outside}) {
        if (const std::size_t n = count(v)) out += ", " + std::to_string(n) + " " + verdict_word(v);
    }
    if (const std::size_t n = bad_lines.size())
        out += ", " + std::to_string(n) + (n == 1 ? " line" : " lines") + " not understood";
    if (told_by_length) out += std::string(" (") + digest_info(*told_by_length).label + ", told by the digests' length)";
    return out;
}

namespace {

// `list_path` is empty for a stream: its names are taken from the working folder.
Result<SumsReport> verify_text(std::string_view text, const std::string& list_path, std::optional<DigestAlgo> chosen,
                               const BatchProgress& progress) {
    try {
        // The whole verification sits in the try block, so running out of memory anywhere becomes
        // an OutOfMemory failure.
        SumsList list = parse_sums(text, list_path, chosen);
        const std::string folder = folder_of(list_path);
        SumsReport report;
        report.list_name = list_path.empty() ? std::string("-") : list_path;
        report.bad_lines = std::move(list.bad_lines);
        report.told_by_length = list.told_by_length;
        std::vector<HashTask> tasks;
        // Entries marked Outside get no task, so task_of maps each task back to its entry. For
        // entries A (outside), B and C, the tasks are [B, C] and task_of is [1, 2].
        std::vector<std::size_t> task_of;
        for (auto& entry : list.entries) {
            SumsResult r{std::move(entry), SumsVerdict::Ok, {}};
            // A list shipped with an archive must not make us read files
            // elsewhere, by its names or through a link beside it.
            if (outside_folder(r.entry.name) || !resolves_inside(folder, r.entry.name)) {
                r.verdict = SumsVerdict::Outside;
            } else {
                task_of.push_back(report.results.size());
                tasks.push_back(HashTask{folder + r.entry.name, r.entry.algo, r.entry.digest.size()});
            }
            report.results.push_back(std::move(r));
        }
        bool stopped = false;
        auto digests = hash_files(tasks, progress, stopped);
        // A cancelled run returns no partial report; done counts only the digests that succeeded.
        if (stopped) {
            const std::size_t done =
                std::size_t(std::count_if(digests.begin(), digests.end(), [](const auto& d) { return d.ok(); }));
            return cancelled("Cancelled after checking " + std::to_string(done) + " of " +
                             std::to_string(tasks.size()) + " files");
        }
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            SumsResult& r = report.results[task_of[i]];
            if (digests[i]) {
                r.verdict = digests[i].value() == r.entry.digest ? SumsVerdict::Ok : SumsVerdict::Failed;
            } else {
                // Only a NotFound failure counts as Missing. Any other failure is Unreadable, and
                // its message is kept as the reason.
                r.verdict = digests[i].failed_as(ErrorKind::NotFound) ? SumsVerdict::Missing : SumsVerdict::Unreadable;
                r.reason = digests[i].error();
            }
        }
        return report;
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::OutOfMemory, "Out of memory");
    }
}

}  // namespace

Result<SumsReport> verify_list(const std::string& list_path, std::optional<DigestAlgo> chosen,
                               const BatchProgress& progress) {
    // Refused here because verify_text takes an empty path to mean a stream.
    if (list_path.empty()) return missing("Checksum file required");
    auto text = read_regular_file(list_path, kMaxListBytes);
    if (!text) return text.failure().prefixed("Failed to read '" + list_path + "': ");
    return verify_text(text.value().view(), list_path, chosen, progress);
}

Result<SumsReport> verify_list_stream(int fd, std::optional<DigestAlgo> chosen, const BatchProgress& progress) {
    auto text = read_stream(fd, kMaxListBytes);
    if (!text) return text.failure().prefixed("Failed to read standard input: ");
    // An empty path makes the folder "" and the list name "-", so names are read relative to the
    // working folder.
    return verify_text(text.value().view(), {}, chosen, progress);
}

std::string sums_verdict_lines(const SumsReport& report, const SumsCheckOptions& options) {
    std::string text;
    for (const auto& r : report.results) {
        const char* said = nullptr;
        switch (r.verdict) {
            // quiet drops only OK lines; failures are always printed.
            case SumsVerdict::Ok: said = options.quiet ? nullptr : "OK"; break;
            case SumsVerdict::Failed: said = "FAILED"; break;
            case SumsVerdict::Missing: said = options.ignore_missing ? nullptr : "FAILED open or read"; break;
            case SumsVerdict::Unreadable: said = "FAILED open or read"; break;
            case SumsVerdict::Outside: said = "FAILED outside the list's folder (not read)"; break;
        }
        // The name is printed as the list gave it (entry.listed), with controls made visible only
        // when asked.
        if (said) text += (options.visible_names ? visible_controls(r.entry.listed) : r.entry.listed) + ": " + said + "\n";
    }
    return text;
}

bool sums_passed(const SumsReport& report, const SumsCheckOptions& options) {
    // An empty report fails. Because verified must also be above zero, a list whose entries are
    // all missing fails even with ignore_missing set.
    if (report.results.empty()) return false;
    if (options.strict && !report.bad_lines.empty()) return false;
    std::size_t verified = 0;
    for (const auto& r : report.results) {
        switch (r.verdict) {
            case SumsVerdict::Ok: ++verified; break;
            case SumsVerdict::Missing:
                if (!options.ignore_missing) return false;
                break;
            case SumsVerdict::Failed:
            case SumsVerdict::Unreadable:
            case SumsVerdict::Outside: return false;
        }
    }
    return verified > 0;
}

// Built with the default options, so every missing file is shown and fails the verdict.
ActionOutput sums_report_output(const SumsReport& report) {
    const std::string summary = report.summary();
    std::string text = sums_verdict_lines(report);
    if (!text.empty()) text += "\n";
    text += summary;
    return ActionOutput{.text = SecretString(text),
                        .verdict = sums_passed(report) ? Verdict::Positive : Verdict::Negative,
                        .status = summary};
}

// ---- making ---------------------------------------------------------------------------

Result<MadeList> make_list(std::span<const std::string> names, DigestAlgo algo, const MakeListOptions& options,
                           const std::string& prefix, const BatchProgress& progress) {
    try {
        std::vector<HashTask> tasks;
        tasks.reserve(names.size());
        // The prefix is used only for reading; the list shows each name as given.
        for (const auto& n : names) tasks.push_back(HashTask{prefix + n, algo});
        bool stopped = false;
        auto digests = hash_files(tasks, progress, stopped);
        // After a cancellation no partial list is returned.
        if (stopped) return cancelled("Cancelled: no list was made");
        MadeList made;
        made.algo = algo;
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            // Unreadable files are left out of the text but kept, in order, with their reasons.
            if (!digests[i]) {
                made.unreadable.push_back(UnlistedFile{names[i], digests[i].error()});
                continue;
            }
            if (options.zero) {
                // sha256sum -z ends each line with a NUL and escapes no name.
                made.text += options.tag ? digest_bsd_tag(algo, 0) + " (" + names[i] + ") = " + hex_encode(digests[i].value())
                                         : hex_encode(digests[i].value()) + "  " + names[i];
                // Each line ends with a NUL instead of a newline.
                made.text += '\0';
            } else {
                made.text += options.tag ? sums_tag_line(algo, digests[i].value(), names[i])
                                         : sums_line(digests[i].value(), names[i]);
                made.text += '\n';
            }
            // Counts only the files written into the text.
            ++made.listed;
        }
        return made;
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::OutOfMemory, "Out of memory");
    }
}

Result<MadeList> make_list_for_folder(const std::string& folder, DigestAlgo algo, const std::string& skip_name,
                                      const BatchProgress& progress) {
    try {
        if (folder.empty()) return missing("Folder required");
        auto names = regular_files_under(folder, kMaxFolderFiles);
        if (!names) return names.failure().prefixed("Failed to list '" + folder + "': ");
        // Removes every name exactly equal to skip_name, so a list saved inside the folder does
        // not list itself.
        std::erase(names.value(), skip_name);
        // Checked after the skip, so a folder holding only the list is refused too.
        if (names.value().empty()) return fail("No files in '" + folder + "'");
        // Adds a '/' when it is missing, so that prefix + name forms a path.
        return make_list(names.value(), algo, {}, folder.ends_with('/') ? folder : folder + "/", progress);
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::OutOfMemory, "Out of memory");
    }
}

ActionOutput made_list_output(const MadeList& made) {
    const std::size_t n = made.listed;
    // For example, "5 files, SHA-256; 1 file could not be read".
    std::string status = std::to_string(n) + (n == 1 ? " file, " : " files, ") + digest_info(made.algo).label;
    if (const std::size_t bad = made.unreadable.size())
        status += "; " + std::to_string(bad) + (bad == 1 ? " file" : " files") + " could not be read";
    return ActionOutput{.text = SecretString(made.text), .status = status};
}

}  // namespace tessara
