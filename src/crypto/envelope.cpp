/*
 * Seals and opens passphrase envelopes in place and sets the passphrase policy that sealing
 * enforces. Sealing checks the policy, writes the version byte, draws a random salt, derives a
 * 32-byte key from passphrase and salt with Argon2id, draws a random nonce, then encrypts the
 * plaintext in place and appends the AEAD tag. Opening reads the version byte to choose the
 * cipher, derives the same key from the stored salt, and decrypts in place while checking the tag.
 * seal_envelope and open_envelope wrap the in-place calls with a copy of the caller's bytes.
 */
#include "crypto/envelope.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "base/random.h"
#include "base/secure.h"
#include "base/text.h"
#include "crypto/argon2_run.h"
#include "crypto/codec.h"
#include "crypto/fuzzing.h"
#include "crypto/ossl.h"
#include "crypto/strength.h"

namespace tessara {

namespace {

constexpr std::size_t kMinPassphraseChars = 8;
constexpr std::size_t kKeySize = 32;

// Part of the format: the envelope does not record them.
constexpr Argon2Params kArgonCost{.memory_kib = 65536, .passes = 3, .lanes = 4};
// Fuzzing reads envelopes, not keys: a 64 MiB derivation per input would
// leave a few runs a second.
constexpr Argon2Params kFuzzingArgonCost{.memory_kib = 8, .passes = 1, .lanes = 1};

constexpr char kDecryptionFailed[] = "Decryption failed — wrong passphrase or corrupted data";

using Key = SecretArray<kKeySize>;

// Reads kSaltSize bytes at salt and fills all of key. The cost follows the fuzzing flag, so a
// fuzzing run and a real run derive different keys from the same salt and passphrase.
Status derive_key(std::string_view passphrase, const std::uint8_t* salt, Key& key) {
    const int rc = run_argon2(work_shrunk_for_fuzzing() ? kFuzzingArgonCost : kArgonCost, passphrase,
                              std::span(salt, kSaltSize), std::span(key.data(), kKeySize));
    if (rc != ARGON2_OK) return fail(std::string("Key derivation failed: ") + argon2_error_message(rc));
    return ok_status();
}

const EVP_CIPHER* evp_cipher(Cipher cipher) {
    // Every value other than Aes256Gcm selects ChaCha20-Poly1305; open_in_place passes only the
    // two checked version values.
    return cipher == Cipher::Aes256Gcm ? EVP_aes_256_gcm() : EVP_chacha20_poly1305();
}

// EVP takes int lengths; longer inputs go through in slices. Input and
// output may be the same bytes (sealing and opening in place).
bool cipher_update(EVP_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::size_t size,
                   bool encrypt) {
    // 2^30 fits in an int. For example, 3 GiB of input goes through as three updates of 1 GiB
    // each.
    constexpr std::size_t kSlice = std::size_t(1) << 30;
    std::size_t done = 0;
    while (done < size) {
        const int part = static_cast<int>(std::min(kSlice, size - done));
        int written = 0;
        const int rc = encrypt ? EVP_EncryptUpdate(ctx, out + done, &written, in + done, part)
                               : EVP_DecryptUpdate(ctx, out + done, &written, in + done, part);
        // These AEAD modes output exactly as many bytes as they take in, so a short write counts
        // as a failure just like rc != 1.
        if (rc != 1 || written != part) return false;
        done += std::size_t(part);
    }
    return true;
}

// Encrypts data[0..size) in place and writes the tag right after it.
Status seal_with_key(Cipher cipher, const Key& key, const std::uint8_t* nonce, std::uint8_t* data,
                     std::size_t size) {
    ErrorQueueGuard guard;
    const std::string failed_prefix =
        cipher == Cipher::Aes256Gcm ? "Encryption failed: " : "ChaCha20 encryption failed: ";
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail(failed_prefix + openssl_error());
    // The cipher is set first with no key, so the nonce length can be set to 12 before the key and
    // nonce are loaded.
    const bool init_ok =
        EVP_EncryptInit_ex(ctx.get(), evp_cipher(cipher), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, int(kNonceSize), nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1;
    if (!init_ok) {
        if (cipher == Cipher::Aes256Gcm) return fail("Cipher init failed: " + openssl_error());
        return fail(failed_prefix + openssl_error());
    }
    int tail = 0;
    // Finalising these modes emits no bytes, so tail must stay 0. The tag is then read into the
    // kTagSize bytes right after the data, which must be writable.
    if (!cipher_update(ctx.get(), data, data, size, true) ||
        EVP_EncryptFinal_ex(ctx.get(), data + size, &tail) != 1 || tail != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, int(kTagSize), data + size) != 1) {
        return fail(failed_prefix + openssl_error());
    }
    return ok_status();
}

// Decrypts data[0..size) in place, checking the tag that follows it.
Status open_with_key(Cipher cipher, const Key& key, const std::uint8_t* nonce, std::uint8_t* data,
                     std::size_t size) {
    ErrorQueueGuard guard;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail(kDecryptionFailed);
    const bool init_ok =
        EVP_DecryptInit_ex(ctx.get(), evp_cipher(cipher), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, int(kNonceSize), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1;
    if (!init_ok) {
        if (cipher == Cipher::Aes256Gcm) return fail("Cipher init failed: " + openssl_error());
        return fail(kDecryptionFailed);
    }
    // EVP wants a writable tag buffer, and somewhere to write even when there is no plaintext.
    std::uint8_t tag[kTagSize];
    std::copy(data + size, data + size + kTagSize, tag);
    std::uint8_t none = 0;
    std::uint8_t* out = size == 0 ? &none : data;
    int tail = 0;
    // The expected tag is set after all the data and before final, which returns non-1 on a
    // mismatch. A wrong passphrase and corrupted bytes therefore both end as kDecryptionFailed.
    const bool ok = cipher_update(ctx.get(), out, out, size, false) &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, int(kTagSize), tag) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), out + size, &tail) == 1;
    if (!ok) return fail(kDecryptionFailed);
    return ok_status();
}

}  // namespace

Status seal_in_place(Cipher cipher, std::span<std::uint8_t> envelope, std::string_view passphrase) {
    // A passphrase that breaks the policy returns before any byte of the envelope is written.
    if (Status policy = validate_passphrase(passphrase); !policy) return policy;
    // Layout: byte 0 is the version, bytes 1..32 are the salt, bytes 33..44 are the nonce, and the
    // plaintext starts at 45.
    std::uint8_t* salt = envelope.data() + 1;
    std::uint8_t* nonce = salt + kSaltSize;
    envelope[0] = static_cast<std::uint8_t>(cipher);
    if (Status drawn = random_bytes(salt, kSaltSize); !drawn) return drawn;
    Key key;  // wiped when it goes out of scope, on every path
    if (Status derived = derive_key(passphrase, salt, key); !derived) return derived;
    if (Status drawn = random_bytes(nonce, kNonceSize); !drawn) return drawn;
    // Example: a 161-byte span holds a 100-byte plaintext at 45..144, and the tag goes to
    // 145..160.
    return seal_with_key(cipher, key, nonce, envelope.data() + kHeaderSize,
                         envelope.size() - kEnvelopeOverhead);
}

Result<std::size_t> open_in_place(std::span<std::uint8_t> envelope, std::string_view passphrase) {
    if (envelope.empty()) return fail("Empty ciphertext");
    const std::uint8_t version = envelope[0];
    if (version != static_cast<std::uint8_t>(Cipher::Aes256Gcm) &&
        version != static_cast<std::uint8_t>(Cipher::ChaCha20Poly1305)) {
        return fail("Unsupported format version: " + std::to_string(version) +
                    ". This ciphertext may require a newer version of Tessara.");
    }
    const Cipher cipher = static_cast<Cipher>(version);
    // The version is checked before the length so that this message can name the cipher. For
    // example, the single byte {1} reports "too short to be valid AES-256-GCM ciphertext".
    if (envelope.size() < kEnvelopeOverhead) {
        return fail("Data too short to be valid " + std::string(cipher_name(cipher)) + " ciphertext");
    }
    const std::uint8_t* salt = envelope.data() + 1;
    const std::uint8_t* nonce = salt + kSaltSize;
    Key key;
    // The full Argon2 cost is paid before any authentication, so even a wrong passphrase takes one
    // whole derivation.
    if (Status derived = derive_key(passphrase, salt, key); !derived) return derived.failure();
    // An envelope of exactly 61 bytes opens to an empty plaintext.
    const std::size_t size = envelope.size() - kEnvelopeOverhead;
    if (Status opened = open_with_key(cipher, key, nonce, envelope.data() + kHeaderSize, size); !opened) {
        return opened.failure();
    }
    return size;
}

// Walks the text one code point at a time with ICU. Once a flag is set, its property lookup is
// skipped for the remaining characters.
CharClasses char_classes(std::string_view text) {
    CharClasses classes;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int64_t n = static_cast<std::int64_t>(text.size());
    std::int64_t pos = 0;
    while (pos < n) {
        UChar32 c;
        U8_NEXT(bytes, pos, n, c);
        // An ill-formed sequence reads as U+FFFD, which is a symbol.
        if (c < 0) c = 0xFFFD;

        if (!classes.has_upper && u_hasBinaryProperty(c, UCHAR_UPPERCASE)) classes.has_upper = true;
        if (!classes.has_lower && u_hasBinaryProperty(c, UCHAR_LOWERCASE)) classes.has_lower = true;
        // Only ASCII digits set has_digit. Digits from other scripts count as numeric, so they
        // also never count as symbols and end up in no class.
        if (!classes.has_digit && c >= '0' && c <= '9') classes.has_digit = true;
        if (!classes.has_symbol) {
            const std::int8_t type = u_charType(c);
            const bool numeric =
                type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
            // A symbol is anything neither numeric nor alphabetic: spaces, punctuation, emoji and
            // U+FFFD. Letters of scripts without case are alphabetic but neither upper nor lower,
            // so they add no class at all.
            if (!numeric && !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) classes.has_symbol = true;
        }
    }
    return classes;
}

Status validate_passphrase(std::string_view passphrase) {
    // The minimum is checked against count_chars, not the byte length.
    const std::size_t chars = count_chars(passphrase);
    if (chars < kMinPassphraseChars) {
        return fail("Passphrase too short (" + std::to_string(chars) + " chars). Minimum is " +
                    std::to_string(kMinPassphraseChars) + " characters.");
    }
    // The meter under the field calls a long passphrase strong whatever its
    // classes (a sentence of lower-case words, a script without case);
    // refusing what it calls strong would leave the user nothing to go by.
    if (char_classes(passphrase).count() < 2 && rate_passphrase(passphrase) < StrengthRating::Strong) {
        return fail("Weak passphrase. Use a mix of uppercase, lowercase, digits, and special characters.");
    }
    return ok_status();
}

std::string_view cipher_name(Cipher cipher) {
    return cipher == Cipher::Aes256Gcm ? "AES-256-GCM" : "ChaCha20-Poly1305";
}

Result<std::vector<std::uint8_t>> seal_envelope(Cipher cipher, std::span<const std::uint8_t> plaintext,
                                                std::string_view passphrase) {
    // Sized for 61 bytes of overhead plus the plaintext. The plaintext is copied to offset 45,
    // where seal_in_place expects it.
    std::vector<std::uint8_t> envelope(kEnvelopeOverhead + plaintext.size());
    std::copy(plaintext.begin(), plaintext.end(), envelope.begin() + kHeaderSize);
    if (Status sealed = seal_in_place(cipher, envelope, passphrase); !sealed) {
        // On failure the buffer may still hold the plaintext in clear, and seal_in_place leaves
        // wiping it to the caller.
        secure_wipe(envelope.data(), envelope.size());
        return sealed.failure();
    }
    return envelope;
}

Result<SecretBytes> open_envelope(std::span<const std::uint8_t> envelope, std::string_view passphrase) {
    // Decrypts a copy held in SecretBytes, so the caller's envelope stays as it was and the
    // plaintext lives only in a buffer that wipes itself.
    SecretBytes opened(envelope.begin(), envelope.end());
    auto size = open_in_place(opened, passphrase);
    if (!size) return size.failure();
    // Example: from a 161-byte envelope, open_in_place returns 100. Erasing the 45-byte header
    // leaves 116 bytes, and the resize drops the 16-byte tag.
    opened.erase(opened.begin(), opened.begin() + kHeaderSize);
    opened.resize(size.value());
    return opened;
}

}  // namespace tessara
