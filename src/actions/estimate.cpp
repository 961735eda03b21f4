/*
 * Builds the strength report from a guess estimate: the one-argument form estimates the text
 * first, the other formats an estimate already made. The guess count is printed once as a power of
 * ten, each of three attack rates gets its crack-time line from crack_time_text, and the weakest
 * pattern is either quoted from the text or located by character positions.
 */
#include "actions/estimate.h"

#include <cstdio>
#include <string>

#include "base/text.h"

namespace tessara {

SecretString estimate_report(std::string_view text, bool quote) {
    return estimate_report(estimate_guesses(text), text, quote);
}

SecretString estimate_report(const GuessEstimate& estimate, std::string_view text, bool quote) {
    char guesses[32];
    std::snprintf(guesses, sizeof guesses, "%.1f", estimate.log10_guesses);

    SecretString report;
    report.append("Estimated guesses: 10^");
    report.append(guesses);
    const struct {
        const char* label;
        double rate;
    } speeds[] = {{"Online, throttled (10/hour): ", kOnlineThrottledRate},
                  {"Offline, slow hash (10⁴/s): ", kOfflineSlowHashRate},
                  {"Offline, fast hash (10¹⁰/s): ", kOfflineFastHashRate}};
    for (const auto& speed : speeds) {
        report.append("\n");
        report.append(speed.label);
        report.append(crack_time_text(estimate.log10_guesses, speed.rate));
    }
    report.append("\nWeakest pattern: ");
    report.append(guess_pattern_text(estimate.weakest));
    if (estimate.weakest != GuessPattern::None && quote) {
        // Shown as openssl would print it: a control character in the text
        // must not act on the terminal or the window.
        SecretString part(visible_controls(text.substr(estimate.weakest_begin, estimate.weakest_size)));
        report.append(" (\"");
        report.append(part);
        report.append("\")");
    } else if (estimate.weakest != GuessPattern::None) {
        // Positions count characters as count_chars does, 1-based and inclusive: a pattern over
        // the first 8 bytes of an ASCII text gives first 1 and last 8, "characters 1–8"; a single
        // character gives "character N".
        const std::size_t first = count_chars(text.substr(0, estimate.weakest_begin)) + 1;
        const std::size_t last =
            first + count_chars(text.substr(estimate.weakest_begin, estimate.weakest_size)) - 1;
        report.append(first == last
                          ? " (character " + std::to_string(first) + ")"
                          : " (characters " + std::to_string(first) + "–" + std::to_string(last) + ")");
    }
    // Only when the estimate stopped short of the text's end; both numbers are character counts,
    // so a text of multibyte characters is not reported in bytes.
    if (estimate.estimated_bytes < text.size()) {
        report.append("\nEstimated from the first ");
        report.append(std::to_string(count_chars(text.substr(0, estimate.estimated_bytes))));
        report.append(" of ");
        report.append(std::to_string(count_chars(text)));
        report.append(" characters");
    }
    return report;
}

}  // namespace tessara
