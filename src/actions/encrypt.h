// The Encrypt page's two actions and `tess encrypt`/`decrypt`: the passphrase
// envelope (crypto/envelope.h) in its one-line Base64 text form.
#pragma once

#include "base/action.h"
#include "crypto/envelope.h"

namespace tessara {

// The Encrypt action: "Passphrase required", "Input required", then the
// envelope in its one-line Base64 text form. The plaintext's storage becomes
// the text's (sealed and encoded in place), so a large input costs about a
// third more memory, not three times as much.
ActionResult encrypt_text(Cipher cipher, std::string_view passphrase, SecretString plaintext);

// The Decrypt action: the same missing-input texts, then the trimmed Base64
// text decoded ("Invalid base64: ...") and opened, in place. Line breaks and
// spaces between the symbols (a wrapped envelope) are left out. The output is
// the plaintext bytes exactly.
ActionResult decrypt_text(std::string_view passphrase, SecretString ciphertext);

}  // namespace tessara
