// The text forms of checksums: lists as the coreutils' sha256sum family and
// the BSDs write and read them (GNU "HASH  name" and BSD "SHA256 (name) =
// HASH" lines), and a publisher's expected value in any form it is pasted.
// Texts in, values out: no files are read here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/digests.h"

namespace tessara {

// ---- lists ------------------------------------------------------------------

struct SumsEntry {
    std::string listed;  // the name as sha256sum -c shows it (escaped when it holds a line feed)
    std::string name;    // the name it stands for
    std::vector<std::uint8_t> digest;
    DigestAlgo algo = DigestAlgo::Sha256;  // with digest.size(), a BLAKE2b's length
    std::size_t line = 0;                  // 1-based
    bool tagged = false;                   // a BSD line, whose tag named the algorithm
};

struct SumsList {
    std::vector<SumsEntry> entries;
    // Lines that are neither an entry, a comment nor blank, by number.
    std::vector<std::size_t> bad_lines;
    // Nothing but the digests' length told the algorithm of some entry: no
    // BSD tag, no list name, no choice.
    std::optional<DigestAlgo> told_by_length;
};

// The algorithm a list's file name implies: SHA256SUMS, sha512sums.txt,
// *.sha256, B2SUMS, *.b2, MD5SUMS, *.md5...
std::optional<DigestAlgo> algorithm_of_list_name(std::string_view list_name);

// Reads a list's text as sha256sum -c does: GNU lines ("HASH  name", "HASH
// *name", "HASH name" or a tab between, and the "\" form with escaped names),
// BSD lines ("TAG (name) = HASH", "TAG(name)= HASH"), comments, blank lines,
// CR LF line ends; a BOM too. The list's name, else `chosen`, fixes the
// algorithm: a digest of another length, or a BSD tag of another algorithm,
// is an improperly formatted line, never a check with a weaker digest. With
// neither, a tag decides, else the length (64 hex digits SHA-256, 128
// SHA-512...), and the list says so. In B2SUMS the digit count is the
// BLAKE2b length. A line with only a digest names the file the list is named
// after (foo.iso.sha256: foo.iso).
SumsList parse_sums(std::string_view text, std::string_view list_name,
                    std::optional<DigestAlgo> chosen = std::nullopt);

// A name as sha256sum -c shows it: as it is, unless it holds a line feed;
// then "\" and the name with "\\", "\n" and "\r" escaped.
std::string sums_shown_name(std::string_view name);

// One GNU line, as sha256sum writes it: "HASH  name", or "\HASH  name" with
// "\\", "\n" and "\r" escaped when the name holds a backslash or a line break.
std::string sums_line(std::span<const std::uint8_t> digest, std::string_view name);
// One BSD line, as sha256sum --tag writes it: "SHA256 (name) = HASH", escaped
// the same way.
std::string sums_tag_line(DigestAlgo algo, std::span<const std::uint8_t> digest, std::string_view name);

// ---- expected values ----------------------------------------------------------

struct ExpectedDigest {
    std::vector<std::uint8_t> digest;
    std::optional<DigestAlgo> stated;  // where the text says (SRI prefix, BSD tag)
    std::string name;                  // the file a checksum line names; empty otherwise
};

// Hex in any case, colons or spaces between its bytes allowed; Base64; an SRI
// string ("sha384-..."; of several, the strongest); a checksum line in GNU
// ("HASH  name") or BSD ("SHA256 (name) = HASH") form. Of a pasted list of
// several lines, the one naming `file_name` (a base name) is taken.
Result<ExpectedDigest> parse_expected(std::string_view text, std::string_view file_name = {});

// The algorithm that checks the value: the one it states (its name is shown
// with the verdict); else the chosen one, whose length it must have: a value
// of another length is refused, never read as another algorithm; with no
// choice, the usual one for its length.
Result<DigestAlgo> expected_algorithm(const ExpectedDigest& expected, std::optional<DigestAlgo> chosen);

// "^" under each character where the two texts differ, " " where they agree,
// trailing spaces left out.
std::string difference_marks(std::string_view a, std::string_view b);

}  // namespace tessara
