// The Hex tool's actions over the codecs of crypto/codec.h.
#pragma once

#include "base/action.h"
#include "crypto/codec.h"

namespace tessara {

// The Hex tool's two actions: "Input required", then the lower-case hex of
// the input's bytes, or the bytes a hex text (bytes may be set apart, as
// hex_decode_separated reads them) stands for.
ActionResult hex_encode_text(std::string_view input);
ActionResult hex_decode_text(std::string_view input);

}  // namespace tessara
