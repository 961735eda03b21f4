// The age header: the version line, the recipient stanzas that each wrap the
// file key, and the MAC over them. Parsed strictly (canonical Base64, bounded
// lines and size) from a stream, so the payload that follows stays unread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/streams.h"
#include "crypto/age_primitives.h"

namespace tessara {

struct AgeStanza {
    std::string type;               // the first argument ("X25519", "scrypt"...)
    std::vector<std::string> args;  // the arguments after it
    std::vector<std::uint8_t> body;
};

// A source read through a buffer, for the header's lines before the binary
// payload: what was read past the header is handed on by read().
class BufferedSource final : public ByteSource {
public:
    explicit BufferedSource(ByteSource& inner) : inner_(inner) {}
    Result<std::size_t> read(std::span<std::uint8_t> into) override;
    std::optional<std::uint64_t> size() const override { return inner_.size(); }
    // Up to and including the next LF; at most max_bytes. Empty at the end.
    // The text says why a line could not be had ("line too long").
    Result<std::string> read_line(std::size_t max_bytes);
    // The next byte without taking it, or -1 at the end.
    Result<int> peek();

private:
    Status fill();
    ByteSource& inner_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(64 * 1024);
    std::size_t begin_ = 0, end_ = 0;
};

struct AgeHeader {
    std::vector<AgeStanza> stanzas;
    std::string mac_input;  // the header up to and including "---"
    std::array<std::uint8_t, 32> mac{};
};

// A header larger than this is no header anyone writes.
inline constexpr std::size_t kAgeMaxHeader = 1 << 20;

// The error text says what is malformed.
Result<AgeHeader> parse_age_header(BufferedSource& in);

// The header text for these stanzas, MAC included.
Result<std::string> encode_age_header(const std::vector<AgeStanza>& stanzas, const AgeFileKey& file_key);

// Whether the header's MAC is the file key's.
bool age_header_mac_matches(const AgeHeader& header, const AgeFileKey& file_key);

// Canonical unpadded Base64 of exactly `size` bytes, as stanza arguments are.
Result<std::vector<std::uint8_t>> decode_age_argument(const std::string& text, std::size_t size);

}  // namespace tessara
