// The Fingerprint tool's one action, which `tess fingerprint` runs too: the
// digest of a typed text, a file or a stream in any algorithm offered, read in
// chunks through the file layer, compared with a published value when one is
// given. The result is a value; fingerprint_output is its text for both faces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/action.h"
#include "crypto/digests.h"
#include "crypto/fingerprint.h"
#include "platform/files.h"

namespace tessara {

// What is hashed.
struct FingerprintSource {
    enum class Kind : std::uint8_t {
        Field,   // the window's field: the file its trimmed text names, else the text as typed
        Path,    // a regular file or a pipe by path, never its name's text
        Stream,  // an open stream (standard input), to its end
        Text,    // these bytes exactly
    };
    Kind kind = Kind::Text;
    std::string_view text;  // Field, Text
    std::string path;       // Path
    int fd = -1;            // Stream

    static FingerprintSource field(std::string_view typed) { return with(Kind::Field, typed, {}, -1); }
    static FingerprintSource file(std::string name) { return with(Kind::Path, {}, std::move(name), -1); }
    static FingerprintSource stream(int open_fd) { return with(Kind::Stream, {}, {}, open_fd); }
    static FingerprintSource bytes(std::string_view exact) { return with(Kind::Text, exact, {}, -1); }

private:
    static FingerprintSource with(Kind kind, std::string_view text, std::string path, int fd) {
        FingerprintSource source;
        source.kind = kind;
        source.text = text;
        source.path = std::move(path);
        source.fd = fd;
        return source;
    }
};

struct FingerprintReport {
    DigestAlgo algo = DigestAlgo::Sha256;
    std::vector<std::uint8_t> digest;
    bool from_file = false;
    std::optional<std::vector<std::uint8_t>> expected;  // when compared
    bool compared() const { return expected.has_value(); }
    bool matches() const { return expected && *expected == digest; }
};

// "Input required" for an empty field. The algorithm: the one the expected
// value states, else the chosen one (whose length the value must have), else
// the usual one for the value's length; SHA-256 with neither. A pasted list
// gives the line naming the hashed file. Errors: a file that cannot be read
// ("Failed to read 'PATH': ..."), an expected value that cannot be read or
// does not fit, a stop asked for through the progress (it says how far the
// read got).
Result<FingerprintReport> fingerprint(const FingerprintSource& source, std::optional<DigestAlgo> chosen,
                                      std::string_view expected = {}, const Progress& progress = {});

// "✅ MATCH — SHA-512", or "❌ MISMATCH".
inline constexpr char kMatch[] = "✅ MATCH";
inline constexpr char kMismatch[] = "❌ MISMATCH";
std::string verdict_line(const FingerprintReport& report);

// The text both faces give: the fingerprint line ("SHA-256: " and pairs);
// after a comparison the verdict line, and for a mismatch the computed and the
// expected value (lower-case hex) one above the other with "^" under the
// characters that differ. A compared result is a verdict. Its status says what
// was hashed, or whether it matched.
inline constexpr char kFingerprintOfFile[] = "SHA-256 of the file";
inline constexpr char kFingerprintOfText[] = "SHA-256 of the text (no file by that name)";
ActionOutput fingerprint_output(const FingerprintReport& report);

// The window's action and its worker: fingerprint of the field, as text.
ActionResult fingerprint_field(std::string_view field, DigestAlgo chosen, std::string_view expected = {},
                               const Progress& progress = {});

}  // namespace tessara
