// The one pair of types data of any size flows through: a source it is read
// from and a sink it is written to, whether a file, a pipe or bytes in
// memory, so a streaming operation is written once for all of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "base/secure.h"

namespace tessara {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Some bytes into `into` (never more than it holds); 0 only at the end.
    virtual Result<std::size_t> read(std::span<std::uint8_t> into) = 0;
    // The whole length where it is known up front (a regular file), for progress.
    virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual Status write(std::span<const std::uint8_t> bytes) = 0;
};

// Reads until `into` is full or the source ends: the number of bytes read.
inline Result<std::size_t> read_full(ByteSource& source, std::span<std::uint8_t> into) {
    std::size_t filled = 0;
    while (filled < into.size()) {
        auto got = source.read(into.subspan(filled));
        if (!got) return got.failure();
        if (got.value() == 0) break;
        filled += got.value();
    }
    return filled;
}

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    Result<std::size_t> read(std::span<std::uint8_t> into) override {
        const std::size_t n = std::min(into.size(), bytes_.size());
        std::copy_n(bytes_.data(), n, into.data());
        bytes_.remove_prefix(n);
        return n;
    }
    std::optional<std::uint64_t> size() const override { return bytes_.size(); }

private:
    std::string_view bytes_;
};

// Collects what is written; plaintexts pass through here, so it wipes itself.
class MemorySink final : public ByteSink {
public:
    Status write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > limit - out.size()) return fail(ErrorKind::TooLarge, "output is too large");
        out.append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return ok_status();
    }
    SecretString out;
    std::size_t limit = SIZE_MAX;
};

}  // namespace tessara
