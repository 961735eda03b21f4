#include "gui/pages/strength_estimate.h"

#include "actions/estimate.h"
#include "base/secure.h"
#include "gui/layout.h"
#include "gui/theme.h"

namespace tessara {

namespace {

// The text last estimated and what was found; both wiped when replaced.
struct EstimateCache {
    SecretString text;
    GuessEstimate estimate;
    SecretString report;
    bool quoted = false;
    bool made = false;
};

const EstimateCache& estimate_of(std::string_view text, bool quote) {
    static EstimateCache cache;
    if (!cache.made || !(cache.text == text)) {
        cache.text = text;
        cache.estimate = estimate_guesses(text);
        cache.made = true;
        cache.report.clear();
    }
    if (cache.report.empty() || cache.quoted != quote) {
        cache.report = estimate_report(cache.estimate, text, quote);
        cache.quoted = quote;
    }
    return cache;
}

// Fewer than a million guesses fall to an online attack; fewer than 10^10
// to an offline one within hours.
Rgba8 guesses_colour(double log10_guesses) {
    if (log10_guesses < 6) return colours::red;
    if (log10_guesses < 10) return colours::amber;
    return colours::green;
}

}  // namespace

void strength_estimate(std::string_view passphrase, bool shown) {
    const EstimateCache& cache = estimate_of(passphrase, shown);
    const Palette& p = current_palette();
    vspace(10);
    std::string_view rest = cache.report.view();
    for (int line = 0; !rest.empty(); ++line) {
        const std::size_t end = rest.find('\n');
        const std::string_view shown = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line == 0) {
            text(shown, guesses_colour(cache.estimate.log10_guesses), 13, Weight::Bold);
        } else {
            wrapped_text(shown, line == 4 ? p.heading_text : p.body_text, 12);
        }
    }
}

}  // namespace tessara
