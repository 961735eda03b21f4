/*
 * Rates a passphrase from its character count and its number of character classes. Length picks
 * the band, and the class count picks the rating within it. rating_text gives the upper-case label
 * for display.
 */
#include "crypto/strength.h"

#include "base/text.h"
#include "crypto/envelope.h"

namespace tessara {

StrengthRating rate_passphrase(std::string_view text) {
    const std::size_t length = count_chars(text);
    const int classes = char_classes(text).count();
    // For example, 10 characters with two classes gives Fair, and 14 characters with three classes
    // gives Strong.
    if (length < 8) return StrengthRating::CriticallyWeak;
    if (length < 12) {
        if (classes < 2) return StrengthRating::Weak;
        return classes == 2 ? StrengthRating::Fair : StrengthRating::Good;
    }
    if (length < 16) return classes < 3 ? StrengthRating::Good : StrengthRating::Strong;
    return classes < 3 ? StrengthRating::Strong : StrengthRating::MilitaryGrade;
}

std::string_view rating_text(StrengthRating rating) {
    switch (rating) {
        case StrengthRating::CriticallyWeak:
            return "CRITICALLY WEAK";
        case StrengthRating::Weak:
            return "WEAK";
        case StrengthRating::Fair:
            return "FAIR";
        case StrengthRating::Good:
            return "GOOD";
        case StrengthRating::Strong:
            return "STRONG";
        case StrengthRating::MilitaryGrade:
            return "MILITARY-GRADE";
    }
    // Reached only for a value outside the enumerators.
    return "CRITICALLY WEAK";
}

}  // namespace tessara
