// The attacker's estimate (crypto/estimate.h) as the lines the Strength tool
// and `tess strength` show after the rating and the checklist.
#pragma once

#include <string_view>

#include "base/secure.h"
#include "crypto/estimate.h"

namespace tessara {

// "Estimated guesses: 10^N.N", the crack time online throttled, offline with
// a slow hash and offline with a fast hash, "Weakest pattern: ..." with the
// part of the text it covers (quoted, or where a quote would show a masked
// or unechoed text: "characters 1–8"), and when the text was too long to
// estimate whole, a line saying how much of it was. Lines joined by LF, no
// final LF. Held as a secret: it may quote the text.
SecretString estimate_report(std::string_view text, bool quote = false);
// The same from an estimate already made of the text.
SecretString estimate_report(const GuessEstimate& estimate, std::string_view text, bool quote);

}  // namespace tessara
