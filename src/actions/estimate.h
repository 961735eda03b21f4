// The attacker's estimate (crypto/estimate.h) as the lines the Strength tool
// and `tess strength` show after the rating and the checklist.
#pragma once

#include <string_view>

#include "base/secure.h"

namespace tessara {

// "Estimated guesses: 10^N.N", the crack time online throttled, offline with
// a slow hash and offline with a fast hash, "Weakest pattern: ..." (with the
// part of the text it covers), and when the text was too long to estimate
// whole, a line saying how much of it was. Lines joined by LF, no final LF.
// Held as a secret: it quotes the text.
SecretString estimate_report(std::string_view text);

}  // namespace tessara
