// The strength meter's report as `tess strength` prints it (crypto/strength.h
// rates the passphrase).
#pragma once

#include <string>
#include <string_view>

#include "base/action.h"
#include "crypto/strength.h"

namespace tessara {

// Rating, "Length: N characters" and the four-entry checklist, one per line,
// without a final line feed (the command line's report).
std::string strength_report(std::string_view text);

// `tess strength`: "Passphrase required", then the report and the
// attacker's estimate (actions/estimate.h) after it.
ActionResult strength_text(std::string_view passphrase);

}  // namespace tessara
