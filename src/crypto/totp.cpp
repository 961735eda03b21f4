/*
 * Derives HOTP and TOTP codes. otp_key decodes the Base32 secret and zero-pads it to at least 16
 * bytes. The counter is either given, or the Unix time divided by the period; it is MACed with
 * HMAC of the chosen hash, and code_of truncates the tag to a decimal code of the requested
 * digits. The clock-based calls read the time through unix_now and refuse instants before 1970.
 */
#include "crypto/totp.h"

#include <chrono>
#include <cstdio>

#include "crypto/codec.h"
#include "crypto/hmac.h"
#include "crypto/otpauth.h"

namespace tessara {

Result<std::int64_t> unix_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // The duration's sign is tested, not the truncated seconds: an instant half a second before
    // 1970 truncates to 0 seconds but is still refused.
    if (since_epoch.count() < 0) return fail("System time error: the system clock is set before 1970");
    return seconds;
}

const char* totp_algo_label(TotpAlgo algo) {
    switch (algo) {
        case TotpAlgo::Sha256: return "SHA-256";
        case TotpAlgo::Sha512: return "SHA-512";
        case TotpAlgo::Sha1: break;
    }
    return "SHA-1";
}

namespace {

const char* digest_name(TotpAlgo algo) {
    switch (algo) {
        case TotpAlgo::Sha256: return "SHA256";
        case TotpAlgo::Sha512: return "SHA512";
        case TotpAlgo::Sha1: break;
    }
    return "SHA1";
}

Result<SecretBytes> otp_key(std::string_view secret) {
    auto key = base32_decode(secret);
    if (!key) return fail("Invalid TOTP secret: " + key.error());
    if (key.value().empty()) return fail("Invalid TOTP secret: it decodes to no bytes.");
    // A 10-byte secret becomes those 10 bytes followed by six zero bytes.
    if (key.value().size() < 16) key.value().resize(16, 0);
    return key;
}

Result<std::string> code_of(const SecretBytes& key, unsigned digits, TotpAlgo algo, std::uint64_t counter) {
    std::uint8_t message[8];
    // Big-endian: counter 1, as from Unix time 59 with period 30, is seven zero bytes then 0x01.
    for (int i = 0; i < 8; ++i) message[i] = std::uint8_t(counter >> (56 - 8 * i));
    auto mac = hmac_bytes(digest_name(algo), key, message);
    if (!mac) return mac.failure();

    // Dynamic truncation (RFC 4226, 5.3).
    const SecretBytes& tag = mac.value();
    // The low nibble of the last tag byte picks where four bytes are read. A last byte of 0x5A
    // gives offset 10, so bytes 10 to 13 are read, with the top bit cleared so the number fits in
    // 31 bits; offset 15 still ends inside a 20-byte SHA-1 tag.
    const std::size_t offset = tag.back() & 0x0F;
    const std::uint32_t number = (std::uint32_t(tag[offset] & 0x7F) << 24) |
                                 (std::uint32_t(tag[offset + 1]) << 16) |
                                 (std::uint32_t(tag[offset + 2]) << 8) | std::uint32_t(tag[offset + 3]);
    std::uint32_t modulus = 1;
    for (unsigned i = 0; i < digits; ++i) modulus *= 10;
    char code[16];
    // Zero-padded to the digit count: with 6 digits, 1,234,567,890 gives 567890, and 123 prints as
    // 000123.
    std::snprintf(code, sizeof code, "%0*u", int(digits), unsigned(number % modulus));
    return std::string(code);
}

}  // namespace

Result<std::string> totp_code_at(std::string_view secret, unsigned digits, std::uint64_t period,
                                 TotpAlgo algo, std::int64_t unix_time) {
    auto key = otp_key(secret);
    if (!key) return key.failure();
    if (unix_time < 0) return fail("System time error: the system clock is set before 1970");
    return code_of(key.value(), digits, algo, std::uint64_t(unix_time) / period);
}

Result<std::string> hotp_code(std::string_view secret, unsigned digits, TotpAlgo algo, std::uint64_t counter) {
    auto key = otp_key(secret);
    if (!key) return key.failure();
    return code_of(key.value(), digits, algo, counter);
}

Result<std::string> totp_code(std::string_view secret, unsigned digits, std::uint64_t period, TotpAlgo algo) {
    auto now = unix_now();
    if (!now) {
        // The secret is looked at first, as when the clock is fine.
        if (auto key = otp_key(secret); !key) return key.failure();
        return now.failure();
    }
    return totp_code_at(secret, digits, period, algo, now.value());
}

std::uint64_t seconds_remaining_at(std::uint64_t period, std::int64_t unix_time) {
    // The result runs from 1 to period: with period 30, time 59 leaves 1 second and time 60 leaves
    // all 30.
    return period - std::uint64_t(unix_time) % period;
}

Result<std::uint64_t> seconds_remaining(std::uint64_t period) {
    auto now = unix_now();
    if (!now) return now.failure();
    return seconds_remaining_at(period, now.value());
}

}  // namespace tessara
