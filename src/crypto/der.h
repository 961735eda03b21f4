// Just enough DER (X.690) for key files: reading definite-length values with
// low tag numbers, and writing the few structures we produce ourselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/secure.h"

namespace tessara {

// A window onto DER bytes; reading a value moves it past that value.
struct Der {
    const std::uint8_t* p = nullptr;
    std::size_t n = 0;
    bool empty() const { return n == 0; }
    std::span<const std::uint8_t> bytes() const { return {p, n}; }
};

inline constexpr std::uint8_t kDerInteger = 0x02;
inline constexpr std::uint8_t kDerBitString = 0x03;
inline constexpr std::uint8_t kDerOctetString = 0x04;
inline constexpr std::uint8_t kDerOid = 0x06;
inline constexpr std::uint8_t kDerSequence = 0x30;

// One value with this tag (minimal length encoding): its content, and `in`
// moved past it. False, with `in` unchanged, for anything else.
bool der_read(Der& in, std::uint8_t tag, Der& content);
bool der_peek(const Der& in, std::uint8_t tag);

// The magnitude of a non-negative INTEGER in minimal form (no needless
// leading zero byte, no sign bit set); false for anything else.
bool der_read_unsigned(Der& in, Der& magnitude);

// "1.3.101.112"; "?" when it cannot be read.
std::string der_oid_text(const Der& oid);

// Appends a value of this tag around content already built.
void der_append(SecretBytes& out, std::uint8_t tag, std::span<const std::uint8_t> content);
// Appends the INTEGER of an unsigned big-endian magnitude (leading zeros dropped).
void der_append_unsigned(SecretBytes& out, std::span<const std::uint8_t> magnitude);

}  // namespace tessara
