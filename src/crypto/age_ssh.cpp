/*
 * Implements age's ssh-ed25519 and ssh-rsa recipients, and the identity that opens their stanzas
 * with an OpenSSH private key. Ed25519 public keys are mapped to their Montgomery u-coordinate so
 * both sides can run X25519, and RSA keys under 2048 bits are refused. Every stanza carries a tag,
 * the Base64 of four bytes of SHA-256 over the key blob, which lets an identity pass over stanzas
 * for other keys before it touches its own private key. Ed25519 wrap and unwrap both tweak the
 * X25519 result with a scalar derived from the key, then run HKDF salted with the share and u. RSA
 * uses OAEP with SHA-256 and a fixed label.
 */
#include "crypto/age_ssh.h"

#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <mutex>
#include <optional>

#include "base/random.h"
#include "crypto/age_header.h"
#include "crypto/ossl.h"

namespace tessara {

namespace {

// Each label is used as the HKDF info or the OAEP label, so wrap and unwrap must use the same
// bytes.
constexpr std::string_view kEd25519Label = "age-encryption.org/v1/ssh-ed25519";
constexpr std::string_view kRsaLabel = "age-encryption.org/v1/ssh-rsa";
constexpr unsigned kMinRsaBits = 2048;

UnwrapResult malformed(std::string why) {
    UnwrapResult r;
    r.outcome = Unwrap::Malformed;
    r.why = std::move(why);
    return r;
}

// The first four bytes of the blob's SHA-256: which key a stanza is for.
std::string ssh_tag(const std::vector<std::uint8_t>& blob) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(blob.data(), blob.size(), digest);
    return base64_raw(std::span(digest, 4));
}

// The Edwards point's y as the Montgomery u = (1 + y) / (1 - y) mod p.
Result<Key32> montgomery_of(std::span<const std::uint8_t> ed25519_public) {
    if (ed25519_public.size() != 32) return fail("invalid Ed25519 key");
    std::uint8_t y_bytes[32];
    std::copy(ed25519_public.begin(), ed25519_public.end(), y_bytes);
    // Bit 255 holds the sign of x, which the map does not use; clearing it leaves only y.
    y_bytes[31] &= 0x7f;
    using Ctx = std::unique_ptr<BN_CTX, OsslFree<BN_CTX_free>>;
    Ctx ctx(BN_CTX_new());
    BnPtr p(BN_new()), y(BN_lebin2bn(y_bytes, 32, nullptr)), one(BN_new()), num(BN_new()), den(BN_new()),
        u(BN_new());
    if (!ctx || !p || !y || !one || !num || !den || !u) return fail(ErrorKind::OutOfMemory, "Out of memory");
    // p = 2^255 - 19, built as 1 shifted left by 255, minus 19.
    BN_set_word(p.get(), 1);
    BN_lshift(p.get(), p.get(), 255);
    BN_sub_word(p.get(), 19);
    BN_one(one.get());
    // A y at or above p is a non-canonical encoding and is refused.
    if (BN_cmp(y.get(), p.get()) >= 0) return fail("invalid Ed25519 key");
    BN_mod_add(num.get(), one.get(), y.get(), p.get(), ctx.get());
    BN_mod_sub(den.get(), one.get(), y.get(), p.get(), ctx.get());
    // y = 1 makes the denominator zero and is refused. y = 0 gives u = 1, and y = p - 1 gives num
    // = 0 and so u = 0.
    if (BN_is_zero(den.get()) || BN_mod_inverse(den.get(), den.get(), p.get(), ctx.get()) == nullptr)
        return fail("invalid Ed25519 key");
    BN_mod_mul(u.get(), num.get(), den.get(), p.get(), ctx.get());
    Key32 out{};
    BN_bn2lebinpad(u.get(), out.data(), int(out.size()));
    return out;
}

Status ed25519_tweak(const std::vector<std::uint8_t>& blob, SecretArray<32>& tweak) {
    // No key material, the public key as the salt.
    return hkdf_sha256({}, blob, kEd25519Label, std::span<std::uint8_t, 32>(tweak.data(), 32));
}

class SshEd25519Recipient final : public AgeRecipient {
public:
    SshEd25519Recipient(std::vector<std::uint8_t> blob, Key32 montgomery)
        : blob_(std::move(blob)), theirs_(montgomery), tag_(ssh_tag(blob_)) {}
    // The ephemeral scalar produces the share put in the stanza. Its X25519 with the recipient's u
    // then goes through a second X25519 with the tweak as scalar. The tweak comes from the public
    // blob, so the identity can derive the same one.
    Result<AgeStanza> wrap(const AgeFileKey& file_key) const override {
        SecretArray<32> ephemeral, tweak, wrap_key;
        if (auto drawn = random_bytes(ephemeral.data(), 32); !drawn) return drawn.failure();
        const std::span<const std::uint8_t, 32> secret(ephemeral.data(), 32);
        const Key32 share = x25519_base(secret);
        auto shared = x25519(secret, theirs_);
        if (!shared) return fail("Invalid ssh-ed25519 recipient");
        if (auto t = ed25519_tweak(blob_, tweak); !t) return t.failure();
        auto tweaked = x25519(std::span<const std::uint8_t, 32>(tweak.data(), 32), shared.value());
        secure_wipe(shared.value().data(), 32);
        if (!tweaked) return fail("Invalid ssh-ed25519 recipient");
        // The salt is the share followed by the recipient's u, 64 bytes in all, the same order
        // unwrap_ed25519 rebuilds from the stanza and its own key.
        std::vector<std::uint8_t> salt(share.begin(), share.end());
        salt.insert(salt.end(), theirs_.begin(), theirs_.end());
        if (auto derived = hkdf_sha256(tweaked.value(), salt, kEd25519Label,
                                       std::span<std::uint8_t, 32>(wrap_key.data(), 32));
            !derived)
            return derived.failure();
        secure_wipe(tweaked.value().data(), 32);
        const SecretBytes body =
            aead_seal_zero_nonce(std::span<const std::uint8_t, 32>(wrap_key.data(), 32), file_key.bytes);
        // The arguments are the tag and the unpadded share, 43 characters for 32 bytes. The body
        // is the 16-byte file key followed by its 16-byte tag.
        return AgeStanza{"ssh-ed25519", {tag_, base64_raw(share)}, {body.begin(), body.end()}};
    }

private:
    std::vector<std::uint8_t> blob_;
    Key32 theirs_;
    std::string tag_;
};

class SshRsaRecipient final : public AgeRecipient {
public:
    explicit SshRsaRecipient(SshPublicKey key) : key_(std::move(key)), tag_(ssh_tag(key_.blob)) {}
    Result<AgeStanza> wrap(const AgeFileKey& file_key) const override {
        ErrorQueueGuard guard;
        PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key_.pkey.get(), nullptr));
        // OpenSSL keeps the label it is given and frees it with the context.
        auto* label = static_cast<unsigned char*>(OPENSSL_memdup(kRsaLabel.data(), kRsaLabel.size()));
        std::size_t len = 0;
        if (!ctx || label == nullptr || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
            EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1 ||
            EVP_PKEY_CTX_set0_rsa_oaep_label(ctx.get(), label, int(kRsaLabel.size())) != 1) {
            OPENSSL_free(label);
            return fail("RSA-OAEP failed: " + openssl_error());
        }
        // The first call, with a null output, returns the ciphertext size, 256 bytes for a
        // 2048-bit key. The second call encrypts into a buffer of that size, and len then trims
        // it.
        if (EVP_PKEY_encrypt(ctx.get(), nullptr, &len, file_key.bytes.data(), file_key.bytes.size()) != 1)
            return fail("RSA-OAEP failed: " + openssl_error());
        std::vector<std::uint8_t> body(len);
        if (EVP_PKEY_encrypt(ctx.get(), body.data(), &len, file_key.bytes.data(), file_key.bytes.size()) != 1)
            return fail("RSA-OAEP failed: " + openssl_error());
        body.resize(len);
        return AgeStanza{"ssh-rsa", {tag_}, std::move(body)};
    }

private:
    SshPublicKey key_;
    std::string tag_;
};

// A private key, opened when first needed.
class SshIdentity final : public AgeIdentity {
public:
    // The tag is computed once from the public part already held in info_, so checking a stanza's
    // tag never needs the private key.
    SshIdentity(std::string_view file, OpenSshPrivateInfo info, KeyPassphrase ask)
        : file_(file), info_(std::move(info)), ask_(std::move(ask)), tag_(ssh_tag(info_.pub.blob)) {}

    // The checks run before the private key is touched. Another type or another tag returns
    // NotMine, and a wrong argument count for this type is Malformed. Only a stanza that passes
    // every check reaches the key, so a passphrase is asked for only when a stanza is addressed to
    // this key.
    UnwrapResult unwrap(const AgeStanza& stanza) const override {
        const bool ed25519 = info_.pub.type == SshKeyType::Ed25519;
        if (stanza.type != (ed25519 ? "ssh-ed25519" : "ssh-rsa")) return {};
        if (stanza.args.size() != (ed25519 ? 2u : 1u)) return malformed("invalid " + stanza.type + " stanza");
        if (stanza.args[0] != tag_) return {};
        std::vector<std::uint8_t> share;
        if (ed25519) {
            auto decoded = decode_age_argument(stanza.args[1], 32);
            if (!decoded) return malformed("invalid ssh-ed25519 stanza");
            share = std::move(decoded).value();
            // A body of exactly 32 bytes, the file key plus its tag, is required before the key is
            // opened.
            if (stanza.body.size() != kAgeFileKeySize + 16) return malformed("invalid ssh-ed25519 stanza");
        }
        // The lock covers both opening and using key_, so concurrent unwraps open the file once. A
        // failed open leaves key_ empty, and the next matching stanza tries again, asking again.
        std::lock_guard lock(mutex_);
        if (!key_) {
            SecretString passphrase;
            if (info_.encrypted()) {
                auto asked =
                    ask_ ? ask_() : Result<SecretString>(missing("The key is protected by a passphrase"));
                if (!asked) return failed(asked.failure());
                passphrase = std::move(asked).value();
            }
            auto opened = read_openssh_private(file_.view(), passphrase.view());
            if (!opened) return failed(opened.failure());
            key_.emplace(std::move(opened).value());
        }
        return ed25519 ? unwrap_ed25519(stanza, share) : unwrap_rsa(stanza);
    }

private:
    // The prefix marks a key that could not be opened, as distinct from a stanza that did not
    // match.
    static UnwrapResult failed(const Error& error) {
        UnwrapResult r;
        r.outcome = Unwrap::Failed;
        r.error = error.prefixed("SSH identity: ");
        return r;
    }

    UnwrapResult unwrap_ed25519(const AgeStanza& stanza, const std::vector<std::uint8_t>& share) const {
        // The X25519 scalar of an Ed25519 key: the first half of SHA-512 of its seed.
        SecretArray<64> expanded;
        SHA512(key_->ed25519_seed.data(), key_->ed25519_seed.size(), expanded.data());
        auto ours = montgomery_of(ssh_ed25519_public_bytes(info_.pub));
        if (!ours) return malformed("invalid ssh-ed25519 key");
        // X25519 clamps its scalar itself, so the first half of the hash is used without masking.
        auto shared = x25519(std::span<const std::uint8_t, 32>(expanded.data(), 32),
                             std::span<const std::uint8_t, 32>(share.data(), 32));
        if (!shared) return malformed("invalid ssh-ed25519 stanza: low-order share");
        SecretArray<32> tweak, wrap_key;
        if (!ed25519_tweak(info_.pub.blob, tweak)) return {};
        auto tweaked = x25519(std::span<const std::uint8_t, 32>(tweak.data(), 32), shared.value());
        secure_wipe(shared.value().data(), 32);
        if (!tweaked) return malformed("invalid ssh-ed25519 stanza");
        // Rebuilds the sender's salt: the share from the stanza, then this key's own u.
        std::vector<std::uint8_t> salt = share;
        salt.insert(salt.end(), ours.value().begin(), ours.value().end());
        if (!hkdf_sha256(tweaked.value(), salt, kEd25519Label,
                         std::span<std::uint8_t, 32>(wrap_key.data(), 32)))
            return {};
        secure_wipe(tweaked.value().data(), 32);
        return unwrap_body(std::span<const std::uint8_t, 32>(wrap_key.data(), 32), stanza.body);
    }

    // A failed decryption returns NotMine, so a stanza whose tag matches by chance but belongs to
    // another RSA key ends here.
    UnwrapResult unwrap_rsa(const AgeStanza& stanza) const {
        ErrorQueueGuard guard;
        PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key_->pkey.get(), nullptr));
        auto* label = static_cast<unsigned char*>(OPENSSL_memdup(kRsaLabel.data(), kRsaLabel.size()));
        if (!ctx || label == nullptr || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
            EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1 ||
            EVP_PKEY_CTX_set0_rsa_oaep_label(ctx.get(), label, int(kRsaLabel.size())) != 1) {
            OPENSSL_free(label);
            return {};
        }
        // len goes in as the buffer's capacity and comes back as the plaintext length, which must
        // be exactly 16.
        SecretBytes plain(stanza.body.size() + 1);
        std::size_t len = plain.size();
        if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &len, stanza.body.data(), stanza.body.size()) != 1)
            return {};
        if (len != kAgeFileKeySize) return malformed("invalid ssh-rsa stanza: the file key is not 16 bytes");
        UnwrapResult r;
        r.outcome = Unwrap::Unwrapped;
        std::copy_n(plain.begin(), kAgeFileKeySize, r.key.bytes.begin());
        return r;
    }

    SecretString file_;
    OpenSshPrivateInfo info_;
    KeyPassphrase ask_;
    std::string tag_;
    mutable std::mutex mutex_;
    // Empty until the first successful open, then reused for every later stanza; mutable so the
    // const unwrap can fill it under mutex_.
    mutable std::optional<SshPrivateKey> key_;
};

}  // namespace

// The u-coordinate is computed once here, so an invalid Ed25519 key fails when the recipient is
// created, not at each wrap.
Result<std::unique_ptr<AgeRecipient>> ssh_recipient(SshPublicKey key) {
    switch (key.type) {
        case SshKeyType::Ed25519: {
            auto u = montgomery_of(ssh_ed25519_public_bytes(key));
            if (!u) return u.failure();
            return std::unique_ptr<AgeRecipient>(std::make_unique<SshEd25519Recipient>(key.blob, u.value()));
        }
        case SshKeyType::Rsa:
            if (key.bits < kMinRsaBits)
                return fail("ssh-rsa keys under 2048 bits are not supported (" + std::to_string(key.bits) +
                            " bits)");
            return std::unique_ptr<AgeRecipient>(std::make_unique<SshRsaRecipient>(std::move(key)));
        default:
            return fail(std::string("unsupported key type '") + ssh_key_type_name(key.type) + "'");
    }
}

// Only the file's public part and its encryption state are read here; the private key waits for
// the first matching stanza.
Result<std::unique_ptr<AgeIdentity>> ssh_identity(std::string_view private_key_file, KeyPassphrase ask) {
    auto info = inspect_openssh_private(private_key_file);
    if (!info) return info.failure();
    const SshKeyType type = info.value().pub.type;
    if (type != SshKeyType::Ed25519 && type != SshKeyType::Rsa)
        return fail(std::string("unsupported SSH key type '") + ssh_key_type_name(type) +
                    "' (age takes ssh-ed25519 and ssh-rsa)");
    return std::unique_ptr<AgeIdentity>(
        std::make_unique<SshIdentity>(private_key_file, std::move(info).value(), std::move(ask)));
}

}  // namespace tessara
