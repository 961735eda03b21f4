/*
 * Hashes a text, a file or a stream and, when given one, compares the digest with an expected
 * value. resolve turns a source into a file path, a stream flag or nothing, and nothing means the
 * text's bytes are hashed. fingerprint picks the algorithm, runs the matching digest call and
 * returns a report. fingerprint_output and verdict_line turn that report into the shown text,
 * verdict and status, and fingerprint_field chains the two for the window.
 */
#include "actions/fingerprint.h"

#include <algorithm>

#include "actions/checksum.h"
#include "base/ascii.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "crypto/sums.h"

namespace tessara {

namespace {

// The part after the last '/', or the whole path when there is none; parse_expected gets it to
// pick a pasted list's line by file name.
std::string_view base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What the source stands for: the path to read, if it is a file, and the
// name a pasted list's line is looked up by.
struct Resolved {
    std::optional<std::string> path;
    bool stream = false;
};

// A field names a file only if its trimmed text is a regular file; otherwise, as for Text, nothing
// is resolved and the untrimmed bytes are hashed.
Resolved resolve(const FingerprintSource& source) {
    switch (source.kind) {
        case FingerprintSource::Kind::Field: {
            // The field may hold a secret rather than a path: only a file's
            // name leaves storage that wipes itself.
            const SecretString path(trim_unicode_whitespace(source.text));
            if (is_regular_file(path.c_str())) return Resolved{std::string(path.view())};
            return {};
        }
        case FingerprintSource::Kind::Path: return Resolved{source.path};
        case FingerprintSource::Kind::Stream: return Resolved{std::nullopt, true};
        case FingerprintSource::Kind::Text: break;
    }
    return {};
}

}  // namespace

Result<FingerprintReport> fingerprint(const FingerprintSource& source, std::optional<DigestAlgo> chosen,
                                      std::string_view expected, const Progress& progress) {
    try {
        // Checked before resolving, so an empty field is a missing input rather than the digest of
        // nothing.
        if (source.kind == FingerprintSource::Kind::Field && source.text.empty()) return missing("Input required");
        const Resolved what = resolve(source);
        FingerprintReport report;
        report.algo = chosen.value_or(DigestAlgo::Sha256);
        // With an expected value, its parse and expected_algorithm decide the algorithm and either
        // may fail; without one, the chosen algorithm or SHA-256 stands.
        if (!ascii_trim(expected).empty()) {
            auto parsed = parse_expected(expected, what.path ? base_name(*what.path) : std::string_view());
            if (!parsed) return parsed.failure();
            auto algo = expected_algorithm(parsed.value(), chosen);
            if (!algo) return algo.failure();
            report.algo = algo.value();
            report.expected = std::move(parsed.value().digest);
        }
        const std::size_t size = report.expected ? report.expected->size() : 0;
        // A placeholder failure: each branch below assigns the real result.
        Result<std::vector<std::uint8_t>> digest = fail("");
        if (what.path) {
            // Only a Path source may read a pipe; a file named by the field must be a regular
            // file.
            const Readable readable =
                source.kind == FingerprintSource::Kind::Path ? Readable::FileOrPipe : Readable::RegularFile;
            digest = digest_file(*what.path, report.algo, progress, readable, size);
        } else if (what.stream) {
            digest = digest_stream(source.fd, report.algo, size);
        } else {
            digest = digest_of(report.algo, as_bytes(source.text), size);
        }
        if (!digest) return digest.failure();
        report.digest = std::move(digest.value());
        report.from_file = what.path.has_value();
        return report;
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::OutOfMemory, "Out of memory");
    }
}

std::string verdict_line(const FingerprintReport& report) {
    if (report.matches()) return std::string(kMatch) + " — " + digest_label(report.algo, report.digest.size());
    return kMismatch;
}

ActionOutput fingerprint_output(const FingerprintReport& report) {
    std::string text = digest_fingerprint(report.algo, report.digest);
    if (!report.compared()) {
        const std::string label = digest_label(report.algo, report.digest.size());
        return ActionOutput{.text = SecretString(text),
                            .status = label + (report.from_file ? " of the file" : " of the text (no file by that name)")};
    }
    text += '\n';
    text += verdict_line(report);
    if (!report.matches()) {
        const std::string a = hex_encode(report.digest), b = hex_encode(*report.expected);
        // Both labels are ten characters long, so ten spaces put each mark under the hex digit it
        // compares.
        text += "\nComputed: " + a + "\nExpected: " + b + "\n          " + difference_marks(a, b);
    }
    const bool same = report.matches();
    return ActionOutput{.text = SecretString(text),
                        .verdict = same ? Verdict::Positive : Verdict::Negative,
                        .status = same ? std::string("Checksum matches") : std::string("Checksum does not match")};
}

ActionResult fingerprint_field(std::string_view field, DigestAlgo chosen, std::string_view expected,
                               const Progress& progress) {
    return guard_memory([&]() -> ActionResult {
        auto report = fingerprint(FingerprintSource::field(field), chosen, expected, progress);
        if (!report) return report.failure();
        return fingerprint_output(report.value());
    });
}

}  // namespace tessara
