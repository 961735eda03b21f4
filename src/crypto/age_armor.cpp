/*
 * Writes and reads age's ASCII armor as streams. ArmorSink buffers incoming bytes and emits each
 * full 48-byte group as one 64-column Base64 line. It writes the begin line on first use, and the
 * final short line plus the end line in finish(). ArmorSource pulls one line at a time through a
 * BufferedSource, checks the begin line, width, alphabet and end line, decodes each line and
 * serves bytes from decoded_. armor_error marks its failures so callers can tell armor faults from
 * others.
 */
#include "crypto/age_armor.h"

#include <algorithm>

#include "crypto/codec.h"

namespace tessara {

namespace {

constexpr std::size_t kColumns = 64;
// 48 bytes encode to exactly 64 Base64 characters with no padding, so only the last line can be
// short or padded.
constexpr std::size_t kBytesPerLine = 48;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_armor_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A line without its LF or CR LF; `ended` says whether it had an LF.
std::string_view strip_eol(std::string_view line, bool& ended) {
    ended = line.ends_with('\n');
    if (ended) line.remove_suffix(1);
    if (ended && line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

Status ArmorSink::write(std::span<const std::uint8_t> bytes) {
    if (!begun_) {
        begun_ = true;
        // The begin line is written on the first call, even an empty one, so finish() always
        // produces a complete block, even for empty input.
        if (auto w = inner_.write(as_bytes(std::string(kAgeArmorBegin) + "\n")); !w) return w;
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    const std::size_t lines = pending_.size() / kBytesPerLine;
    if (lines == 0) return ok_status();
    std::string text;
    text.reserve(lines * (kColumns + 1));
    char line[kColumns];
    for (std::size_t i = 0; i < lines; ++i) {
        base64_encode_to(pending_.data() + i * kBytesPerLine, kBytesPerLine, line);
        text.append(line, kColumns);
        text += '\n';
    }
    // Whatever is under 48 bytes stays in pending_ for the next write or finish(). For example,
    // 100 pending bytes emit two lines and keep 4.
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(lines * kBytesPerLine));
    return inner_.write(as_bytes(text));
}

Status ArmorSink::finish() {
    if (auto w = write({}); !w) return w;
    std::string text;
    // Only this final line uses padded base64_encode, and it is always shorter than 64 columns.
    if (!pending_.empty()) text = base64_encode(pending_) + "\n";
    text += std::string(kAgeArmorEnd) + "\n";
    pending_.clear();
    return inner_.write(as_bytes(text));
}

Error ArmorSource::armor_error(std::string why) {
    failed_ = true;
    return fail(std::move(why));
}

Status ArmorSource::next_line() {
    if (!begun_) {
        // Whitespace before the block is allowed, and nothing else.
        for (;;) {
            auto c = in_.peek();
            if (!c) return c.failure();
            if (!is_space(c.value())) break;
            std::uint8_t skip;
            (void)in_.read(std::span(&skip, 1));
        }
        // Room for the begin line plus CR LF; anything longer fails the read and is reported as a
        // wrong first line.
        auto line = in_.read_line(kAgeArmorBegin.size() + 2);
        if (!line) return armor_error("the first line is not \"" + std::string(kAgeArmorBegin) + "\"");
        bool eol = false;
        if (strip_eol(line.value(), eol) != kAgeArmorBegin || !eol)
            return armor_error("the first line is not \"" + std::string(kAgeArmorBegin) + "\"");
        begun_ = true;
    }
    // Allows 64 columns plus CR LF. With a lone LF, a 65-character line still fits, which the
    // width check below catches.
    auto read = in_.read_line(kColumns + 2);
    if (!read) return armor_error("a line is longer than 64 columns");
    bool eol = false;
    const std::string_view line = strip_eol(read.value(), eol);
    // An empty read is the end of input, reached before any end line.
    if (read.value().empty()) return armor_error("the end line is missing");
    if (line == kAgeArmorEnd) {
        // Whitespace after the block is allowed, and nothing else.
        std::array<std::uint8_t, 4096> rest;
        for (;;) {
            auto got = in_.read(rest);
            if (!got) return got.failure();
            if (got.value() == 0) break;
            if (!std::all_of(rest.begin(), rest.begin() + std::ptrdiff_t(got.value()), is_space))
                return armor_error("data after the end line");
        }
        ended_ = true;
        return ok_status();
    }
    if (!eol) return armor_error("the end line is missing");
    // A line shorter than 64 columns, or one holding '=', must be the last data line, so any data
    // line after it fails.
    if (last_line_) return armor_error("a short line before the last");
    if (line.empty()) return armor_error("an empty line");
    if (line.size() > kColumns) return armor_error("a line is longer than 64 columns");
    if (!std::all_of(line.begin(), line.end(), is_armor_char)) return armor_error("invalid character");
    last_line_ = line.size() < kColumns || line.find('=') != std::string_view::npos;
    auto decoded = base64_decode(line);
    if (!decoded) return armor_error("invalid Base64: " + decoded.error());
    decoded_ = std::move(decoded).value();
    at_ = 0;
    return ok_status();
}

Result<std::size_t> ArmorSource::read(std::span<std::uint8_t> into) {
    // Refills line by line until decoded bytes are available. Once the end line has been seen, it
    // returns 0.
    while (at_ == decoded_.size()) {
        if (ended_) return std::size_t(0);
        if (auto next = next_line(); !next) return next.failure();
    }
    const std::size_t n = std::min(into.size(), decoded_.size() - at_);
    std::copy_n(decoded_.data() + at_, n, into.data());
    at_ += n;
    return n;
}

Result<bool> looks_armored(BufferedSource& in) {
    auto c = in.peek();
    if (!c) return c.failure();
    // At end of input peek gives -1, which counts as not armored.
    return c.value() == '-' || is_space(c.value());
}

}  // namespace tessara
