// The attacker's estimate under the Strength tool's rating. It is made again
// only when the text changes, never on every frame, and on a worker: a few
// texts (long runs like "1212...") take the estimator a second or more, which
// must not hold the window.
#pragma once

namespace tessara {

struct App;
struct GuiContext;

// What the page last asked its worker, and what the worker made.
struct StrengthEstimateState;

// The estimate of app.tool_input. While the field is shown the weakest part
// is quoted; while it is masked, only where that part lies is said.
void strength_estimate(App& app, GuiContext& gui);

}  // namespace tessara
