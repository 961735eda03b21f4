// The attacker's estimate under the Strength tool's rating: made again only
// when the text changes, never on every frame.
#pragma once

#include <string_view>

namespace tessara {

// shown: the field shows the passphrase, so the weakest part may be quoted;
// while it is masked, only where that part lies is said.
void strength_estimate(std::string_view passphrase, bool shown);

}  // namespace tessara
