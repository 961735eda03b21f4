// Passphrase strength: six ratings from length and character-class count.
// It informs only; the encryption policy lives in envelope.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessara {

enum class StrengthRating : std::uint8_t {
    CriticallyWeak = 1,
    Weak,
    Fair,
    Good,
    Strong,
    MilitaryGrade,
};

StrengthRating rate_passphrase(std::string_view text);
std::string_view rating_text(StrengthRating rating);  // "CRITICALLY WEAK" ...

}  // namespace tessara
