// The SSH wire format (RFC 4251 section 5) that key blobs, OpenSSH private
// key files and SSH signatures are made of: big-endian integers, strings with
// a 32-bit length, and mpints. The reader never reads past its bytes: every
// call past the end, or into a length that runs past it, fails and leaves the
// reader failed, so a parser can read a whole structure and check once.
#pragma once

#include <openssl/bn.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secure.h"
#include "crypto/ossl.h"

namespace tessara {

class SshReader {
public:
    explicit SshReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // False once any read has failed.
    bool ok() const { return ok_; }
    bool at_end() const { return ok_ && at_ == bytes_.size(); }
    std::size_t remaining() const { return ok_ ? bytes_.size() - at_ : 0; }
    // What is left, unread.
    std::span<const std::uint8_t> rest() const { return ok_ ? bytes_.subspan(at_) : std::span<const std::uint8_t>{}; }

    std::uint8_t u8();
    std::uint32_t u32();
    std::uint64_t u64();
    // A string's bytes, a view into the reader's input (empty on failure).
    std::span<const std::uint8_t> string();
    // The same as text (SSH strings are bytes; names and comments are UTF-8).
    std::string_view text();
    // Exactly n raw bytes, without a length in front.
    std::span<const std::uint8_t> raw(std::size_t n);
    // An mpint (RFC 4251): refused when negative or not minimally encoded,
    // as OpenSSH refuses them; nullptr on failure.
    BnPtr mpint();
    // An mpint's magnitude as unsigned big-endian bytes without leading zeros.
    std::span<const std::uint8_t> mpint_bytes();

private:
    bool need(std::size_t n);

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Appends to a byte buffer; B is std::vector<std::uint8_t> or SecretBytes
// (for private key sections, which wipe themselves).
template <class B>
class SshWriterOf {
public:
    explicit SshWriterOf(B& out) : out_(out) {}
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u32(std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out_.push_back(std::uint8_t(v >> s));
    }
    void u64(std::uint64_t v) {
        for (int s = 56; s >= 0; s -= 8) out_.push_back(std::uint8_t(v >> s));
    }
    void raw(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    void string(std::span<const std::uint8_t> bytes) {
        u32(std::uint32_t(bytes.size()));
        raw(bytes);
    }
    void text(std::string_view s) { string({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}); }
    // An unsigned magnitude (big-endian, leading zeros allowed) as an mpint.
    void mpint_bytes(std::span<const std::uint8_t> magnitude) {
        while (!magnitude.empty() && magnitude[0] == 0) magnitude = magnitude.subspan(1);
        const bool pad = !magnitude.empty() && (magnitude[0] & 0x80) != 0;
        u32(std::uint32_t(magnitude.size() + (pad ? 1 : 0)));
        if (pad) out_.push_back(0);
        raw(magnitude);
    }
    // False when the number is negative (never in keys).
    bool mpint(const BIGNUM* n);

private:
    B& out_;
};

using SshWriter = SshWriterOf<std::vector<std::uint8_t>>;
using SshSecretWriter = SshWriterOf<SecretBytes>;

extern template class SshWriterOf<std::vector<std::uint8_t>>;
extern template class SshWriterOf<SecretBytes>;

}  // namespace tessara
