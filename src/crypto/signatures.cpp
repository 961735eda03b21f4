#include "signatures.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "codec.h"
#include "secure.h"
#include "text.h"

namespace tessara {

namespace {

// ---- OpenSSL plumbing -------------------------------------------------------

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct DecoderFree {
    void operator()(OSSL_DECODER_CTX* p) const { OSSL_DECODER_CTX_free(p); }
};
struct BnFree {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using DecoderPtr = std::unique_ptr<OSSL_DECODER_CTX, DecoderFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

// OpenSSL keeps a per-thread error queue; leaving entries behind would let one
// operation's failure leak into the text of the next.
struct ErrorQueueGuard {
    ~ErrorQueueGuard() { ERR_clear_error(); }
};

std::string openssl_reason(std::string_view fallback) {
    unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    std::string text = reason != nullptr ? std::string(reason) : std::string(fallback);
    ERR_clear_error();
    return text;
}

// EVP calls want a valid pointer even for empty input.
const std::uint8_t* data_ptr(std::span<const std::uint8_t> data) {
    static const std::uint8_t empty = 0;
    return data.empty() ? &empty : data.data();
}

// ---- PEM armour (RFC 7468) --------------------------------------------------

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_line(std::string_view line) {
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
    return line;
}

bool decode_base64_body(std::string_view body, SecretBytes& out) {
    if (body.empty() || body.size() % 4 != 0) return false;
    std::size_t padding = 0;
    if (body.back() == '=') ++padding;
    if (body.size() >= 2 && body[body.size() - 2] == '=') ++padding;
    out.clear();
    out.reserve(body.size() / 4 * 3);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        int v = 0;
        if (i >= body.size() - padding) {
            if (body[i] != '=') return false;
        } else {
            v = base64_symbol_value(static_cast<unsigned char>(body[i]));
            if (v < 0) return false;
        }
        group = group << 6 | std::uint32_t(v);
        if (i % 4 == 3) {
            out.push_back(std::uint8_t(group >> 16));
            out.push_back(std::uint8_t(group >> 8));
            out.push_back(std::uint8_t(group));
            group = 0;
        }
    }
    out.resize(out.size() - padding);
    secure_wipe(&group, sizeof group);
    return true;
}

// The first PEM block of the text; text before it is ignored as RFC 7468
// allows. Its label must be exactly the expected one: the label is what tells
// a PKCS#1 key from a PKCS#8 or SubjectPublicKeyInfo one.
Result<SecretBytes> read_pem(std::string_view text, std::string_view expected_label) {
    constexpr std::string_view kBegin = "-----BEGIN ";
    constexpr std::string_view kEnd = "-----END ";
    constexpr std::string_view kDashes = "-----";

    std::string label;
    bool in_block = false;
    SecretString body;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = trim_line(text.substr(pos, eol - pos));
        pos = eol + 1;

        if (!in_block) {
            if (line.starts_with(kBegin) && line.ends_with(kDashes) &&
                line.size() >= kBegin.size() + kDashes.size()) {
                label = std::string(line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size()));
                if (label != expected_label) {
                    return fail("expected a PEM block labelled \"" + std::string(expected_label) +
                                "\", found \"" + label + "\"");
                }
                in_block = true;
            }
            continue;
        }
        if (line.starts_with(kEnd)) {
            if (line != std::string(kEnd) + label + std::string(kDashes)) {
                return fail("PEM END line does not match its BEGIN line");
            }
            if (body.empty()) return fail("PEM block is empty");
            SecretBytes der;
            if (!decode_base64_body(body.view(), der)) return fail("PEM body is not valid Base64");
            return der;
        }
        if (line.find(':') != std::string_view::npos) {
            return fail("PEM headers are not supported (encrypted keys cannot be read)");
        }
        for (char c : line) {
            if (!is_space(c)) body.append(std::string_view(&c, 1));
        }
    }
    if (in_block) return fail("PEM block has no END line");
    return fail("no PEM block found");
}

// ---- Minimal DER reader, enough for the two Ed25519 structures ----------------

struct Der {
    const std::uint8_t* p;
    std::size_t n;
    bool empty() const { return n == 0; }
};

// One definite-length TLV with a low tag number, minimal length encoding.
bool read_tlv(Der& in, std::uint8_t tag, Der& content) {
    if (in.n < 2 || in.p[0] != tag) return false;
    std::size_t len = in.p[1];
    std::size_t header = 2;
    if (len & 0x80) {
        std::size_t count = len & 0x7f;
        if (count == 0 || count > sizeof(std::size_t) || in.n < 2 + count || in.p[2] == 0) return false;
        len = 0;
        for (std::size_t i = 0; i < count; ++i) len = len << 8 | in.p[2 + i];
        if (len < 0x80) return false;
        header += count;
    }
    if (in.n - header < len) return false;
    content = Der{in.p + header, len};
    in.p += header + len;
    in.n -= header + len;
    return true;
}

bool peek_tag(const Der& in, std::uint8_t tag) { return in.n > 0 && in.p[0] == tag; }

constexpr std::uint8_t kTagInteger = 0x02;
constexpr std::uint8_t kTagBitString = 0x03;
constexpr std::uint8_t kTagOctetString = 0x04;
constexpr std::uint8_t kTagOid = 0x06;
constexpr std::uint8_t kTagSequence = 0x30;
constexpr std::uint8_t kTagAttributes = 0xa0;                            // [0] IMPLICIT SET OF Attribute
constexpr std::uint8_t kTagPublicKey = 0x81;                             // [1] IMPLICIT BIT STRING
constexpr std::array<std::uint8_t, 3> kOidEd25519 = {0x2b, 0x65, 0x70};  // 1.3.101.112

std::string oid_text(const Der& oid) {
    std::string out;
    std::uint64_t value = 0;
    bool first = true;
    for (std::size_t i = 0; i < oid.n; ++i) {
        if (value > (UINT64_MAX >> 7)) return "?";
        value = value << 7 | (oid.p[i] & 0x7f);
        if (oid.p[i] & 0x80) continue;
        if (first) {
            std::uint64_t arc0 = value < 40 ? 0 : value < 80 ? 1 : 2;
            out = std::to_string(arc0);
            value -= arc0 * 40;
            first = false;
        }
        out += '.';
        out += std::to_string(value);
        value = 0;
    }
    return out.empty() ? "?" : out;
}

// AlgorithmIdentifier of id-Ed25519, whose parameters must be absent.
Status expect_ed25519_algorithm(Der& in, std::string_view structure) {
    Der algorithm, oid;
    if (!read_tlv(in, kTagSequence, algorithm) || !read_tlv(algorithm, kTagOid, oid)) {
        return fail("malformed " + std::string(structure));
    }
    if (oid.n != kOidEd25519.size() || std::memcmp(oid.p, kOidEd25519.data(), oid.n) != 0) {
        return fail("not an Ed25519 key (algorithm " + oid_text(oid) + ")");
    }
    if (!algorithm.empty()) return fail("Ed25519 algorithm parameters must be absent");
    return ok_status();
}

// ---- Key parsing --------------------------------------------------------------

// PKCS#8 OneAsymmetricKey (RFC 5958, RFC 8410), version 1 or 2. OpenSSL reads
// only version 1 and never looks at an embedded public key, so the structure is
// walked here and a public key that does not belong to the seed is refused.
Result<PkeyPtr> parse_ed25519_private(std::string_view pem) {
    auto der = read_pem(pem, "PRIVATE KEY");
    if (!der) return fail(der.error());
    constexpr std::string_view kName = "PKCS#8 private key";

    Der in{der.value().data(), der.value().size()};
    Der info, version, private_key, seed;
    if (!read_tlv(in, kTagSequence, info) || !in.empty()) return fail("malformed " + std::string(kName));
    if (!read_tlv(info, kTagInteger, version) || version.n != 1 || version.p[0] > 1) {
        return fail("unsupported PKCS#8 version");
    }
    const bool v2 = version.p[0] == 1;
    if (auto alg = expect_ed25519_algorithm(info, kName); !alg) return fail(alg.error());
    if (!read_tlv(info, kTagOctetString, private_key)) return fail("malformed " + std::string(kName));
    if (!read_tlv(private_key, kTagOctetString, seed) || !private_key.empty() || seed.n != 32) {
        return fail("Ed25519 private key must be 32 bytes");
    }
    Der skipped, embedded;
    if (peek_tag(info, kTagAttributes) && !read_tlv(info, kTagAttributes, skipped)) {
        return fail("malformed " + std::string(kName));
    }
    const bool has_public = peek_tag(info, kTagPublicKey);
    if (has_public) {
        if (!v2) return fail("a version 1 PKCS#8 key cannot hold a public key");
        if (!read_tlv(info, kTagPublicKey, embedded) || embedded.n != 33 || embedded.p[0] != 0) {
            return fail("embedded Ed25519 public key must be 32 bytes");
        }
    }
    if (!info.empty()) return fail("malformed " + std::string(kName));

    PkeyPtr key(EVP_PKEY_new_raw_private_key_ex(nullptr, "ED25519", nullptr, seed.p, seed.n));
    if (!key) return fail(openssl_reason("cannot load the private key"));
    if (has_public) {
        std::array<std::uint8_t, 32> derived{};
        std::size_t len = derived.size();
        if (EVP_PKEY_get_raw_public_key(key.get(), derived.data(), &len) != 1 || len != derived.size()) {
            return fail(openssl_reason("cannot derive the public key"));
        }
        if (CRYPTO_memcmp(derived.data(), embedded.p + 1, derived.size()) != 0) {
            return fail("embedded public key does not match the private key");
        }
    }
    return key;
}

// SubjectPublicKeyInfo with id-Ed25519 and the 32-byte key.
Result<PkeyPtr> parse_ed25519_public(std::string_view pem) {
    auto der = read_pem(pem, "PUBLIC KEY");
    if (!der) return fail(der.error());
    constexpr std::string_view kName = "SubjectPublicKeyInfo";

    Der in{der.value().data(), der.value().size()};
    Der info, bits;
    if (!read_tlv(in, kTagSequence, info) || !in.empty()) return fail("malformed " + std::string(kName));
    if (auto alg = expect_ed25519_algorithm(info, kName); !alg) return fail(alg.error());
    if (!read_tlv(info, kTagBitString, bits) || !info.empty()) return fail("malformed " + std::string(kName));
    if (bits.n != 33 || bits.p[0] != 0) return fail("Ed25519 public key must be 32 bytes");

    PkeyPtr key(EVP_PKEY_new_raw_public_key_ex(nullptr, "ED25519", nullptr, bits.p + 1, 32));
    if (!key) return fail(openssl_reason("cannot load the public key"));
    return key;
}

// PKCS#1 RSAPrivateKey / RSAPublicKey ("type-specific" in OpenSSL's terms).
Result<PkeyPtr> decode_pkcs1(const SecretBytes& der, int selection, std::string_view structure) {
    EVP_PKEY* raw = nullptr;
    DecoderPtr decoder(
        OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", "type-specific", "RSA", selection, nullptr, nullptr));
    if (!decoder) return fail(openssl_reason("no PKCS#1 decoder available"));
    const unsigned char* p = der.data();
    std::size_t left = der.size();
    const int decoded = OSSL_DECODER_from_data(decoder.get(), &p, &left);
    PkeyPtr key(raw);
    if (decoded != 1 || !key) return fail("malformed " + std::string(structure));
    if (left != 0) return fail("trailing data after the " + std::string(structure));
    if (!EVP_PKEY_is_a(key.get(), "RSA")) return fail("not an RSA key");
    return key;
}

Result<PkeyPtr> parse_rsa_private(std::string_view pem) {
    auto der = read_pem(pem, "RSA PRIVATE KEY");
    if (!der) return fail(der.error());
    auto key = decode_pkcs1(der.value(), EVP_PKEY_KEYPAIR, "PKCS#1 RSAPrivateKey");
    if (!key) return key;
    // The decoder falls back to the public half when asked for a pair.
    BIGNUM* d = nullptr;
    const int has_d = EVP_PKEY_get_bn_param(key.value().get(), OSSL_PKEY_PARAM_RSA_D, &d);
    BnPtr d_owner(d);
    if (has_d != 1 || d == nullptr) return fail("the key holds no private exponent");
    return key;
}

Result<PkeyPtr> parse_rsa_public(std::string_view pem) {
    auto der = read_pem(pem, "RSA PUBLIC KEY");
    if (!der) return fail(der.error());
    auto key = decode_pkcs1(der.value(), EVP_PKEY_PUBLIC_KEY, "PKCS#1 RSAPublicKey");
    if (!key) return key;
    const int bits = EVP_PKEY_get_bits(key.value().get());
    if (bits <= 0 || unsigned(bits) > kMaxRsaVerifyBits) {
        return fail("modulus of " + std::to_string(bits) + " bits exceeds the maximum of " +
                    std::to_string(kMaxRsaVerifyBits) + " bits");
    }
    return key;
}

// ---- RSA-PSS parameters ---------------------------------------------------------

constexpr int kPssSaltLength = 32;
constexpr int kSha256Length = 32;

bool set_pss_parameters(EVP_PKEY_CTX* ctx) {
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, kPssSaltLength) == 1 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx, "SHA256", nullptr) == 1;
}

std::string read_error(const std::string& path, std::string_view reason) {
    return "Read key: '" + path + "': " + std::string(reason);
}

// A key file is a few kilobytes; this bound keeps a wrong path (a device, a
// disk image) from being read whole.
constexpr std::size_t kMaxKeyFileBytes = 1 << 20;

}  // namespace

Result<std::vector<std::uint8_t>> ed25519_sign(std::span<const std::uint8_t> data,
                                               std::string_view private_pem) {
    ErrorQueueGuard guard;
    auto key = parse_ed25519_private(private_pem);
    if (!key) return fail("Invalid Ed25519 private key: " + key.error());

    MdCtxPtr ctx(EVP_MD_CTX_new());
    std::vector<std::uint8_t> signature(64);
    std::size_t len = signature.size();
    if (!ctx ||
        EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.value().get(), nullptr) !=
            1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &len, data_ptr(data), data.size()) != 1 || len != 64) {
        return fail("Ed25519 signing failed: " + openssl_reason("unknown error"));
    }
    return signature;
}

Result<bool> ed25519_verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                            std::string_view public_pem) {
    ErrorQueueGuard guard;
    auto key = parse_ed25519_public(public_pem);
    if (!key) return fail("Invalid Ed25519 public key: " + key.error());
    if (signature.size() != 64) return fail("Invalid signature: signature error");

    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.value().get(),
                                        nullptr) != 1) {
        return fail("Ed25519 verification failed: " + openssl_reason("unknown error"));
    }
    // 0 is a mismatch, a negative value a malformed signature (S not canonical): both are "no".
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data_ptr(data), data.size()) == 1;
}

Result<std::vector<std::uint8_t>> rsa_pss_sign(std::span<const std::uint8_t> data,
                                               std::string_view private_pem) {
    ErrorQueueGuard guard;
    auto key = parse_rsa_private(private_pem);
    if (!key) return fail("Invalid RSA private key: " + key.error());
    EVP_PKEY* pkey = key.value().get();

    // EMSA-PSS needs emLen >= hLen + sLen + 2, with emLen = ceil((modBits - 1) / 8).
    const int bits = EVP_PKEY_get_bits(pkey);
    if (bits < 2 || (bits - 1 + 7) / 8 < kSha256Length + kPssSaltLength + 2) {
        return fail("RSA key of " + std::to_string(bits) +
                    " bits is too small for PSS with SHA-256 and a 32-byte salt");
    }
    const int modulus_bytes = EVP_PKEY_get_size(pkey);

    MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    std::size_t len = 0;
    if (!ctx || EVP_DigestSignInit_ex(ctx.get(), &pctx, "SHA256", nullptr, nullptr, pkey, nullptr) != 1 ||
        !set_pss_parameters(pctx) || EVP_DigestSign(ctx.get(), nullptr, &len, nullptr, 0) != 1) {
        return fail("RSA signing failed: " + openssl_reason("unknown error"));
    }
    std::vector<std::uint8_t> signature(len);
    if (EVP_DigestSign(ctx.get(), signature.data(), &len, data_ptr(data), data.size()) != 1) {
        return fail("RSA signing failed: " + openssl_reason("unknown error"));
    }
    signature.resize(len);
    if (modulus_bytes > 0 && signature.size() < std::size_t(modulus_bytes)) {
        signature.insert(signature.begin(), std::size_t(modulus_bytes) - signature.size(), 0);
    }
    return signature;
}

Result<bool> rsa_pss_verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                            std::string_view public_pem) {
    ErrorQueueGuard guard;
    auto key = parse_rsa_public(public_pem);
    if (!key) return fail("Invalid RSA public key: " + key.error());
    EVP_PKEY* pkey = key.value().get();

    // RSASSA-PSS-VERIFY step 1: a signature is exactly k octets long.
    const int modulus_bytes = EVP_PKEY_get_size(pkey);
    if (modulus_bytes <= 0 || signature.size() != std::size_t(modulus_bytes)) return false;

    MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), &pctx, "SHA256", nullptr, nullptr, pkey, nullptr) != 1 ||
        !set_pss_parameters(pctx)) {
        return fail("RSA verification failed: " + openssl_reason("unknown error"));
    }
    // Anything but 1 (a representative >= n, a bad encoding, a mismatch) means the signature does not hold.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data_ptr(data), data.size()) == 1;
}

Result<std::string> read_key_file(const std::string& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(read_error(path, std::generic_category().message(errno)));

    SecretBytes content;
    std::array<std::uint8_t, 4096> chunk{};
    std::string error;
    for (;;) {
        ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            error = std::generic_category().message(errno);
            break;
        }
        if (got == 0) break;
        if (content.size() + std::size_t(got) > kMaxKeyFileBytes) {
            error = "file is too large for a key file";
            break;
        }
        content.insert(content.end(), chunk.begin(), chunk.begin() + got);
    }
    ::close(fd);
    secure_wipe(chunk.data(), chunk.size());
    if (!error.empty()) return fail(read_error(path, error));

    std::string text(reinterpret_cast<const char*>(content.data()), content.size());
    if (!is_valid_utf8(text)) {
        secure_wipe(text.data(), text.size());
        return fail(read_error(path, "stream did not contain valid UTF-8"));
    }
    return text;
}

Result<std::string> sign_with_key_file(SignAlgo algo, std::string_view data, const std::string& key_path) {
    auto key = read_key_file(key_path);
    if (!key) return fail(key.error());
    auto signature = algo == SignAlgo::Ed25519 ? ed25519_sign(as_bytes(data), key.value())
                                               : rsa_pss_sign(as_bytes(data), key.value());
    secure_wipe(key.value().data(), key.value().size());
    if (!signature) return fail(signature.error());
    return hex_encode(signature.value());
}

Result<std::string> verify_with_key_file(SignAlgo algo, std::string_view data, std::string_view signature_hex,
                                         const std::string& key_path) {
    auto key = read_key_file(key_path);
    if (!key) return fail(key.error());
    auto signature = hex_decode(signature_hex);
    if (!signature) return fail(signature.error());
    auto verdict = algo == SignAlgo::Ed25519 ? ed25519_verify(as_bytes(data), signature.value(), key.value())
                                             : rsa_pss_verify(as_bytes(data), signature.value(), key.value());
    if (!verdict) return fail(verdict.error());
    return std::string(verdict.value() ? kSignatureValid : kSignatureInvalid);
}

}  // namespace tessara
