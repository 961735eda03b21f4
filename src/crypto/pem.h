// PEM armour (RFC 7468) around DER: reading the block of a key file and
// writing the blocks of generated keys.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "result.h"
#include "secure.h"

namespace tessara {

// The DER of the first PEM block of the text, which must carry exactly this
// label (the label is what tells a PKCS#1 key from a PKCS#8 one). Text before
// the block is ignored, as RFC 7468 allows; so is a byte-order mark. The error
// texts describe what was found instead.
Result<SecretBytes> read_pem(std::string_view text, std::string_view label);

// BEGIN line, the Base64 body in lines of 64 characters, END line, each line
// ended by a single LF.
void append_pem(SecretString& out, std::string_view label, std::span<const std::uint8_t> der);

}  // namespace tessara
