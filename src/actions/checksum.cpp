#include "actions/checksum.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <mutex>
#include <system_error>
#include <thread>

#include "actions/fingerprint.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "platform/files.h"

namespace tessara {

namespace {

// A list larger than this is not a checksum list: tens of thousands of lines
// fit many times over.
constexpr std::size_t kMaxListBytes = 16 * kMiB;
// Longer lines name no file a system could open.
constexpr std::size_t kMaxLineBytes = 64 * kKiB;
constexpr std::size_t kMaxFolderFiles = 1000000;

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view without_bom(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

std::string_view base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Hex digits only (either case), an even number of them.
std::optional<std::vector<std::uint8_t>> plain_hex(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0 || !std::all_of(text.begin(), text.end(), is_hex_digit))
        return std::nullopt;
    auto decoded = hex_decode(lower(text));
    if (!decoded) return std::nullopt;
    return std::move(decoded.value());
}

std::optional<std::vector<std::uint8_t>> any_base64(std::string_view text) {
    if (trim_spaces(text).empty()) return std::nullopt;  // no digest is empty
    if (auto padded = base64_decode(text)) return std::move(padded.value());
    if (auto unpadded = base64_unpadded_decode(text)) return std::move(unpadded.value());
    return std::nullopt;
}

// A digest as a list or a publisher writes it: hex, else Base64.
std::optional<std::vector<std::uint8_t>> digest_text_value(std::string_view text) {
    if (auto hex = plain_hex(text)) return hex;
    return any_base64(text);
}

bool known_size(std::size_t size) {
    return std::any_of(digest_algorithms().begin(), digest_algorithms().end(),
                       [&](const DigestInfo& a) { return a.size == size; });
}

// The GNU form's escapes in a name: "\\" and "\n" (and "\r", which newer
// coreutils write).
std::optional<std::string> unescape_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            out += name[i];
            continue;
        }
        if (++i == name.size()) return std::nullopt;
        switch (name[i]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: return std::nullopt;
        }
    }
    return out;
}

// A name in the GNU form's escapes, for a line that starts with "\".
std::string escaped_name(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

struct ParsedLine {
    std::string listed, name;
    std::vector<std::uint8_t> digest;
    std::optional<DigestAlgo> tag;
};

// One line of a list, without its line end; nothing when it is not an entry.
// `stem` names the file a digest alone stands for (empty: none).
std::optional<ParsedLine> parse_sums_line(std::string_view line, std::string_view stem) {
    if (line.size() > kMaxLineBytes) return std::nullopt;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    const bool escaped = line.starts_with('\\');
    if (escaped) line.remove_prefix(1);
    ParsedLine out;
    std::string_view raw_name;
    // BSD: TAG (name) = HASH
    const auto open = line.find(" (");
    const auto close = line.rfind(") = ");
    if (open != std::string_view::npos && close != std::string_view::npos && close >= open + 2 &&
        line.substr(0, open).find(' ') == std::string_view::npos &&
        !std::all_of(line.begin(), line.begin() + open, is_hex_digit)) {
        out.tag = digest_tagged(line.substr(0, open));
        if (!out.tag) return std::nullopt;
        raw_name = line.substr(open + 2, close - open - 2);
        auto digest = digest_text_value(trim_spaces(line.substr(close + 4)));
        if (!digest) return std::nullopt;
        out.digest = std::move(*digest);
    } else {
        // GNU: HASH, a space, then a space (text) or "*" (binary), then the name.
        const auto space = line.find(' ');
        if (space == std::string_view::npos) {
            // A lone digest: the file a "foo.iso.sha256" is named after.
            auto digest = plain_hex(trim_spaces(line));
            if (!digest || stem.empty() || escaped) return std::nullopt;
            out.digest = std::move(*digest);
            raw_name = stem;
        } else {
            if (space + 2 > line.size() || (line[space + 1] != ' ' && line[space + 1] != '*')) return std::nullopt;
            auto digest = plain_hex(line.substr(0, space));
            if (!digest) return std::nullopt;
            out.digest = std::move(*digest);
            raw_name = line.substr(space + 2);
        }
    }
    if (raw_name.empty() || raw_name.find('\0') != std::string_view::npos) return std::nullopt;
    if (escaped) {
        auto name = unescape_name(raw_name);
        if (!name) return std::nullopt;
        out.name = std::move(*name);
    } else {
        out.name = std::string(raw_name);
    }
    // As sha256sum -c shows it: escaped only when a line feed would break the line.
    out.listed = out.name.find('\n') == std::string::npos ? out.name : std::string(1, '\\').append(escaped_name(out.name));
    return out;
}

// The file a list is named after when its name ends in a digest's extension
// ("foo.iso.sha256" stands for "foo.iso").
std::string list_stem(std::string_view list_name) {
    const std::string_view base = base_name(list_name);
    const auto dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string ext = lower(base.substr(dot + 1));
    static constexpr std::array<std::string_view, 11> kExtensions{
        "sha256", "sha384", "sha512", "sha1", "md5", "b2", "blake2b", "sha3-256", "sha3-512", "sha256sum", "sha512sum"};
    if (std::find(kExtensions.begin(), kExtensions.end(), ext) == kExtensions.end()) return {};
    return std::string(base.substr(0, dot));
}

// The first of the candidates whose digests have this length.
std::optional<DigestAlgo> fitting(std::initializer_list<std::optional<DigestAlgo>> candidates, std::size_t size) {
    for (const auto& c : candidates) {
        if (c && digest_info(*c).size == size) return c;
    }
    return digest_by_size(size);
}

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

std::string hex_marks(std::string_view a, std::string_view b) {
    std::string marks;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        marks += (i < a.size() && i < b.size() && a[i] == b[i]) ? ' ' : '^';
    }
    while (!marks.empty() && marks.back() == ' ') marks.pop_back();
    return marks;
}

// What was hashed: the input's file when its trimmed text names one, else
// the text as typed.
struct Hashed {
    std::vector<std::uint8_t> digest;
    bool file = false;
    std::string file_name;
};

Result<Hashed> hash_input(std::string_view input, DigestAlgo algo, const Progress& progress) {
    const SecretString path(trim_unicode_whitespace(input));
    if (is_regular_file(path.c_str())) {
        auto digest = digest_file(std::string(path.view()), algo, progress);
        if (!digest) return digest.failure();
        return Hashed{std::move(digest.value()), true, std::string(base_name(path.view()))};
    }
    auto digest = digest_of(algo, as_bytes(input));
    if (!digest) return digest.failure();
    return Hashed{std::move(digest.value()), false, {}};
}

}  // namespace

// ---- one input ------------------------------------------------------------------

Result<std::vector<std::uint8_t>> digest_file(const std::string& path, DigestAlgo algo, const Progress& progress,
                                              Readable readable) {
    DigestStream digest(algo);
    if (!digest.state()) return digest.state().failure();
    const std::string prefix = "Failed to read '" + path + "': ";
    if (!progress) {
        const Status fed = read_regular_file_chunks(
            path, [&](std::span<const std::uint8_t> chunk) { digest.update(chunk); }, readable);
        if (!fed) return fed.failure().prefixed(prefix);
        return digest.finish();
    }
    std::uint64_t size = 0, done = 0;
    bool stopped = false;
    const Status fed = read_regular_file_chunks(path, size, [&](std::span<const std::uint8_t> chunk) {
        digest.update(chunk);
        if (!digest.state()) return false;
        done += chunk.size();
        if (progress) stopped = !progress(done, std::max(size, done));
        return !stopped;
    });
    if (!fed) return fed.failure().prefixed(prefix);
    if (stopped) {
        return cancelled("Cancelled after reading " + byte_count_text(done) + " of " +
                         byte_count_text(std::max(size, done)));
    }
    return digest.finish();
}

Result<std::vector<std::uint8_t>> digest_stream(int fd, DigestAlgo algo) {
    DigestStream digest(algo);
    if (!digest.state()) return digest.state().failure();
    const Status fed = read_stream_chunks(fd, [&](std::span<const std::uint8_t> chunk) { digest.update(chunk); });
    if (!fed) return fed.failure().prefixed("Failed to read standard input: ");
    return digest.finish();
}

ActionResult fingerprint_input(std::string_view input, DigestAlgo algo, const Progress& progress) {
    if (algo == DigestAlgo::Sha256) return fingerprint_input(input, progress);
    return guard_memory([&]() -> ActionResult {
        if (input.empty()) return missing("Input required");
        auto hashed = hash_input(input, algo, progress);
        if (!hashed) return hashed.failure();
        const std::string label = digest_info(algo).label;
        return ActionOutput{.text = SecretString(digest_fingerprint(algo, hashed.value().digest)),
                            .status = label + (hashed.value().file ? " of the file"
                                                                   : " of the text (no file by that name)")};
    });
}

// ---- expected values ----------------------------------------------------------------

Result<ExpectedDigest> parse_expected(std::string_view text, std::string_view file_name) {
    const Error unreadable =
        fail("Expected checksum not recognised: give hex, Base64, an SRI string (sha384-…) or a checksum line");
    text = trim_spaces(without_bom(text));
    if (text.empty()) return unreadable;
    if (text.find('\n') != std::string_view::npos) {
        // A pasted list: the line for this file, or its only line.
        const SumsList list = parse_sums(text, "");
        const SumsEntry* found = nullptr;
        for (const auto& e : list.entries) {
            if (list.entries.size() == 1 || (!file_name.empty() && base_name(e.name) == file_name)) {
                found = &e;
                break;
            }
        }
        if (!found) {
            if (list.entries.empty()) return unreadable;
            return fail(file_name.empty() ? std::string("The pasted list has several lines: paste the one for this file")
                                          : "The pasted list has no line for '" + std::string(file_name) + "'");
        }
        return ExpectedDigest{found->digest, found->algo, found->name};
    }
    // SRI: "sha384-BASE64", possibly several, possibly with "?options".
    if (text.starts_with("sha256-") || text.starts_with("sha384-") || text.starts_with("sha512-")) {
        std::optional<ExpectedDigest> best;
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find_first_of(" \t", start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view token = text.substr(start, end - start);
            start = end + 1;
            if (token.empty()) continue;
            const auto dash = token.find('-');
            if (dash == std::string_view::npos) return unreadable;
            auto algo = digest_named(token.substr(0, dash));
            if (!algo || (*algo != DigestAlgo::Sha256 && *algo != DigestAlgo::Sha384 && *algo != DigestAlgo::Sha512))
                return unreadable;
            std::string_view value = token.substr(dash + 1);
            value = value.substr(0, value.find('?'));
            auto digest = any_base64(value);
            if (!digest) return unreadable;
            // Of several, the strongest counts, as browsers take it.
            if (!best || digest_info(*algo).size > digest_info(*best->stated).size)
                best = ExpectedDigest{std::move(*digest), algo, {}};
        }
        if (!best) return unreadable;
        return std::move(*best);
    }
    // A checksum line: BSD, or GNU with a digest of a known length before its name.
    if (text.find(") = ") != std::string_view::npos || text.starts_with('\\')) {
        if (auto line = parse_sums_line(text, "")) return ExpectedDigest{line->digest, line->tag, line->name};
    }
    if (const auto space = text.find(' '); space != std::string_view::npos) {
        auto first = plain_hex(text.substr(0, space));
        if (first && known_size(first->size())) {
            if (auto line = parse_sums_line(text, "")) return ExpectedDigest{line->digest, std::nullopt, line->name};
        }
    }
    // Hex with colons or spaces between its digits.
    std::string packed;
    for (char c : text) {
        if (c != ':' && !is_space(c)) packed += c;
    }
    if (auto hex = plain_hex(packed)) return ExpectedDigest{std::move(*hex), std::nullopt, {}};
    if (auto b64 = any_base64(text)) return ExpectedDigest{std::move(*b64), std::nullopt, {}};
    return unreadable;
}

Result<DigestAlgo> expected_algorithm(const ExpectedDigest& expected, DigestAlgo chosen) {
    const std::size_t size = expected.digest.size();
    if (expected.stated) {
        const DigestInfo& info = digest_info(*expected.stated);
        if (info.size != size) {
            return fail("Expected " + std::string(info.label) + " checksum has " + std::to_string(size) +
                        " bytes, not " + std::to_string(info.size));
        }
        return *expected.stated;
    }
    if (auto algo = fitting({chosen}, size)) return *algo;
    return fail("Expected checksum has " + std::to_string(size) + " bytes: no digest offered here is that long");
}

std::string comparison_text(DigestAlgo algo, std::span<const std::uint8_t> computed,
                            std::span<const std::uint8_t> expected) {
    const bool same = computed.size() == expected.size() && std::equal(computed.begin(), computed.end(), expected.begin());
    if (same) return std::string(kMatch) + " — " + digest_info(algo).label;
    const std::string a = hex_encode(computed), b = hex_encode(expected);
    return std::string(kMismatch) + "\nComputed: " + a + "\nExpected: " + b + "\n          " + hex_marks(a, b);
}

ActionResult fingerprint_compare(std::string_view input, DigestAlgo chosen, std::string_view expected,
                                 const Progress& progress) {
    if (trim_spaces(expected).empty()) return fingerprint_input(input, chosen, progress);
    return guard_memory([&]() -> ActionResult {
        if (input.empty()) return missing("Input required");
        const SecretString path(trim_unicode_whitespace(input));
        const std::string file_name =
            is_regular_file(path.c_str()) ? std::string(base_name(path.view())) : std::string();
        auto parsed = parse_expected(expected, file_name);
        if (!parsed) return parsed.failure();
        auto algo = expected_algorithm(parsed.value(), chosen);
        if (!algo) return algo.failure();
        auto hashed = hash_input(input, algo.value(), progress);
        if (!hashed) return hashed.failure();
        return comparison_output(algo.value(), hashed.value().digest, parsed.value().digest);
    });
}

ActionOutput comparison_output(DigestAlgo algo, std::span<const std::uint8_t> computed,
                               std::span<const std::uint8_t> expected) {
    const bool same = std::equal(computed.begin(), computed.end(), expected.begin(), expected.end());
    return ActionOutput{
        .text = SecretString(digest_fingerprint(algo, computed) + "\n" + comparison_text(algo, computed, expected)),
        .verdict = same ? Verdict::Positive : Verdict::Negative,
        .status = same ? std::string("Checksum matches") : std::string("Checksum does not match")};
}

// ---- lists ------------------------------------------------------------------------

std::optional<DigestAlgo> algorithm_of_list_name(std::string_view list_name) {
    const std::string base = lower(base_name(list_name));
    struct Name {
        std::string_view prefix;  // SHA256SUMS, sha256sum.txt
        std::string_view ext;     // foo.iso.sha256
        DigestAlgo algo;
    };
    static constexpr std::array<Name, 8> kNames{{
        {"sha3-256sum", "sha3-256", DigestAlgo::Sha3_256},
        {"sha3-512sum", "sha3-512", DigestAlgo::Sha3_512},
        {"sha256sum", "sha256", DigestAlgo::Sha256},
        {"sha384sum", "sha384", DigestAlgo::Sha384},
        {"sha512sum", "sha512", DigestAlgo::Sha512},
        {"b2sum", "b2", DigestAlgo::Blake2b512},
        {"sha1sum", "sha1", DigestAlgo::Sha1},
        {"md5sum", "md5", DigestAlgo::Md5},
    }};
    const auto dot = base.rfind('.');
    const std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(base).substr(dot + 1);
    for (const auto& n : kNames) {
        if (base.starts_with(n.prefix)) return n.algo;
        if (ext == n.ext || (ext.ends_with("sum") && ext.substr(0, ext.size() - 3) == n.ext)) return n.algo;
    }
    if (base.starts_with("blake2bsum") || ext == "blake2b") return DigestAlgo::Blake2b512;
    return std::nullopt;
}

SumsList parse_sums(std::string_view text, std::string_view list_name, std::optional<DigestAlgo> chosen) {
    SumsList list;
    text = without_bom(text);
    const std::optional<DigestAlgo> named = algorithm_of_list_name(list_name);
    const std::string stem = list_stem(list_name);
    std::size_t number = 0;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view bare = trim_spaces(line);
        if (bare.empty() || bare.starts_with('#')) continue;
        auto parsed = parse_sums_line(line, stem);
        std::optional<DigestAlgo> algo;
        if (parsed) {
            if (parsed->tag) {
                if (digest_info(*parsed->tag).size == parsed->digest.size()) algo = parsed->tag;
            } else {
                algo = fitting({named, chosen}, parsed->digest.size());
            }
        }
        if (!algo) {
            ++list.bad_lines;
            continue;
        }
        list.entries.push_back(SumsEntry{std::move(parsed->listed), std::move(parsed->name),
                                         std::move(parsed->digest), *algo, number});
    }
    return list;
}

const char* verdict_word(SumsVerdict verdict) {
    switch (verdict) {
        case SumsVerdict::Ok: return "OK";
        case SumsVerdict::Failed: return "FAILED";
        case SumsVerdict::Missing: return "missing";
        case SumsVerdict::Unreadable: return "unreadable";
        case SumsVerdict::Outside: return "outside the folder";
    }
    return "";
}

std::size_t SumsReport::count(SumsVerdict verdict) const {
    return std::size_t(std::count_if(results.begin(), results.end(),
                                     [&](const SumsResult& r) { return r.verdict == verdict; }));
}

std::string SumsReport::summary() const {
    std::string out = std::to_string(count(SumsVerdict::Ok)) + " OK";
    for (SumsVerdict v : {SumsVerdict::Failed, SumsVerdict::Missing, SumsVerdict::Unreadable, SumsVerdict::Outside}) {
        if (const std::size_t n = count(v)) out += ", " + std::to_string(n) + " " + verdict_word(v);
    }
    if (bad_lines) out += ", " + std::to_string(bad_lines) + (bad_lines == 1 ? " line" : " lines") + " not understood";
    return out;
}

std::vector<Result<std::vector<std::uint8_t>>> hash_files(std::span<const HashTask> tasks, const BatchProgress& progress,
                                                          bool* stopped) {
    std::vector<Result<std::vector<std::uint8_t>>> results(tasks.size(), Result<std::vector<std::uint8_t>>(fail("")));
    BatchProgressFigures figures;
    figures.files_total = tasks.size();
    for (const auto& t : tasks) figures.bytes_total += regular_file_size(t.path).value_or(0);
    std::mutex mutex;  // guards figures and the calls of progress
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    if (progress && !progress(figures)) stop = true;
    auto work = [&] {
        for (;;) {
            const std::size_t i = next++;
            if (i >= tasks.size() || stop) return;
            std::uint64_t counted = 0;
            Progress per_file;
            if (progress) {
                per_file = [&](std::uint64_t done, std::uint64_t) {
                    std::lock_guard lock(mutex);
                    figures.bytes_done += done - counted;
                    counted = done;
                    if (!progress(figures)) stop = true;
                    return !stop.load();
                };
            } else {
                per_file = [&](std::uint64_t, std::uint64_t) { return !stop.load(); };
            }
            results[i] = digest_file(tasks[i].path, tasks[i].algo, per_file);
            if (progress) {
                std::lock_guard lock(mutex);
                ++figures.files_done;
                if (!progress(figures)) stop = true;
            }
        }
    };
    // The cores there are, each thread with its own chunk buffer; a thread the
    // system will not start leaves its share to the others.
    const std::size_t wanted = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), tasks.size());
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& h : helpers) h.join();
    if (stopped) *stopped = stop;
    return results;
}

Result<SumsReport> verify_sums_file(const std::string& list_path, std::optional<DigestAlgo> chosen,
                                    const BatchProgress& progress) {
    auto text = read_regular_file(list_path, kMaxListBytes);
    if (!text) return text.failure().prefixed("Failed to read '" + list_path + "': ");
    SumsList list = parse_sums(text.value().view(), list_path, chosen);
    if (list.entries.empty()) return fail("No properly formatted checksum lines found in '" + list_path + "'");
    const auto slash = list_path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : list_path.substr(0, slash + 1);
    SumsReport report;
    report.bad_lines = list.bad_lines;
    std::vector<HashTask> tasks;
    std::vector<std::size_t> task_of;
    for (auto& entry : list.entries) {
        SumsResult r{std::move(entry), SumsVerdict::Ok, {}};
        if (outside_folder(r.entry.name)) {
            r.verdict = SumsVerdict::Outside;
        } else {
            task_of.push_back(report.results.size());
            tasks.push_back(HashTask{folder + r.entry.name, r.entry.algo});
        }
        report.results.push_back(std::move(r));
    }
    bool stopped = false;
    auto digests = hash_files(tasks, progress, &stopped);
    if (stopped) {
        const std::size_t done = std::size_t(std::count_if(digests.begin(), digests.end(), [](const auto& d) { return d.ok(); }));
        return cancelled("Cancelled after checking " + std::to_string(done) + " of " + std::to_string(tasks.size()) +
                         " files");
    }
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        SumsResult& r = report.results[task_of[i]];
        if (digests[i]) {
            r.verdict = digests[i].value() == r.entry.digest ? SumsVerdict::Ok : SumsVerdict::Failed;
        } else {
            r.verdict = digests[i].failed_as(ErrorKind::NotFound) ? SumsVerdict::Missing : SumsVerdict::Unreadable;
            r.reason = digests[i].error();
        }
    }
    return report;
}

ActionResult verify_sums_action(const std::string& list_path, DigestAlgo chosen, const BatchProgress& progress,
                                SumsReport* report_out) {
    return guard_memory([&]() -> ActionResult {
        if (list_path.empty()) return missing("Checksum file required");
        auto report = verify_sums_file(list_path, chosen, progress);
        if (!report) return report.failure();
        std::string text;
        for (const auto& r : report.value().results) {
            text += r.entry.listed + ": ";
            switch (r.verdict) {
                case SumsVerdict::Ok: text += "OK"; break;
                case SumsVerdict::Failed: text += "FAILED"; break;
                case SumsVerdict::Missing:
                case SumsVerdict::Unreadable: text += "FAILED open or read"; break;
                case SumsVerdict::Outside: text += "FAILED outside the list's folder (not read)"; break;
            }
            text += "\n";
        }
        const std::string summary = report.value().summary();
        text += "\n" + summary;
        const bool all_ok = report.value().count(SumsVerdict::Ok) == report.value().results.size();
        if (report_out) *report_out = std::move(report.value());
        return ActionOutput{.text = SecretString(text),
                            .verdict = all_ok ? Verdict::Positive : Verdict::Negative,
                            .status = summary};
    });
}

std::string sums_line(std::span<const std::uint8_t> digest, std::string_view name) {
    // A carriage return too: a reader would take one at the end for a CR LF line end.
    const bool escape = name.find_first_of("\\\n\r") != std::string_view::npos;
    std::string line = escape ? "\\" : "";
    line += hex_encode(digest);
    line += "  ";
    line += escape ? escaped_name(name) : std::string(name);
    return line;
}

ActionResult make_sums_for_folder(const std::string& folder, DigestAlgo algo, const std::string& skip_name,
                                  const BatchProgress& progress) {
    return guard_memory([&]() -> ActionResult {
        if (folder.empty()) return missing("Folder required");
        auto names = regular_files_under(folder, kMaxFolderFiles);
        if (!names) return names.failure().prefixed("Failed to list '" + folder + "': ");
        std::erase(names.value(), skip_name);
        if (names.value().empty()) return fail("No files in '" + folder + "'");
        std::vector<HashTask> tasks;
        const std::string base = folder.ends_with('/') ? folder : folder + "/";
        for (const auto& n : names.value()) tasks.push_back(HashTask{base + n, algo});
        bool stopped = false;
        auto digests = hash_files(tasks, progress, &stopped);
        if (stopped) return cancelled("Cancelled: no list was made");
        std::string text;
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            if (!digests[i]) return digests[i].failure().prefixed(names.value()[i] + ": ");
            text += sums_line(digests[i].value(), names.value()[i]) + "\n";
        }
        const std::size_t n = tasks.size();
        return ActionOutput{.text = SecretString(text),
                            .status = std::to_string(n) + (n == 1 ? " file, " : " files, ") + digest_info(algo).label};
    });
}

}  // namespace tessara
