// age's ASCII armor: strict PEM with the label "AGE ENCRYPTED FILE", 64
// columns, padded Base64. Written and read as streams; the reader takes LF
// or CR LF line ends and whitespace around the block, nothing else.
#pragma once

#include <string>
#include <vector>

#include "base/streams.h"
#include "crypto/age_header.h"

namespace tessara {

inline constexpr std::string_view kAgeArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
inline constexpr std::string_view kAgeArmorEnd = "-----END AGE ENCRYPTED FILE-----";

class ArmorSink final : public ByteSink {
public:
    explicit ArmorSink(ByteSink& inner) : inner_(inner) {}
    Status write(std::span<const std::uint8_t> bytes) override;
    // The last line and the end line.
    Status finish();

private:
    ByteSink& inner_;
    bool begun_ = false;
    std::vector<std::uint8_t> pending_;
};

class ArmorSource final : public ByteSource {
public:
    // `in` is positioned at the start of the input (whitespace may come first).
    explicit ArmorSource(BufferedSource& in) : in_(in) {}
    Result<std::size_t> read(std::span<std::uint8_t> into) override;
    std::optional<std::uint64_t> size() const override { return in_.size(); }
    // Whether the failure a read returned is one of the armor's.
    bool failed() const { return failed_; }

private:
    Status next_line();
    Error armor_error(std::string why);
    BufferedSource& in_;
    bool begun_ = false, last_line_ = false, ended_ = false, failed_ = false;
    std::vector<std::uint8_t> decoded_;
    std::size_t at_ = 0;
};

// Whether the input (through `in`, nothing consumed) starts, after
// whitespace, with "-----": then it is read as armor.
Result<bool> looks_armored(BufferedSource& in);

}  // namespace tessara
