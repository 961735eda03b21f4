#include "strength.h"

#include "envelope.h"
#include "text.h"

namespace tessara {

StrengthRating rate_passphrase(std::string_view text) {
    const std::size_t length = count_chars(text);
    const int classes = char_classes(text).count();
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
    return "CRITICALLY WEAK";
}

Rgb rating_colour(StrengthRating rating) {
    switch (rating) {
        case StrengthRating::CriticallyWeak:
            return {0xEF, 0x44, 0x44};
        case StrengthRating::Weak:
        case StrengthRating::Fair:
            return {0xF5, 0x9E, 0x0B};
        case StrengthRating::Good:
        case StrengthRating::Strong:
            return {0x10, 0xB9, 0x81};
        case StrengthRating::MilitaryGrade:
            return {0x00, 0xD4, 0xFF};
    }
    return {0xEF, 0x44, 0x44};
}

std::string strength_report(std::string_view text) {
    const CharClasses classes = char_classes(text);
    auto entry = [](bool present, std::string_view name) {
        return std::string(present ? "✓ " : "✗ ").append(name);
    };
    std::string report(rating_text(rate_passphrase(text)));
    report += "\nLength: " + std::to_string(count_chars(text)) + " characters\n";
    report += entry(classes.has_upper, "Uppercase") + "  " + entry(classes.has_lower, "Lowercase") + "  " +
              entry(classes.has_digit, "Digits") + "  " + entry(classes.has_symbol, "Symbols");
    return report;
}

ActionResult strength_text(std::string_view passphrase) {
    return guard_memory([&]() -> ActionResult {
        if (passphrase.empty()) return missing("Passphrase required");
        return ActionOutput{.text = SecretString(strength_report(passphrase))};
    });
}

}  // namespace tessara
