// The Keys page's Generate action and `tess keygen`: the key kinds, their
// default counts, and the key text of each (crypto/keys.h makes the keys).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/action.h"
#include "crypto/keys.h"

namespace tessara {

// "=== PRIVATE KEY ===\n" private "\n\n=== PUBLIC KEY ===\n" public; wipes the pair.
SecretString key_pair_text(PemKeyPair&& pair);

enum class KeyKind : std::uint8_t { Aes256, Aes128, Rsa, Ed25519, RandomHex, Password, Passphrase, AgeIdentity };

// "AES-256", "AES-128", "RSA", "Ed25519", "Random Hex", "Password", "Passphrase", "age identity"
std::string_view key_kind_name(KeyKind kind);

// The count a kind takes when none is given: RSA 2048 bits, Random Hex 32
// bytes, Password 24 characters; the other kinds take none.
std::uint64_t default_key_count(KeyKind kind);

// The Generate action: the key text of the kind, with the count (bits, bytes
// or characters) or its default. RSA can take many seconds. A password may
// leave out look-alike characters; a passphrase takes the default options
// (actions/passphrase.h has the others).
ActionResult generate_key(KeyKind kind, std::optional<std::uint64_t> count = std::nullopt,
                          bool no_lookalikes = false);

// A key pair as its two PEM texts, for writing each to a file of its own.
Result<PemKeyPair> generate_key_pair(KeyKind kind, std::optional<std::uint64_t> bits = std::nullopt);

// The window's number fields: optional "+", digits only, fits 64 bits;
// anything else gives nothing (and so the default).
std::optional<std::uint64_t> parse_count(std::string_view text);

}  // namespace tessara
