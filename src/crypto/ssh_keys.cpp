#include "crypto/ssh_keys.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/random.h"
#include "crypto/bcrypt_pbkdf.h"
#include "crypto/fuzzing.h"
#include "crypto/codec.h"
#include "crypto/pem.h"
#include "crypto/ssh_wire.h"

namespace tessara {

namespace {

struct TypeInfo {
    SshKeyType type;
    const char* name;
    const char* label;
    const char* curve;  // the curve's SSH name, for ECDSA
    const char* group;  // OpenSSL's group name
    std::size_t coord;  // bytes of one coordinate
    unsigned bits;
};

constexpr TypeInfo kTypes[] = {
    {SshKeyType::Ed25519, "ssh-ed25519", "ED25519", nullptr, nullptr, 32, 256},
    {SshKeyType::EcdsaP256, "ecdsa-sha2-nistp256", "ECDSA", "nistp256", "prime256v1", 32, 256},
    {SshKeyType::EcdsaP384, "ecdsa-sha2-nistp384", "ECDSA", "nistp384", "secp384r1", 48, 384},
    {SshKeyType::EcdsaP521, "ecdsa-sha2-nistp521", "ECDSA", "nistp521", "secp521r1", 66, 521},
    {SshKeyType::Rsa, "ssh-rsa", "RSA", nullptr, nullptr, 0, 0},
};

const TypeInfo& info(SshKeyType type) { return kTypes[std::size_t(type)]; }

bool is_ecdsa(SshKeyType type) {
    return type == SshKeyType::EcdsaP256 || type == SshKeyType::EcdsaP384 || type == SshKeyType::EcdsaP521;
}

using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, OsslFree<OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, OsslFree<OSSL_PARAM_free>>;

PkeyPtr pkey_from_params(const char* algorithm, int selection, OSSL_PARAM_BLD* bld) {
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, selection, params.get()) != 1)
        return nullptr;
    return PkeyPtr(raw);
}

// A private key whose public half is not the one stored beside it is refused.
bool pairwise_ok(EVP_PKEY* key) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    return ctx && EVP_PKEY_pairwise_check(ctx.get()) == 1;
}

Result<PkeyPtr> ec_public(const TypeInfo& t, std::span<const std::uint8_t> point) {
    if (point.size() != 1 + 2 * t.coord || point[0] != 0x04) return fail("invalid ECDSA public point");
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, t.group, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
        return fail("ECDSA key: " + openssl_error());
    PkeyPtr key = pkey_from_params("EC", EVP_PKEY_PUBLIC_KEY, bld.get());
    if (!key) return fail("invalid ECDSA public point");
    return key;
}

Result<PkeyPtr> rsa_public(std::span<const std::uint8_t> e, std::span<const std::uint8_t> n, unsigned& bits) {
    BnPtr bn_n(BN_bin2bn(n.data(), int(n.size()), nullptr));
    BnPtr bn_e(BN_bin2bn(e.data(), int(e.size()), nullptr));
    if (!bn_n || !bn_e) return fail("RSA key: " + openssl_error());
    bits = unsigned(BN_num_bits(bn_n.get()));
    if (bits < kMinSshRsaBits)
        return fail("RSA key of " + std::to_string(bits) + " bits is below the minimum of " +
                    std::to_string(kMinSshRsaBits));
    if (bits > kMaxSshRsaBits)
        return fail("RSA key of " + std::to_string(bits) + " bits is above the maximum of " +
                    std::to_string(kMaxSshRsaBits));
    if (!BN_is_odd(bn_e.get()) || BN_is_one(bn_e.get()) || BN_num_bits(bn_e.get()) > 64)
        return fail("invalid RSA public exponent");
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get()))
        return fail("RSA key: " + openssl_error());
    PkeyPtr key = pkey_from_params("RSA", EVP_PKEY_PUBLIC_KEY, bld.get());
    if (!key) return fail("RSA key: " + openssl_error());
    return key;
}

// Reads the public values of a key of this type (after its name), in blob order.
Result<SshPublicKey> read_public_values(SshKeyType type, SshReader& in) {
    SshPublicKey key;
    key.type = type;
    const TypeInfo& t = info(type);
    key.bits = t.bits;
    if (type == SshKeyType::Ed25519) {
        auto pk = in.string();
        if (!in.ok() || pk.size() != 32) return fail("invalid Ed25519 public key");
        key.pkey.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk.data(), pk.size()));
        if (!key.pkey) return fail("invalid Ed25519 public key");
    } else if (is_ecdsa(type)) {
        auto curve = in.text();
        auto point = in.string();
        if (!in.ok()) return fail("truncated ECDSA key");
        if (curve != t.curve)
            return fail("ECDSA curve '" + std::string(curve) + "' does not match the key type");
        auto made = ec_public(t, point);
        if (!made) return made.failure();
        key.pkey = std::move(made.value());
    } else {
        auto e = in.mpint_bytes();
        auto n = in.mpint_bytes();
        if (!in.ok()) return fail("truncated or invalid RSA key");
        auto made = rsa_public(e, n, key.bits);
        if (!made) return made.failure();
        key.pkey = std::move(made.value());
    }
    return key;
}

std::string quoted_type(std::string_view name) {
    std::string shown;
    for (char c : name.substr(0, 64)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    return "unknown key type '" + shown + "'";
}

struct Cipher {
    const char* name;
    const EVP_CIPHER* (*evp)();
    std::size_t key_size;
    std::size_t iv_size;
    std::size_t block;
    std::size_t tag;
    bool chachapoly;
};

const EVP_CIPHER* no_cipher() { return nullptr; }

const Cipher kCiphers[] = {
    {"none", no_cipher, 0, 0, 8, 0, false},
    {"aes128-ctr", EVP_aes_128_ctr, 16, 16, 16, 0, false},
    {"aes192-ctr", EVP_aes_192_ctr, 24, 16, 16, 0, false},
    {"aes256-ctr", EVP_aes_256_ctr, 32, 16, 16, 0, false},
    {"aes128-cbc", EVP_aes_128_cbc, 16, 16, 16, 0, false},
    {"aes192-cbc", EVP_aes_192_cbc, 24, 16, 16, 0, false},
    {"aes256-cbc", EVP_aes_256_cbc, 32, 16, 16, 0, false},
    {"aes128-gcm@openssh.com", EVP_aes_128_gcm, 16, 12, 16, 16, false},
    {"aes256-gcm@openssh.com", EVP_aes_256_gcm, 32, 12, 16, 16, false},
    {"chacha20-poly1305@openssh.com", EVP_chacha20, 64, 0, 8, 16, true},
    {"3des-cbc", EVP_des_ede3_cbc, 24, 8, 8, 0, false},
};

const Cipher* cipher_named(std::string_view name) {
    for (const auto& c : kCiphers)
        if (name == c.name) return &c;
    return nullptr;
}

bool poly1305(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data, std::uint8_t* tag) {
    std::unique_ptr<EVP_MAC, OsslFree<EVP_MAC_free>> mac(EVP_MAC_fetch(nullptr, "POLY1305", nullptr));
    if (!mac) return false;
    std::unique_ptr<EVP_MAC_CTX, OsslFree<EVP_MAC_CTX_free>> ctx(EVP_MAC_CTX_new(mac.get()));
    std::size_t size = 0;
    return ctx && EVP_MAC_init(ctx.get(), key.data(), key.size(), nullptr) == 1 &&
           EVP_MAC_update(ctx.get(), data.data(), data.size()) == 1 &&
           EVP_MAC_final(ctx.get(), tag, &size, 16) == 1 && size == 16;
}

// OpenSSH's chacha20-poly1305 with sequence number 0 and no length field:
// the Poly1305 key is the first keystream block, the data is enciphered from
// block 1. OpenSSL's 16-byte ChaCha20 IV is the 32-bit counter and a 96-bit
// nonce; with a zero nonce it matches the original's 64-bit split.
bool chachapoly(std::span<const std::uint8_t> key, const std::uint8_t* in, std::uint8_t* out,
                std::size_t size, std::uint8_t* tag, bool encrypt) {
    std::uint8_t iv[16] = {};
    SecretArray<64> poly_key;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, key.data(), iv) != 1 ||
        EVP_EncryptUpdate(ctx.get(), poly_key.data(), &n, poly_key.data(), 64) != 1)
        return false;
    if (!encrypt) {
        std::uint8_t expected[16];
        if (!poly1305({poly_key.data(), 32}, {in, size}, expected)) return false;
        if (CRYPTO_memcmp(expected, tag, 16) != 0) return false;
    }
    iv[0] = 1;
    if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, iv) != 1 ||
        (size > 0 && EVP_EncryptUpdate(ctx.get(), out, &n, in, int(size)) != 1))
        return false;
    if (encrypt && !poly1305({poly_key.data(), 32}, {out, size}, tag)) return false;
    return true;
}

// Enciphers or deciphers the private section in place; tag is read (and
// checked) when deciphering, written when enciphering. False on a tag that
// does not match or a library failure.
bool run_cipher(const Cipher& c, std::span<const std::uint8_t> key_iv, std::uint8_t* data, std::size_t size,
                std::uint8_t* tag, bool encrypt) {
    auto key = key_iv.first(c.key_size);
    if (c.chachapoly) return chachapoly(key.first(32), data, data, size, tag, encrypt);
    const std::uint8_t* iv = key_iv.data() + c.key_size;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), c.evp(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1)
        return false;
    if (c.tag != 0 && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, int(c.iv_size), nullptr) != 1)
        return false;
    if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv, -1) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return false;
    if (c.tag != 0 && !encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, tag) != 1)
        return false;
    int n = 0;
    if (size > 0 && EVP_CipherUpdate(ctx.get(), data, &n, data, int(size)) != 1) return false;
    std::uint8_t scratch[32];
    if (EVP_CipherFinal_ex(ctx.get(), scratch, &n) != 1) return false;
    if (c.tag != 0 && encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, tag) != 1)
        return false;
    return true;
}

constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
constexpr char kPemLabel[] = "OPENSSH PRIVATE KEY";

struct Container {
    OpenSshPrivateInfo info;
    std::span<const std::uint8_t> salt;
    std::span<const std::uint8_t> encrypted;
    std::span<const std::uint8_t> tag;
    const Cipher* cipher = nullptr;
};

Result<Container> read_container(std::span<const std::uint8_t> bytes) {
    SshReader in(bytes);
    auto magic = in.raw(kMagic.size());
    if (!in.ok() || std::memcmp(magic.data(), kMagic.data(), kMagic.size()) != 0)
        return fail("not an openssh-key-v1 key");
    Container out;
    out.info.cipher = std::string(in.text());
    out.info.kdf = std::string(in.text());
    auto kdf_options = in.string();
    const std::uint32_t count = in.u32();
    auto public_blob = in.string();
    out.encrypted = in.string();
    if (!in.ok()) return fail("truncated key file");
    if (count != 1)
        return fail("the file holds " + std::to_string(count) + " keys; only files of one key are read");
    out.cipher = cipher_named(out.info.cipher);
    if (out.cipher == nullptr) return fail("unknown cipher '" + out.info.cipher.substr(0, 64) + "'");
    if (out.info.kdf == "bcrypt") {
        SshReader options(kdf_options);
        out.salt = options.string();
        out.info.rounds = options.u32();
        if (!options.ok() || out.salt.empty()) return fail("invalid bcrypt options");
    } else if (out.info.kdf != "none") {
        return fail("unknown key derivation '" + out.info.kdf.substr(0, 64) + "'");
    } else if (!kdf_options.empty()) {
        return fail("invalid key derivation options");
    }
    if ((out.info.kdf == "none") != (out.info.cipher == "none"))
        return fail("cipher '" + out.info.cipher + "' and key derivation '" + out.info.kdf +
                    "' do not go together");
    if (out.encrypted.size() % out.cipher->block != 0)
        return fail("private section is not whole cipher blocks");
    out.tag = in.raw(out.cipher->tag);
    if (!in.ok()) return fail("truncated key file");
    auto pub = ssh_public_from_blob(public_blob);
    if (!pub) return pub.failure();
    out.info.pub = std::move(pub.value());
    return out;
}

Result<SecretBytes> decode_file(std::string_view text) {
    auto der = read_pem(text, kPemLabel);
    if (!der) return fail("not an OpenSSH private key: " + der.error());
    return std::move(der.value());
}

Error invalid_private(std::string_view what) { return fail("invalid private key: " + std::string(what)); }

// The private values of one key, after its type name.
Result<SshPrivateKey> read_private_values(const SshPublicKey& expected, SshReader& in) {
    SshPrivateKey key;
    const std::string_view name = in.text();
    auto type = ssh_key_type_named(name);
    if (!in.ok()) return invalid_private("truncated");
    if (!type) return fail(quoted_type(name));
    if (*type != expected.type) return invalid_private("its type differs from the public key's");
    const TypeInfo& t = info(*type);
    if (*type == SshKeyType::Ed25519) {
        auto pk = in.string();
        auto sk = in.string();
        if (!in.ok() || pk.size() != 32 || sk.size() != 64) return invalid_private("bad Ed25519 values");
        if (!std::equal(pk.begin(), pk.end(), sk.begin() + 32)) return invalid_private("bad Ed25519 values");
        key.ed25519_seed.assign(sk.begin(), sk.begin() + 32);
        key.pkey.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, sk.data(), 32));
        std::array<std::uint8_t, 32> derived{};
        std::size_t size = derived.size();
        if (!key.pkey || EVP_PKEY_get_raw_public_key(key.pkey.get(), derived.data(), &size) != 1 ||
            !std::equal(derived.begin(), derived.end(), pk.begin()))
            return invalid_private("the Ed25519 seed does not give its public key");
    } else if (is_ecdsa(*type)) {
        auto curve = in.text();
        auto point = in.string();
        auto d = in.mpint();
        if (!in.ok() || curve != t.curve || point.size() != 1 + 2 * t.coord || point[0] != 0x04)
            return invalid_private("bad ECDSA values");
        ParamBldPtr bld(OSSL_PARAM_BLD_new());
        if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, t.group, 0) ||
            !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                              point.size()) ||
            !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()))
            return fail("ECDSA key: " + openssl_error());
        key.pkey = pkey_from_params("EC", EVP_PKEY_KEYPAIR, bld.get());
        if (!key.pkey || !pairwise_ok(key.pkey.get()))
            return invalid_private("the ECDSA private value does not give its public point");
    } else {
        BnPtr n = in.mpint(), e = in.mpint(), d = in.mpint(), iqmp = in.mpint(), p = in.mpint(),
              q = in.mpint();
        if (!in.ok()) return invalid_private("bad RSA values");
        std::unique_ptr<BN_CTX, OsslFree<BN_CTX_free>> ctx(BN_CTX_secure_new());
        BnPtr p1(BN_new()), q1(BN_new()), dp(BN_secure_new()), dq(BN_secure_new());
        if (!ctx || !p1 || !q1 || !dp || !dq || BN_is_zero(p.get()) || BN_is_zero(q.get()) ||
            !BN_sub(p1.get(), p.get(), BN_value_one()) || !BN_sub(q1.get(), q.get(), BN_value_one()) ||
            BN_is_zero(p1.get()) || BN_is_zero(q1.get()) || !BN_mod(dp.get(), d.get(), p1.get(), ctx.get()) ||
            !BN_mod(dq.get(), d.get(), q1.get(), ctx.get()))
            return invalid_private("bad RSA values");
        ParamBldPtr bld(OSSL_PARAM_BLD_new());
        if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
            !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) ||
            !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) ||
            !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()) ||
            !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()) ||
            !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) ||
            !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) ||
            !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get()))
            return fail("RSA key: " + openssl_error());
        key.pkey = pkey_from_params("RSA", EVP_PKEY_KEYPAIR, bld.get());
        if (!key.pkey || !pairwise_ok(key.pkey.get())) return invalid_private("the RSA values do not agree");
    }
    auto pub = ssh_public_from_pkey(key.pkey.get());
    if (!pub) return pub.failure();
    if (pub.value().blob != expected.blob)
        return invalid_private("the public and private parts do not match");
    key.pub = std::move(pub.value());
    return key;
}

bool get_bn(EVP_PKEY* key, const char* name, BnPtr& out) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return false;
    out.reset(raw);
    return true;
}

Status append_private_values(const SshPrivateKey& key, SshSecretWriter& w) {
    const TypeInfo& t = info(key.pub.type);
    w.text(t.name);
    SshReader blob(key.pub.blob);
    blob.string();
    if (key.pub.type == SshKeyType::Ed25519) {
        auto pk = blob.string();
        if (key.ed25519_seed.size() != 32 || pk.size() != 32) return fail("the Ed25519 key has no seed");
        w.string(pk);
        w.u32(64);
        w.raw(key.ed25519_seed);
        w.raw(pk);
        return ok_status();
    }
    if (is_ecdsa(key.pub.type)) {
        w.raw(blob.rest());  // the curve name and the point, as strings
        BnPtr d;
        if (!get_bn(key.pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, d) || !w.mpint(d.get()))
            return fail("the ECDSA key has no private value");
        return ok_status();
    }
    BnPtr n, e, d, iqmp, p, q;
    if (!get_bn(key.pkey.get(), OSSL_PKEY_PARAM_RSA_N, n) ||
        !get_bn(key.pkey.get(), OSSL_PKEY_PARAM_RSA_E, e) ||
        !get_bn(key.pkey.get(), OSSL_PKEY_PARAM_RSA_D, d) ||
        !get_bn(key.pkey.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp) ||
        !get_bn(key.pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p) ||
        !get_bn(key.pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q))
        return fail("the RSA key lacks its private values");
    for (const BnPtr* v : {&n, &e, &d, &iqmp, &p, &q}) w.mpint(v->get());
    return ok_status();
}

}  // namespace

const char* ssh_key_type_name(SshKeyType type) { return info(type).name; }
const char* ssh_key_type_label(SshKeyType type) { return info(type).label; }

std::optional<SshKeyType> ssh_key_type_named(std::string_view name) {
    for (const auto& t : kTypes)
        if (name == t.name) return t.type;
    return std::nullopt;
}

std::span<const std::uint8_t> ssh_ed25519_public_bytes(const SshPublicKey& key) {
    if (key.type != SshKeyType::Ed25519 || key.blob.size() < 32) return {};
    return std::span<const std::uint8_t>(key.blob).last(32);
}

Result<SshPublicKey> ssh_public_from_blob(std::span<const std::uint8_t> blob) {
    ErrorQueueGuard guard;
    SshReader in(blob);
    const std::string_view name = in.text();
    if (!in.ok()) return fail("truncated key");
    auto type = ssh_key_type_named(name);
    if (!type) return fail(quoted_type(name));
    auto key = read_public_values(*type, in);
    if (!key) return key;
    if (!in.at_end()) return fail("unexpected bytes after the key");
    key.value().blob.assign(blob.begin(), blob.end());
    return key;
}

Result<SshPublicKey> ssh_public_from_pkey(EVP_PKEY* pkey) {
    ErrorQueueGuard guard;
    SshPublicKey key;
    std::vector<std::uint8_t> blob;
    SshWriter w(blob);
    const int id = EVP_PKEY_get_base_id(pkey);
    if (id == EVP_PKEY_ED25519) {
        std::array<std::uint8_t, 32> pk{};
        std::size_t size = pk.size();
        if (EVP_PKEY_get_raw_public_key(pkey, pk.data(), &size) != 1)
            return fail("Ed25519 key: " + openssl_error());
        w.text("ssh-ed25519");
        w.string(pk);
    } else if (id == EVP_PKEY_EC) {
        char group[64] = {};
        std::size_t size = 0;
        if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &size) != 1)
            return fail("ECDSA key without a named curve");
        const TypeInfo* t = nullptr;
        for (const auto& candidate : kTypes)
            if (candidate.group != nullptr && std::string_view(group) == candidate.group) t = &candidate;
        if (t == nullptr) return fail("ECDSA curve '" + std::string(group) + "' is not one SSH uses");
        std::vector<std::uint8_t> point(1 + 2 * t->coord);
        // Uncompressed, whatever form the key was read in.
        if (EVP_PKEY_set_utf8_string_param(pkey, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                           "uncompressed") != 1 ||
            EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                            &size) != 1 ||
            size != point.size())
            return fail("ECDSA key: " + openssl_error());
        w.text(t->name);
        w.text(t->curve);
        w.string(point);
    } else if (id == EVP_PKEY_RSA) {
        BnPtr n, e;
        if (!get_bn(pkey, OSSL_PKEY_PARAM_RSA_N, n) || !get_bn(pkey, OSSL_PKEY_PARAM_RSA_E, e))
            return fail("RSA key: " + openssl_error());
        w.text("ssh-rsa");
        w.mpint(e.get());
        w.mpint(n.get());
    } else {
        return fail("only Ed25519, ECDSA (P-256, P-384, P-521) and RSA keys are SSH keys");
    }
    return ssh_public_from_blob(blob);
}

Result<SshPublicLine> parse_ssh_public_line(std::string_view line) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
    if (line.empty()) return missing("empty line");
    auto word_end = std::find_if(line.begin(), line.end(), is_space);
    const std::string_view type_word(line.data(), std::size_t(word_end - line.begin()));
    line.remove_prefix(type_word.size());
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    if (!ssh_key_type_named(type_word)) return fail(quoted_type(type_word));
    word_end = std::find_if(line.begin(), line.end(), is_space);
    const std::string_view b64(line.data(), std::size_t(word_end - line.begin()));
    line.remove_prefix(b64.size());
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    if (b64.empty()) return fail("no key after the type");
    auto blob = base64_decode(b64);
    if (!blob) return fail("invalid Base64 key: " + blob.error());
    auto key = ssh_public_from_blob(blob.value());
    if (!key) return key.failure();
    if (type_word != ssh_key_type_name(key.value().type))
        return fail("the key is " + std::string(ssh_key_type_name(key.value().type)) + ", not " +
                    std::string(type_word));
    return SshPublicLine{std::move(key.value()), std::string(line)};
}

std::string format_ssh_public_line(const SshPublicKey& key, std::string_view comment) {
    std::string line = ssh_key_type_name(key.type);
    line += ' ';
    line += base64_encode(key.blob);
    if (!comment.empty()) {
        line += ' ';
        line += comment;
    }
    return line;
}

bool is_openssh_private(std::string_view text) {
    return text.find("-----BEGIN OPENSSH PRIVATE KEY-----") != std::string_view::npos;
}

Result<OpenSshPrivateInfo> inspect_openssh_private(std::string_view text) {
    auto bytes = decode_file(text);
    if (!bytes) return bytes.failure();
    auto container = read_container(bytes.value());
    if (!container) return container.failure();
    return std::move(container.value().info);
}

Result<SshPrivateKey> read_openssh_private(std::string_view text, std::string_view passphrase) {
    ErrorQueueGuard guard;
    auto bytes = decode_file(text);
    if (!bytes) return bytes.failure();
    auto parsed = read_container(bytes.value());
    if (!parsed) return parsed.failure();
    Container& c = parsed.value();
    SecretBytes section(c.encrypted.begin(), c.encrypted.end());
    if (c.info.encrypted()) {
        if (passphrase.empty()) return missing("The key is protected by a passphrase");
        SecretBytes key_iv(c.cipher->key_size + c.cipher->iv_size);
        // Fuzzing reads the file, not the key derivation: one input must not take seconds.
        if (work_shrunk_for_fuzzing() && c.info.rounds > 2)
            return refused("Wrong passphrase, or the key file is damaged");
        auto derived = bcrypt_pbkdf(passphrase, c.salt, c.info.rounds, key_iv);
        if (!derived) return derived.failure();
        std::array<std::uint8_t, 16> tag{};
        std::copy(c.tag.begin(), c.tag.end(), tag.begin());
        if (!run_cipher(*c.cipher, key_iv, section.data(), section.size(), tag.data(), false))
            return refused("Wrong passphrase, or the key file is damaged");
    }
    SshReader in(section);
    const std::uint32_t check1 = in.u32();
    const std::uint32_t check2 = in.u32();
    if (!in.ok()) return invalid_private("truncated");
    if (check1 != check2) {
        if (c.info.encrypted()) return refused("Wrong passphrase, or the key file is damaged");
        return invalid_private("its check numbers differ");
    }
    auto key = read_private_values(c.info.pub, in);
    if (!key) return key;
    const std::string_view comment = in.text();
    if (!in.ok()) return invalid_private("truncated");
    for (std::uint8_t expect = 1; in.remaining() > 0; ++expect)
        if (in.u8() != expect) return invalid_private("bad padding");
    key.value().comment = std::string(comment);
    return key;
}

bool ssh_cipher_supported(std::string_view name) { return cipher_named(name) != nullptr; }

Result<SecretString> write_openssh_private(const SshPrivateKey& key, std::string_view passphrase,
                                           std::uint32_t rounds, std::string_view cipher_name) {
    ErrorQueueGuard guard;
    const Cipher* cipher = passphrase.empty() ? cipher_named("none") : cipher_named(cipher_name);
    if (cipher == nullptr) return fail("unknown cipher '" + std::string(cipher_name) + "'");
    if (!passphrase.empty() && std::string_view(cipher->name) == "none")
        return fail("a passphrase needs a cipher other than none");
    if (!passphrase.empty() && (rounds < 1 || rounds > kMaxBcryptPbkdfRounds))
        return fail("bcrypt-pbkdf rounds must be between 1 and " + std::to_string(kMaxBcryptPbkdfRounds) +
                    " (got " + std::to_string(rounds) + ")");

    SecretBytes section;
    SshSecretWriter w(section);
    std::uint32_t check = 0;
    if (auto drawn = random_bytes(reinterpret_cast<std::uint8_t*>(&check), sizeof check); !drawn)
        return drawn.failure();
    w.u32(check);
    w.u32(check);
    if (auto added = append_private_values(key, w); !added) return added.failure();
    w.text(key.comment);
    for (std::uint8_t pad = 1; section.size() % cipher->block != 0; ++pad) w.u8(pad);

    std::array<std::uint8_t, 16> salt{};
    std::array<std::uint8_t, 16> tag{};
    std::vector<std::uint8_t> options;
    if (cipher->evp != no_cipher) {
        if (auto drawn = random_bytes(salt.data(), salt.size()); !drawn) return drawn.failure();
        SshWriter o(options);
        o.string(salt);
        o.u32(rounds);
        SecretBytes key_iv(cipher->key_size + cipher->iv_size);
        if (auto derived = bcrypt_pbkdf(passphrase, salt, rounds, key_iv); !derived) return derived.failure();
        if (!run_cipher(*cipher, key_iv, section.data(), section.size(), tag.data(), true))
            return fail("Encrypting the key failed: " + openssl_error());
    }

    SecretBytes file;
    SshSecretWriter f(file);
    f.raw({reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size()});
    f.text(cipher->name);
    f.text(cipher->evp == no_cipher ? "none" : "bcrypt");
    f.string(options);
    f.u32(1);
    f.string(key.pub.blob);
    f.string(section);
    f.raw(std::span<const std::uint8_t>(tag).first(cipher->tag));

    SecretString b64;
    b64.resize(base64_encoded_size(file.size()));
    base64_encode_to(file.data(), file.size(), b64.data());
    SecretString out;
    out.reserve(b64.size() + b64.size() / 70 + 80);
    out.append("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    for (std::size_t at = 0; at < b64.size(); at += 70) {
        out.append(b64.view().substr(at, 70));
        out.append("\n");
    }
    out.append("-----END OPENSSH PRIVATE KEY-----\n");
    return out;
}

Result<SshPrivateKey> ssh_private_from_pkey(PkeyPtr pkey, std::string_view comment) {
    ErrorQueueGuard guard;
    if (!pkey) return fail("no key");
    auto pub = ssh_public_from_pkey(pkey.get());
    if (!pub) return pub.failure();
    SshPrivateKey key;
    key.pub = std::move(pub.value());
    key.comment = std::string(comment);
    if (key.pub.type == SshKeyType::Ed25519) {
        key.ed25519_seed.resize(32);
        std::size_t size = 32;
        if (EVP_PKEY_get_raw_private_key(pkey.get(), key.ed25519_seed.data(), &size) != 1 || size != 32)
            return fail("the Ed25519 key has no private part");
    } else if (is_ecdsa(key.pub.type)) {
        BnPtr d;
        if (!get_bn(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, d))
            return fail("the ECDSA key has no private part");
    } else {
        BnPtr d;
        if (!get_bn(pkey.get(), OSSL_PKEY_PARAM_RSA_D, d)) return fail("the RSA key has no private part");
    }
    key.pkey = std::move(pkey);
    return key;
}

Result<SshPrivateKey> generate_ssh_key(SshKeyType type, unsigned bits, std::string_view comment) {
    ErrorQueueGuard guard;
    PkeyPtr pkey;
    if (type == SshKeyType::Ed25519) {
        SecretArray<32> seed;
        if (auto drawn = random_bytes(seed.data(), seed.size()); !drawn) return drawn.failure();
        pkey.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    } else if (is_ecdsa(type)) {
        pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", info(type).group));
    } else {
        if (bits < 2048)
            return fail("RSA keys below 2048 bits are refused (got " + std::to_string(bits) + ")");
        if (bits > kMaxSshRsaBits)
            return fail("RSA keys above " + std::to_string(kMaxSshRsaBits) + " bits are refused (got " +
                        std::to_string(bits) + ")");
        pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(bits)));
    }
    if (!pkey) return fail("Key generation failed: " + openssl_error());
    return ssh_private_from_pkey(std::move(pkey), comment);
}

}  // namespace tessara
