// The attacker's estimate under the Strength tool's rating. It is made again
// only when the text changes, never on every frame, and on a worker: a few
// texts (long runs like "1212...") take the estimator a second or more, which
// must not hold the window.
#pragma once

#include <string_view>

namespace tessara {

struct GuiContext;

// shown: the field shows the passphrase, so the weakest part may be quoted;
// while it is masked, only where that part lies is said.
void strength_estimate(GuiContext& gui, std::string_view passphrase, bool shown);

}  // namespace tessara
