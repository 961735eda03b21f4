/*
 * Builds the strength meter's report: the rating from rate_passphrase, the character count and a
 * four-entry checklist of character classes. strength_text adds the attacker's estimate after it
 * and carries the whole as a SecretString.
 */
#include "actions/strength.h"

#include "actions/estimate.h"
#include "base/text.h"
#include "crypto/envelope.h"

namespace tessara {

std::string strength_report(std::string_view text) {
    const CharClasses classes = char_classes(text);
    // Each entry reads "✓ Name" or "✗ Name", and entries are joined by two spaces.
    auto entry = [](bool present, std::string_view name) {
        return std::string(present ? "✓ " : "✗ ").append(name);
    };
    std::string report(rating_text(rate_passphrase(text)));
    // The length comes from count_chars, not the string's byte size.
    report += "\nLength: " + std::to_string(count_chars(text)) + " characters\n";
    report += entry(classes.has_upper, "Uppercase") + "  " + entry(classes.has_lower, "Lowercase") + "  " +
              entry(classes.has_digit, "Digits") + "  " + entry(classes.has_symbol, "Symbols");
    return report;
}

ActionResult strength_text(std::string_view passphrase) {
    return guard_memory([&]() -> ActionResult {
        // An empty passphrase is missing input and is never rated.
        if (passphrase.empty()) return missing("Passphrase required");
        SecretString report(strength_report(passphrase));
        report.append("\n");
        report.append(estimate_report(passphrase));
        return ActionOutput{.text = std::move(report)};
    });
}

}  // namespace tessara
