// age's recipients (who a file is encrypted to) and identities (what opens
// it): X25519 keys in their Bech32 texts and passphrases through scrypt.
// Each recipient wraps the file key into a stanza; each identity looks at a
// stanza and unwraps it, passes it by, or finds it malformed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secure.h"
#include "crypto/age_header.h"
#include "crypto/age_primitives.h"

namespace tessara {

// The reference tool's work factor for new files, and the highest one a file
// may ask for unless the user allows more: 2^22 costs 4 GiB and seconds.
inline constexpr unsigned kAgeScryptWorkFactor = 18;
inline constexpr unsigned kAgeMaxWorkFactor = 22;

class AgeRecipient {
public:
    virtual ~AgeRecipient() = default;
    virtual Result<AgeStanza> wrap(const AgeFileKey& file_key) const = 0;
    // A passphrase's stanza must be the header's only one.
    virtual bool is_passphrase() const { return false; }
};

enum class Unwrap : std::uint8_t {
    NotMine,    // not addressed to this identity, or it does not open
    Unwrapped,  // `key` is the file key
    Malformed,  // of this identity's type but invalid: the header is refused
    Failed,     // the identity itself could not be used (its passphrase): `error`
};

struct UnwrapResult {
    Unwrap outcome = Unwrap::NotMine;
    AgeFileKey key;
    std::string why;  // for Malformed
    Error error;      // for Failed
};

class AgeIdentity {
public:
    virtual ~AgeIdentity() = default;
    virtual UnwrapResult unwrap(const AgeStanza& stanza) const = 0;
    virtual bool is_passphrase() const { return false; }
};

using AgeRecipients = std::vector<std::unique_ptr<AgeRecipient>>;
using AgeIdentities = std::vector<std::unique_ptr<AgeIdentity>>;

// The file key in a stanza body sealed under a derived key: the body must be
// exactly the sealed size (a longer one is malformed, not tried).
UnwrapResult unwrap_body(std::span<const std::uint8_t, 32> wrap_key, const std::vector<std::uint8_t>& body);

struct AgeX25519Key {
    SecretBytes secret;  // 32 bytes
    Key32 public_key{};
};

// A fresh X25519 identity.
Result<AgeX25519Key> generate_age_x25519();
// "age1...", "AGE-SECRET-KEY-1..." (upper case, as age-keygen writes it).
std::string age_recipient_text(const Key32& public_key);
SecretString age_identity_text(const AgeX25519Key& key);
// The file age-keygen writes: "# created: ...", "# public key: ...", the key.
SecretString age_identity_file(const AgeX25519Key& key, std::string_view created);

// Texts to keys; errors never repeat a secret.
Result<Key32> parse_age_recipient(std::string_view text);
Result<AgeX25519Key> parse_age_identity(std::string_view text);

std::unique_ptr<AgeRecipient> x25519_recipient(const Key32& public_key);
std::unique_ptr<AgeIdentity> x25519_identity(AgeX25519Key key);
std::unique_ptr<AgeRecipient> scrypt_recipient(std::string_view passphrase,
                                               unsigned work_factor = kAgeScryptWorkFactor);
std::unique_ptr<AgeIdentity> scrypt_identity(std::string_view passphrase,
                                             unsigned max_work_factor = kAgeMaxWorkFactor);

}  // namespace tessara
