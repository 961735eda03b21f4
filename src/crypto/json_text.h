// JSON read and written as the JWT page shows it: parsed strictly (RFC 8259)
// into nlohmann's key-ordered tree beside a tree of the numbers as they are
// written, printed indented with every number as written and every control
// of a string escaped, and compacted for signing without touching a number.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessara {

// Deeper nesting is refused while parsing, so that printing (which recurses)
// stays within the stack whatever a token holds.
inline constexpr int kMaxJsonDepth = 512;

struct ParsedJson {
    nlohmann::json value;  // objects keep their members ordered by key
    // A tree of the same shape in which each number is the text it is
    // written as (every other leaf is null): a number is shown as written,
    // not as the double it reads as.
    nlohmann::json written;
};

// Whether a member named twice in one object is taken (the last one wins,
// as the JWT page reads tokens) or refused (a payload typed for signing).
enum class RepeatedKeys : std::uint8_t { LastWins, Refused };

// One JSON text; the error is the prefix and the parser's description of the
// fault, which names line and column.
Result<ParsedJson> parse_json(std::span<const std::uint8_t> bytes, std::string_view prefix,
                              RepeatedKeys repeated = RepeatedKeys::LastWins);

// A JSON value as the JWT page shows it: two spaces per level, members in key
// order, each number as the written tree has it; a number without a written
// form is shown from its value, one that is not an integer always with a
// fraction or an exponent. Controls in strings (C0, DEL, C1, the
// bidirectional overrides) are written as \u escapes.
std::string pretty_json(const nlohmann::json& value, const nlohmann::json& written = nullptr);

// The JSON text without the whitespace between its tokens: the members keep
// the order and the numbers the form they were typed in.
std::string compact_json(std::string_view text);

// The shortest text that reads back to the same double: "1700000000.5".
std::string shortest_double(double value);

}  // namespace tessara
