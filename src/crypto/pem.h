// PEM armour (RFC 7468) around DER: reading the block of a key file and
// writing the blocks of generated keys.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "base/secure.h"

namespace tessara {

// The DER of the first PEM block of the text that carries exactly this label
// (the label is what tells a PKCS#1 key from a PKCS#8 one). Text around and
// between blocks is ignored, as RFC 7468 allows, and so are blocks with other
// labels and a byte-order mark. When no block has the label, the error names
// the first label found instead.
Result<SecretBytes> read_pem(std::string_view text, std::string_view label);

// BEGIN line, the Base64 body in lines of 64 characters, END line, each line
// ended by a single LF.
void append_pem(SecretString& out, std::string_view label, std::span<const std::uint8_t> der);

}  // namespace tessara
