#include "crypto/sums.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "base/text.h"
#include "crypto/codec.h"

namespace tessara {

namespace {

// Longer lines name no file a system could open.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }
// What sha256sum takes between a digest and its name.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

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
    auto decoded = hex_decode(text);
    if (!decoded) return std::nullopt;
    return std::move(decoded.value());
}

std::optional<std::vector<std::uint8_t>> any_base64(std::string_view text) {
    if (ascii_trim(text).empty()) return std::nullopt;  // no digest is empty
    if (auto padded = base64_decode(text)) return std::move(padded.value());
    if (auto unpadded = base64_unpadded_decode(text)) return std::move(unpadded.value());
    return std::nullopt;
}

// A digest as a list or a publisher writes it: hex, else Base64.
std::optional<std::vector<std::uint8_t>> digest_text_value(std::string_view text) {
    if (auto hex = plain_hex(text)) return hex;
    return any_base64(text);
}

bool known_size(std::size_t size) { return digest_by_size(size).has_value(); }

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

bool needs_escape(std::string_view name) { return name.find_first_of("\\\n\r") != std::string_view::npos; }

struct ParsedLine {
    std::string name;
    std::vector<std::uint8_t> digest;
    std::optional<DigestTag> tag;
};

// How a list separates digest and name in GNU lines: sha256sum takes the
// first such line's way for all, so that a name with a leading space cannot
// be slipped in by mixing the two.
enum class Spacing : std::uint8_t { Unknown, Marked, Single };

// "TAG (name) = HASH" and the spacings sha256sum also takes: "TAG(name)=
// HASH", "TAG (name)=HASH". Nothing when the line does not start with a tag.
std::optional<std::optional<ParsedLine>> parse_bsd_line(std::string_view line) {
    const auto open = line.find('(');
    if (open == std::string_view::npos || open == 0) return std::nullopt;
    std::string_view tag = line.substr(0, open);
    if (tag.ends_with(' ')) tag.remove_suffix(1);
    auto known = digest_tagged(tag);
    if (!known) return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string_view::npos || close <= open) return std::optional<ParsedLine>();
    ParsedLine out;
    out.tag = known;
    out.name = std::string(line.substr(open + 1, close - open - 1));
    std::string_view rest = line.substr(close + 1);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    if (!rest.starts_with('=')) return std::optional<ParsedLine>();
    rest.remove_prefix(1);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    auto digest = digest_text_value(rest);
    if (!digest) return std::optional<ParsedLine>();
    out.digest = std::move(*digest);
    return std::optional<ParsedLine>(std::move(out));
}

// One line of a list, without its line end; nothing when it is not an entry.
// `stem` names the file a digest alone stands for (empty: none).
std::optional<ParsedLine> parse_sums_line(std::string_view line, std::string_view stem, Spacing& spacing) {
    if (line.size() > kMaxLineBytes) return std::nullopt;
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    const bool escaped = line.starts_with('\\');
    if (escaped) line.remove_prefix(1);
    std::optional<ParsedLine> out;
    if (auto bsd = parse_bsd_line(line)) {
        // A tag that starts a malformed line: an improperly formatted line.
        if (!*bsd) return std::nullopt;
        out = std::move(*bsd);
    } else {
        // GNU: HASH, a space or a tab, then a space (text) or "*" (binary), then the name.
        const auto blank = std::find_if(line.begin(), line.end(), is_blank) - line.begin();
        auto digest = plain_hex(line.substr(0, std::size_t(blank)));
        if (!digest) return std::nullopt;
        out = ParsedLine{};
        out->digest = std::move(*digest);
        if (std::size_t(blank) == line.size()) {
            // A lone digest: the file a "foo.iso.sha256" is named after.
            if (stem.empty() || escaped) return std::nullopt;
            out->name = std::string(stem);
            return out;
        }
        std::string_view rest = line.substr(std::size_t(blank) + 1);
        if (rest.size() <= 1 || (rest.front() != ' ' && rest.front() != '*')) {
            if (spacing == Spacing::Marked) return std::nullopt;
            spacing = Spacing::Single;
        } else if (spacing != Spacing::Single) {
            spacing = Spacing::Marked;
            rest.remove_prefix(1);
        }
        out->name = std::string(rest);
    }
    if (out->name.empty() || out->name.find('\0') != std::string::npos) return std::nullopt;
    if (escaped) {
        auto name = unescape_name(out->name);
        if (!name) return std::nullopt;
        out->name = std::move(*name);
    }
    return out;
}

// The file a list is named after when its name ends in a digest's extension
// ("foo.iso.sha256" stands for "foo.iso").
std::string list_stem(std::string_view list_name) {
    const std::string_view base = base_name(list_name);
    const auto dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string ext = ascii_lowered(base.substr(dot + 1));
    static constexpr std::array<std::string_view, 11> kExtensions{
        "sha256", "sha384", "sha512", "sha1", "md5", "b2", "blake2b", "sha3-256", "sha3-512", "sha256sum", "sha512sum"};
    if (std::find(kExtensions.begin(), kExtensions.end(), ext) == kExtensions.end()) return {};
    return std::string(base.substr(0, dot));
}

// The algorithm of one parsed line, or nothing when the line does not fit
// what the list's name or the choice fixes.
std::optional<DigestAlgo> line_algorithm(const ParsedLine& line, std::optional<DigestAlgo> fixed, bool& by_length) {
    const std::size_t size = line.digest.size();
    if (line.tag) {
        if (fixed && line.tag->algo != fixed) return std::nullopt;
        // "BLAKE2b" without a length: the digits tell it, as b2sum reads it.
        const bool fits = line.tag->size == 0 ? digest_size_fits(line.tag->algo, size) : line.tag->size == size;
        if (!fits) return std::nullopt;
        return line.tag->algo;
    }
    if (fixed) {
        if (!digest_size_fits(*fixed, size)) return std::nullopt;
        return fixed;
    }
    auto algo = digest_by_size(size);
    if (algo) by_length = true;
    return algo;
}

}  // namespace

std::optional<DigestAlgo> algorithm_of_list_name(std::string_view list_name) {
    const std::string base = ascii_lowered(base_name(list_name));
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
    const std::optional<DigestAlgo> fixed = named ? named : chosen;
    const std::string stem = list_stem(list_name);
    Spacing spacing = Spacing::Unknown;
    std::size_t number = 0;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view bare = ascii_trim(line);
        if (bare.empty() || bare.starts_with('#')) continue;
        auto parsed = parse_sums_line(line, stem, spacing);
        bool by_length = false;
        std::optional<DigestAlgo> algo;
        if (parsed) algo = line_algorithm(*parsed, fixed, by_length);
        if (!algo) {
            list.bad_lines.push_back(number);
            continue;
        }
        if (by_length && !list.told_by_length) list.told_by_length = algo;
        const bool tagged = parsed->tag.has_value();
        list.entries.push_back(SumsEntry{sums_shown_name(parsed->name), std::move(parsed->name),
                                         std::move(parsed->digest), *algo, number, tagged});
    }
    return list;
}

std::string sums_shown_name(std::string_view name) {
    if (name.find('\n') == std::string_view::npos) return std::string(name);
    std::string shown = "\\";
    shown += escaped_name(name);
    return shown;
}

std::string sums_line(std::span<const std::uint8_t> digest, std::string_view name) {
    // A carriage return too: a reader would take one at the end for a CR LF line end.
    const bool escape = needs_escape(name);
    std::string line = escape ? "\\" : "";
    line += hex_encode(digest);
    line += "  ";
    line += escape ? escaped_name(name) : std::string(name);
    return line;
}

std::string sums_tag_line(DigestAlgo algo, std::span<const std::uint8_t> digest, std::string_view name) {
    const bool escape = needs_escape(name);
    std::string line = escape ? "\\" : "";
    line += digest_bsd_tag(algo, digest.size());
    line += " (";
    line += escape ? escaped_name(name) : std::string(name);
    line += ") = ";
    line += hex_encode(digest);
    return line;
}

// ---- expected values --------------------------------------------------------------

Result<ExpectedDigest> parse_expected(std::string_view text, std::string_view file_name) {
    const Error unreadable =
        fail("Expected checksum not recognised: give hex, Base64, an SRI string (sha384-…) or a checksum line");
    text = ascii_trim(without_bom(text));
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
                                          : "The pasted list has no line for '" + visible_controls(file_name) + "'");
        }
        // Only a tag states the algorithm: a length alone is no more than a
        // guess, which a chosen algorithm overrules.
        return ExpectedDigest{found->digest, found->tagged ? std::optional(found->algo) : std::nullopt, found->name};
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
    Spacing spacing = Spacing::Unknown;
    if (text.find(')') != std::string_view::npos || text.starts_with('\\')) {
        if (auto line = parse_sums_line(text, "", spacing)) {
            std::optional<DigestAlgo> stated;
            if (line->tag) {
                bool by_length = false;
                stated = line_algorithm(*line, std::nullopt, by_length);
                if (!stated) {
                    return fail("Expected " + digest_label(line->tag->algo, line->tag->size) + " checksum has " +
                                std::to_string(line->digest.size()) + " bytes, not " +
                                std::to_string(line->tag->size ? line->tag->size : digest_info(line->tag->algo).size));
                }
            }
            return ExpectedDigest{line->digest, stated, line->name};
        }
    }
    if (const auto blank = text.find_first_of(" \t"); blank != std::string_view::npos) {
        auto first = plain_hex(text.substr(0, blank));
        if (first && known_size(first->size())) {
            if (auto line = parse_sums_line(text, "", spacing))
                return ExpectedDigest{line->digest, std::nullopt, line->name};
        }
    }
    // Hex with colons, spaces or line breaks between its bytes.
    if (auto hex = hex_decode_separated(text); hex && !hex.value().empty())
        return ExpectedDigest{std::move(hex.value()), std::nullopt, {}};
    if (auto b64 = any_base64(text)) return ExpectedDigest{std::move(*b64), std::nullopt, {}};
    return unreadable;
}

Result<DigestAlgo> expected_algorithm(const ExpectedDigest& expected, std::optional<DigestAlgo> chosen) {
    const std::size_t size = expected.digest.size();
    const auto hex_digits = std::to_string(size * 2) + " hex digits";
    if (expected.stated) {
        if (!digest_size_fits(*expected.stated, size)) {
            const DigestInfo& info = digest_info(*expected.stated);
            return fail("Expected " + std::string(info.label) + " checksum has " + std::to_string(size) +
                        " bytes, not " + std::to_string(info.size));
        }
        return *expected.stated;
    }
    if (chosen) {
        if (digest_info(*chosen).size == size) return *chosen;
        return fail("Expected checksum has " + hex_digits + " (" + std::to_string(size) + " bytes): not a " +
                    digest_info(*chosen).label + " checksum, which has " +
                    std::to_string(digest_info(*chosen).size * 2) + "; choose the algorithm it is in");
    }
    if (auto algo = digest_by_size(size)) return *algo;
    return fail("Expected checksum has " + std::to_string(size) + " bytes: no digest offered here is that long");
}

std::string difference_marks(std::string_view a, std::string_view b) {
    std::string marks;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        marks += (i < a.size() && i < b.size() && a[i] == b[i]) ? ' ' : '^';
    }
    while (!marks.empty() && marks.back() == ' ') marks.pop_back();
    return marks;
}

}  // namespace tessara
