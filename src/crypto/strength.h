// Passphrase strength: six ratings from length and character-class count.
// It informs only; the encryption policy lives in envelope.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "action.h"

namespace tessara {

enum class StrengthRating : std::uint8_t {
    CriticallyWeak = 1,
    Weak,
    Fair,
    Good,
    Strong,
    MilitaryGrade,
};

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

StrengthRating rate_passphrase(std::string_view text);
std::string_view rating_text(StrengthRating rating);  // "CRITICALLY WEAK" ...
Rgb rating_colour(StrengthRating rating);

// Rating, "Length: N characters" and the four-entry checklist, one per line,
// without a final line feed (the command line's report).
std::string strength_report(std::string_view text);

// `tess strength`: "Passphrase required", then the report.
ActionResult strength_text(std::string_view passphrase);

}  // namespace tessara
