/*
 * Builds and checks SSHSIG signatures. signed_data assembles the bytes that are actually signed.
 * sshsig_sign signs them and wraps the result in the armored envelope, parse_sshsig unpacks an
 * envelope into an SshSignature, and sshsig_verify rebuilds the signed bytes and checks them
 * against the key. ECDSA values travel as two mpints on the wire, but OpenSSL produces and takes
 * DER, so signing and verifying convert between the two. key_md picks the hash OpenSSL applies
 * inside the signature, which is separate from the SSHSIG hash the caller digested the message
 * with.
 */
#include "crypto/sshsig.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include "crypto/codec.h"
#include "crypto/pem.h"
#include "crypto/ssh_wire.h"

namespace tessara {

namespace {

constexpr std::string_view kMagic = "SSHSIG";
constexpr std::uint32_t kVersion = 1;

// What is signed: the magic, the namespace, the reserved field, the hash's
// name and the message's digest.
std::vector<std::uint8_t> signed_data(std::string_view ns, SshSigHash hash, std::span<const std::uint8_t> digest) {
    // The magic goes in raw, with no length, and each later field is a length-prefixed string. The
    // envelope's version and key blob are not part of the signed bytes.
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    SshWriter w(out);
    w.text(ns);
    w.text("");
    w.text(sshsig_hash_name(hash));
    w.string(digest);
    return out;
}

// The digest a key type signs with; nullptr for Ed25519, which takes none.
const EVP_MD* key_md(SshKeyType type, std::string_view algorithm) {
    switch (type) {
        case SshKeyType::Ed25519: return nullptr;
        case SshKeyType::EcdsaP256: return EVP_sha256();
        case SshKeyType::EcdsaP384: return EVP_sha384();
        case SshKeyType::EcdsaP521: return EVP_sha512();
        // rsa-sha2-256 selects SHA-256, and any other name selects SHA-512. In verify,
        // algorithm_fits has already limited the name to those two.
        case SshKeyType::Rsa: return algorithm == "rsa-sha2-256" ? EVP_sha256() : EVP_sha512();
    }
    // Reached only for a value outside the enum's cases.
    return nullptr;
}

bool algorithm_fits(SshKeyType type, std::string_view algorithm) {
    if (type == SshKeyType::Rsa) return algorithm == "rsa-sha2-512" || algorithm == "rsa-sha2-256";
    return algorithm == ssh_key_type_name(type);
}

using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, OsslFree<ECDSA_SIG_free>>;

}  // namespace

const char* sshsig_hash_name(SshSigHash hash) { return hash == SshSigHash::Sha256 ? "sha256" : "sha512"; }
DigestAlgo sshsig_digest(SshSigHash hash) { return hash == SshSigHash::Sha256 ? DigestAlgo::Sha256 : DigestAlgo::Sha512; }
std::optional<SshSigHash> sshsig_hash_named(std::string_view name) {
    if (name == "sha512") return SshSigHash::Sha512;
    if (name == "sha256") return SshSigHash::Sha256;
    return std::nullopt;
}

Result<SshSignature> parse_sshsig(std::string_view armored) {
    auto bytes = read_pem(armored, "SSH SIGNATURE");
    if (!bytes) return fail("not an SSH signature: " + bytes.error());
    SshReader in(bytes.value());
    auto magic = in.raw(kMagic.size());
    if (!in.ok() || !std::equal(magic.begin(), magic.end(), kMagic.begin())) return fail("not an SSH signature");
    const std::uint32_t version = in.u32();
    // A version read past the end leaves the reader failed and falls through to the truncation
    // message instead of reporting version 0.
    if (in.ok() && version != kVersion) return fail("unsupported signature version " + std::to_string(version));
    auto key_blob = in.string();
    SshSignature sig;
    sig.ns = std::string(in.text());
    // The reserved field is read only to step past it, and its content is ignored.
    in.string();  // reserved
    const std::string_view hash = in.text();
    auto sig_blob = in.string();
    // One check covers every read above, because a failed read latches the reader.
    if (!in.ok()) return fail("truncated SSH signature");
    if (!in.at_end()) return fail("unexpected bytes after the SSH signature");
    auto named = sshsig_hash_named(hash);
    // The name is cut to 32 characters so a long field cannot flood the message.
    if (!named) return fail("unsupported signature hash '" + std::string(hash.substr(0, 32)) + "'");
    sig.hash = *named;
    auto key = ssh_public_from_blob(key_blob);
    if (!key) return fail("the signature's key: " + key.error());
    sig.key = std::move(key.value());
    // The signature blob nests its own algorithm name and value. at_end is false once the reader
    // has failed, so a truncated blob is also caught here.
    SshReader blob(sig_blob);
    sig.algorithm = std::string(blob.text());
    auto value = blob.string();
    if (!blob.at_end()) return fail("invalid signature blob");
    sig.signature.assign(value.begin(), value.end());
    if (sig.ns.empty()) return fail("the signature has no namespace");
    return sig;
}

Result<std::string> sshsig_sign(const SshPrivateKey& key, std::string_view ns, SshSigHash hash,
                                std::span<const std::uint8_t> message_digest) {
    ErrorQueueGuard guard;
    if (ns.empty()) return missing("Namespace required");
    const SshKeyType type = key.pub.type;
    // RSA keys always sign with rsa-sha2-512, and other keys use their own type name.
    const std::string algorithm = type == SshKeyType::Rsa ? "rsa-sha2-512" : ssh_key_type_name(type);
    const auto data = signed_data(ns, hash, message_digest);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    std::size_t size = 0;
    // The first EVP_DigestSign call, with a null buffer, only reports the maximum size.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, key_md(type, algorithm), nullptr, key.pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, data.data(), data.size()) != 1)
        return fail("Signing failed: " + openssl_error());
    std::vector<std::uint8_t> raw(size);
    if (EVP_DigestSign(ctx.get(), raw.data(), &size, data.data(), data.size()) != 1)
        return fail("Signing failed: " + openssl_error());
    // The second call sets the real length, which for ECDSA DER can be shorter than the maximum.
    raw.resize(size);

    std::vector<std::uint8_t> value;
    // RSA and Ed25519 values are used as produced. ECDSA output is a DER sequence of r and s,
    // rewritten as two mpints.
    if (type == SshKeyType::Rsa || type == SshKeyType::Ed25519) {
        value = std::move(raw);
    } else {
        const unsigned char* p = raw.data();
        EcdsaSigPtr ec(d2i_ECDSA_SIG(nullptr, &p, long(raw.size())));
        if (!ec) return fail("Signing failed: " + openssl_error());
        SshWriter w(value);
        w.mpint(ECDSA_SIG_get0_r(ec.get()));
        w.mpint(ECDSA_SIG_get0_s(ec.get()));
    }
    std::vector<std::uint8_t> sig_blob;
    SshWriter sb(sig_blob);
    sb.text(algorithm);
    sb.string(value);

    // Same fields as signed_data, with the version and the signer's public key blob inserted after
    // the magic.
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    SshWriter w(out);
    w.u32(kVersion);
    w.string(key.pub.blob);
    w.text(ns);
    w.text("");
    w.text(sshsig_hash_name(hash));
    w.string(sig_blob);

    const std::string b64 = base64_encode(out);
    std::string armored = "-----BEGIN SSH SIGNATURE-----\n";
    // Base64 is split into 70-character lines, each ending in LF.
    for (std::size_t at = 0; at < b64.size(); at += 70) armored += b64.substr(at, 70) + "\n";
    armored += "-----END SSH SIGNATURE-----\n";
    return armored;
}

Status sshsig_verify(const SshSignature& sig, std::string_view ns, std::span<const std::uint8_t> message_digest) {
    ErrorQueueGuard guard;
    // The namespace is compared before any cryptographic work.
    if (sig.ns != ns) return refused("namespace does not match");
    const SshKeyType type = sig.key.type;
    if (!algorithm_fits(type, sig.algorithm))
        return refused("signature algorithm " + sig.algorithm.substr(0, 40) + " does not fit a " +
                       ssh_key_type_label(type) + " key");
    std::vector<std::uint8_t> der;
    std::span<const std::uint8_t> value = sig.signature;
    // ECDSA values arrive as two mpints and are rebuilt as DER, the form OpenSSL verifies.
    if (type != SshKeyType::Rsa && type != SshKeyType::Ed25519) {
        SshReader in(sig.signature);
        BnPtr r = in.mpint();
        BnPtr s = in.mpint();
        // at_end is also false when either mpint failed, so a null r or s never reaches
        // ECDSA_SIG_set0.
        if (!in.at_end()) return refused("incorrect signature");
        EcdsaSigPtr ec(ECDSA_SIG_new());
        // On success ECDSA_SIG_set0 takes ownership of r and s, so the BnPtrs release them to
        // avoid a double free. On failure they still own them.
        if (!ec || ECDSA_SIG_set0(ec.get(), r.get(), s.get()) != 1) return fail("Verifying failed: " + openssl_error());
        (void)r.release();
        (void)s.release();
        unsigned char* p = nullptr;
        // With *p null, i2d_ECDSA_SIG allocates the output, which is copied into der and freed
        // with OPENSSL_free.
        const int n = i2d_ECDSA_SIG(ec.get(), &p);
        if (n <= 0) return fail("Verifying failed: " + openssl_error());
        der.assign(p, p + n);
        OPENSSL_free(p);
        value = der;
    }
    const auto data = signed_data(ns, sig.hash, message_digest);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, key_md(type, sig.algorithm), nullptr, sig.key.pkey.get()) != 1)
        return fail("Verifying failed: " + openssl_error());
    // Any verification failure, including malformed DER, is reported as a refusal rather than an
    // error.
    if (EVP_DigestVerify(ctx.get(), value.data(), value.size(), data.data(), data.size()) != 1)
        return refused("incorrect signature");
    return ok_status();
}

}  // namespace tessara
