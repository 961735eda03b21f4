/*
 * Implements age's two recipient kinds, X25519 keys and scrypt passphrases, plus key generation
 * and the Bech32 text forms of keys. A recipient's wrap derives a 32-byte wrap key and seals the
 * file key under a zero nonce into a stanza. The matching identity rederives that key from the
 * stanza's arguments and opens the body through unwrap_body. Unwrap returns an empty result for a
 * stanza of another type, or for a body that does not open, so the decrypt loop moves on.
 * Malformed is reserved for stanzas that break the format or limits.
 */
#include "crypto/age_keys.h"

#include <algorithm>
#include <cstring>

#include "base/random.h"
#include "crypto/bech32.h"

namespace tessara {

namespace {

constexpr std::string_view kX25519Label = "age-encryption.org/v1/X25519";
constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";

UnwrapResult malformed(std::string why) {
    UnwrapResult r;
    r.outcome = Unwrap::Malformed;
    r.why = std::move(why);
    return r;
}

// Callers pass only vectors already known to hold 32 bytes, such as arguments decoded at that
// size.
std::span<const std::uint8_t, 32> span32(const std::vector<std::uint8_t>& v) {
    return std::span<const std::uint8_t, 32>(v.data(), 32);
}

class X25519Recipient final : public AgeRecipient {
public:
    explicit X25519Recipient(const Key32& key) : key_(key) {}
    Result<AgeStanza> wrap(const AgeFileKey& file_key) const override {
        // A fresh ephemeral secret is drawn per wrap. Its public share goes into the stanza so the
        // identity can reach the same shared secret.
        SecretArray<32> ephemeral;
        if (auto drawn = random_bytes(ephemeral.data(), 32); !drawn) return drawn.failure();
        const std::span<const std::uint8_t, 32> secret(ephemeral.data(), 32);
        const Key32 share = x25519_base(secret);
        auto shared = x25519(secret, key_);
        // A failed exchange with the recipient's key is reported as an invalid recipient.
        if (!shared) return fail("Invalid X25519 recipient");
        // The salt is the share followed by the recipient's public key, 64 bytes in all. The
        // identity builds the same salt from the stanza argument and its own public key.
        std::vector<std::uint8_t> salt(share.begin(), share.end());
        salt.insert(salt.end(), key_.begin(), key_.end());
        SecretArray<32> wrap_key;
        if (auto derived = hkdf_sha256(shared.value(), salt, kX25519Label,
                                       std::span<std::uint8_t, 32>(wrap_key.data(), 32));
            !derived)
            return derived.failure();
        // The shared secret is wiped once the wrap key has been derived from it.
        secure_wipe(shared.value().data(), 32);
        const SecretBytes body =
            aead_seal_zero_nonce(std::span<const std::uint8_t, 32>(wrap_key.data(), 32), file_key.bytes);
        // The share is the only argument, in unpadded Base64; the body is the sealed file key with
        // its tag.
        return AgeStanza{"X25519", {base64_raw(share)}, {body.begin(), body.end()}};
    }

private:
    Key32 key_;
};

class X25519Identity final : public AgeIdentity {
public:
    explicit X25519Identity(AgeX25519Key key) : key_(std::move(key)) {}
    UnwrapResult unwrap(const AgeStanza& stanza) const override {
        // A stanza of another type gives an empty result, so the caller tries the next stanza.
        if (stanza.type != "X25519") return {};
        if (stanza.args.size() != 1) return malformed("invalid X25519 stanza");
        auto share = decode_age_argument(stanza.args[0], 32);
        if (!share) return malformed("invalid X25519 stanza");
        if (stanza.body.size() != 32) return malformed("invalid X25519 stanza");
        auto shared =
            x25519(std::span<const std::uint8_t, 32>(key_.secret.data(), 32), span32(share.value()));
        // A failed exchange, such as a low-order share, is malformed rather than a non-match, and
        // stops decryption.
        if (!shared) return malformed("invalid X25519 stanza: low-order share");
        std::vector<std::uint8_t> salt = share.value();
        salt.insert(salt.end(), key_.public_key.begin(), key_.public_key.end());
        SecretArray<32> wrap_key;
        // A derivation failure is treated as this identity not matching.
        if (!hkdf_sha256(shared.value(), salt, kX25519Label,
                         std::span<std::uint8_t, 32>(wrap_key.data(), 32)))
            return {};
        secure_wipe(shared.value().data(), 32);
        return unwrap_body(std::span<const std::uint8_t, 32>(wrap_key.data(), 32), stanza.body);
    }

private:
    AgeX25519Key key_;
};

// The scrypt salt is the label followed by the random salt. The label is 28 bytes, so a 16-byte
// salt gives 44 bytes.
std::vector<std::uint8_t> scrypt_salt(std::span<const std::uint8_t> salt) {
    std::vector<std::uint8_t> out(kScryptLabel.size() + salt.size());
    std::memcpy(out.data(), kScryptLabel.data(), kScryptLabel.size());
    std::memcpy(out.data() + kScryptLabel.size(), salt.data(), salt.size());
    return out;
}

class ScryptRecipient final : public AgeRecipient {
public:
    ScryptRecipient(std::string_view passphrase, unsigned work_factor)
        : passphrase_(passphrase), work_factor_(work_factor) {}
    bool is_passphrase() const override { return true; }
    Result<AgeStanza> wrap(const AgeFileKey& file_key) const override {
        // A random 16-byte salt is drawn per wrap. The work factor is written in decimal as the
        // second argument, and the identity parses it back.
        std::array<std::uint8_t, 16> salt{};
        if (auto drawn = random_bytes(salt.data(), salt.size()); !drawn) return drawn.failure();
        SecretArray<32> wrap_key;
        if (auto derived = scrypt_32(passphrase_, scrypt_salt(salt), work_factor_,
                                     std::span<std::uint8_t, 32>(wrap_key.data(), 32));
            !derived)
            return derived.failure();
        const SecretBytes body =
            aead_seal_zero_nonce(std::span<const std::uint8_t, 32>(wrap_key.data(), 32), file_key.bytes);
        return AgeStanza{
            "scrypt", {base64_raw(salt), std::to_string(work_factor_)}, {body.begin(), body.end()}};
    }

private:
    SecretString passphrase_;
    unsigned work_factor_;
};

class ScryptIdentity final : public AgeIdentity {
public:
    ScryptIdentity(std::string_view passphrase, unsigned max_work_factor)
        : passphrase_(passphrase), max_(max_work_factor) {}
    bool is_passphrase() const override { return true; }
    UnwrapResult unwrap(const AgeStanza& stanza) const override {
        if (stanza.type != "scrypt") return {};
        if (stanza.args.size() != 2) return malformed("invalid scrypt stanza");
        auto salt = decode_age_argument(stanza.args[0], 16);
        if (!salt) return malformed("invalid scrypt stanza");
        const std::string& wf = stanza.args[1];
        // Decimal without a leading zero; two digits are more than any allowed.
        if (wf.empty() || wf.size() > 2 || wf[0] < '1' || wf[0] > '9' ||
            !std::all_of(wf.begin(), wf.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return malformed("invalid scrypt work factor");
        // stoul cannot throw here, because the text was checked to be one or two digits, 1..99.
        const unsigned work_factor = unsigned(std::stoul(wf));
        // The cap stops a file from forcing an arbitrarily high scrypt cost. For example, with
        // max_ at 18, "20" fails, and the message names the option that raises the cap.
        if (work_factor > max_) {
            return malformed("scrypt work factor " + wf + " is above the allowed " + std::to_string(max_) +
                             " (--max-work-factor raises it)");
        }
        if (stanza.body.size() != 32) return malformed("invalid scrypt stanza");
        SecretArray<32> wrap_key;
        // A scrypt failure is reported as malformed, which stops decryption instead of trying
        // other stanzas.
        if (auto derived = scrypt_32(passphrase_, scrypt_salt(salt.value()), work_factor,
                                     std::span<std::uint8_t, 32>(wrap_key.data(), 32));
            !derived)
            return malformed("scrypt failed: " + derived.error());
        return unwrap_body(std::span<const std::uint8_t, 32>(wrap_key.data(), 32), stanza.body);
    }

private:
    SecretString passphrase_;
    unsigned max_;
};

}  // namespace

UnwrapResult unwrap_body(std::span<const std::uint8_t, 32> wrap_key, const std::vector<std::uint8_t>& body) {
    // A body of the wrong length breaks the format and is malformed.
    if (body.size() != kAgeFileKeySize + 16) return malformed("invalid stanza body length");
    auto opened = aead_open_zero_nonce(wrap_key, body);
    // A body that does not authenticate under this wrap key gives an empty result. A wrong key or
    // passphrase therefore lets the search continue, and the caller turns an overall miss into a
    // refusal.
    if (!opened) return {};
    UnwrapResult r;
    r.outcome = Unwrap::Unwrapped;
    std::copy(opened.value().begin(), opened.value().end(), r.key.bytes.begin());
    return r;
}

Result<AgeX25519Key> generate_age_x25519() {
    AgeX25519Key key;
    // The secret is 32 random bytes, and the public key follows from it by base-point
    // multiplication.
    key.secret.resize(32);
    if (auto drawn = random_bytes(key.secret.data(), 32); !drawn) return drawn.failure();
    key.public_key = x25519_base(std::span<const std::uint8_t, 32>(key.secret.data(), 32));
    return key;
}

std::string age_recipient_text(const Key32& public_key) { return bech32_encode("age", public_key); }

SecretString age_identity_text(const AgeX25519Key& key) {
    std::string text = bech32_encode("age-secret-key-", key.secret);
    SecretString out;
    // The Bech32 text is upper-cased letter by letter into a SecretString, and the lower-case copy
    // is then wiped.
    for (char c : text) out.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    secure_wipe(text.data(), text.size());
    return out;
}

// Writes two '#' lines, holding the creation text and the public key, then the secret key line,
// each ending in LF.
SecretString age_identity_file(const AgeX25519Key& key, std::string_view created) {
    SecretString out;
    out.append("# created: ");
    out.append(created);
    out.append("\n# public key: ");
    out.append(age_recipient_text(key.public_key));
    out.append("\n");
    out.append(age_identity_text(key).view());
    out.append("\n");
    return out;
}

Result<Key32> parse_age_recipient(std::string_view text) {
    auto decoded = bech32_decode(text);
    if (!decoded) return fail("invalid age recipient: " + decoded.error());
    // The human-readable part must be "age" and the data exactly 32 bytes.
    if (decoded.value().hrp != "age") return fail("invalid age recipient: not an age1 key");
    if (decoded.value().data.size() != 32) return fail("invalid age recipient: wrong length");
    Key32 key{};
    std::copy(decoded.value().data.begin(), decoded.value().data.end(), key.begin());
    return key;
}

Result<AgeX25519Key> parse_age_identity(std::string_view text) {
    auto decoded = bech32_decode(text);
    if (!decoded) return fail("invalid age identity: " + decoded.error());
    // The human-readable part must be "age-secret-key-" and the data exactly 32 bytes.
    if (decoded.value().hrp != "age-secret-key-")
        return fail("invalid age identity: not an AGE-SECRET-KEY-1 key");
    if (decoded.value().data.size() != 32) return fail("invalid age identity: wrong length");
    AgeX25519Key key;
    key.secret = std::move(decoded.value().data);
    // The public key is recomputed from the secret, because the text carries only the secret.
    key.public_key = x25519_base(std::span<const std::uint8_t, 32>(key.secret.data(), 32));
    return key;
}

// The factories hide the concrete classes; callers hold them only through AgeRecipient or
// AgeIdentity.
std::unique_ptr<AgeRecipient> x25519_recipient(const Key32& public_key) {
    return std::make_unique<X25519Recipient>(public_key);
}
std::unique_ptr<AgeIdentity> x25519_identity(AgeX25519Key key) {
    return std::make_unique<X25519Identity>(std::move(key));
}
std::unique_ptr<AgeRecipient> scrypt_recipient(std::string_view passphrase, unsigned work_factor) {
    return std::make_unique<ScryptRecipient>(passphrase, work_factor);
}
std::unique_ptr<AgeIdentity> scrypt_identity(std::string_view passphrase, unsigned max_work_factor) {
    return std::make_unique<ScryptIdentity>(passphrase, max_work_factor);
}

}  // namespace tessara
