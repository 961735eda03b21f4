// age files (age-encryption.org/v1): a header that wraps a random file key
// for each recipient, then the STREAM payload under a key derived from it.
// Encrypting and decrypting stream from a source to a sink in constant
// memory, armored or binary; failures say which part of the file refused.
#pragma once

#include <cstdint>

#include "base/action.h"
#include "base/streams.h"
#include "crypto/age_keys.h"

namespace tessara {

// Which part of a file a decryption failed on, as the age testkit tells
// failures apart. NoMatch, Hmac and Payload are refusals (ErrorKind::Refused):
// the wrong key, a wrong passphrase, or a damaged or changed file.
enum class AgeFault : std::uint8_t { None, Armor, Header, NoMatch, Hmac, Payload, Other };

// Fails before writing anything on no recipients, or a passphrase beside
// other recipients.
Status age_encrypt(const AgeRecipients& recipients, ByteSource& in, ByteSink& out, bool armor,
                   const Progress& progress = {});

// How the input is taken: armored when it starts with "-----" or
// whitespace, or as the caller knows it to be.
enum class AgeInput : std::uint8_t { Detect, Binary, Armored };

// Detects armor by itself unless told. Whatever part of the payload verified before a
// failure has been written to `out`; `fault` learns the part that failed.
Status age_decrypt(const AgeIdentities& identities, ByteSource& in, ByteSink& out,
                   const Progress& progress = {}, AgeFault* fault = nullptr,
                   AgeInput input = AgeInput::Detect);

}  // namespace tessara
