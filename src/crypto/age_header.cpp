/*
 * Parses and writes the age header, and supplies the buffered source it is read from.
 * BufferedSource keeps a 64 KiB window over another source so parse_age_header can peek and take
 * bounded lines. Any bytes read past the header are then handed to the payload reader through
 * read(). Parsing records the exact header text in mac_input, cut back to end at "---", so
 * age_header_mac_matches can recompute the HMAC keyed from the file key. encode_age_header builds
 * the same text and appends its MAC.
 */
#include "crypto/age_header.h"

#include <algorithm>
#include <cstring>

#include "crypto/codec.h"

namespace tessara {

namespace {

constexpr std::string_view kVersionPrefix = "age-encryption.org/";
constexpr std::string_view kVersionLine = "age-encryption.org/v1\n";
constexpr std::size_t kColumns = 64;

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

Result<std::vector<std::uint8_t>> decode_raw(std::string_view text) {
    // Checking the alphabet first rejects '=' padding and stray characters. Any decoder failure is
    // then reported as non-canonical.
    if (!std::all_of(text.begin(), text.end(), is_base64_char)) return fail("invalid Base64");
    auto decoded = base64_unpadded_decode(text);
    if (!decoded) return fail("non-canonical Base64");
    return decoded;
}

// The arguments of a "-> " line: one space between, each printable ASCII.
Result<std::vector<std::string>> split_arguments(std::string_view line) {
    std::vector<std::string> args;
    std::size_t at = 0;
    while (true) {
        // A leading, trailing or doubled space yields an empty argument and fails; for example,
        // "X25519  abc" does. Every character must be in 33..126, which is printable ASCII without
        // space.
        const auto space = line.find(' ', at);
        const std::string_view arg =
            line.substr(at, space == std::string_view::npos ? line.npos : space - at);
        if (arg.empty()) return fail("empty stanza argument");
        for (char c : arg) {
            if (c < 33 || c > 126) return fail("invalid character in stanza argument");
        }
        args.emplace_back(arg);
        if (space == std::string_view::npos) break;
        at = space + 1;
    }
    return args;
}

}  // namespace

Status BufferedSource::fill() {
    // Moves unread bytes to the front so the read below can fill the rest of the buffer. There is
    // one inner read per call, which may add fewer bytes than there is room for.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    auto got = inner_.read(std::span(buffer_).subspan(end_));
    if (!got) return got.failure();
    end_ += got.value();
    return ok_status();
}

Result<std::size_t> BufferedSource::read(std::span<std::uint8_t> into) {
    // With nothing buffered, reads go straight to the inner source, so payload bytes skip the
    // buffer.
    if (begin_ == end_) return inner_.read(into);
    const std::size_t n = std::min(into.size(), end_ - begin_);
    std::memcpy(into.data(), buffer_.data() + begin_, n);
    begin_ += n;
    return n;
}

Result<int> BufferedSource::peek() {
    if (begin_ == end_) {
        if (auto filled = fill(); !filled) return filled.failure();
        if (begin_ == end_) return -1;
    }
    // The buffer holds unsigned bytes, so peek gives 0..255 and -1 stays distinct for the end.
    return int(buffer_[begin_]);
}

Result<std::string> BufferedSource::read_line(std::size_t max_bytes) {
    std::string line;
    for (;;) {
        const auto* start = buffer_.data() + begin_;
        const auto* found = static_cast<const std::uint8_t*>(std::memchr(start, '\n', end_ - begin_));
        // Takes everything through the LF if one is buffered, else all buffered bytes. max_bytes
        // counts the LF, so read_line(10) accepts nine characters plus LF.
        const std::size_t take = found != nullptr ? std::size_t(found - start) + 1 : end_ - begin_;
        if (line.size() + take > max_bytes) return fail("line too long");
        line.append(reinterpret_cast<const char*>(start), take);
        begin_ += take;
        if (found != nullptr) return line;
        // No LF was found, so it refills; if the buffer is still empty after fill, input has
        // ended.
        if (auto filled = fill(); !filled) return filled.failure();
        if (begin_ == end_) return line;  // the end, maybe inside a line
    }
}

Result<AgeHeader> parse_age_header(BufferedSource& in) {
    AgeHeader header;
    auto next_line = [&]() -> Result<std::string> {
        // Each line may use only what is left of the 1 MiB budget, so the header as a whole stays
        // within kAgeMaxHeader. The reader's "line too long" is reworded for that reason.
        const std::size_t room = kAgeMaxHeader - header.mac_input.size();
        auto line = in.read_line(room);
        if (!line) return fail(line.error() == "line too long" ? "header is too large" : line.error());
        // Every header line, the MAC line included, must end in LF; input that stops without one
        // is truncated.
        if (!line.value().ends_with('\n')) return fail("header is truncated");
        header.mac_input += line.value();
        line.value().pop_back();
        return line;
    };

    auto version = next_line();
    if (!version) return version.failure();
    // Version lines that share the prefix but differ are told apart from input that is not age at
    // all.
    if (version.value() + "\n" != kVersionLine) {
        if (version.value().starts_with(kVersionPrefix)) return fail("unsupported version");
        return fail("not an age file");
    }

    for (;;) {
        auto line = next_line();
        if (!line) return line.failure();
        std::string_view text = line.value();
        // Any line starting "---" ends the stanzas. It needs at least one stanza before it, and
        // exactly "--- " followed by a 32-byte MAC.
        if (text.starts_with("---")) {
            if (header.stanzas.empty()) return fail("no recipient stanzas");
            if (!text.starts_with("--- ")) return fail("malformed MAC line");
            auto mac = decode_raw(text.substr(4));
            if (!mac || mac.value().size() != header.mac.size()) return fail("malformed MAC");
            // The following resize drops the MAC line and its LF, then keeps its first three
            // characters. A 43-character MAC makes a 47-character line, so 48 bytes go and 3 come
            // back.
            std::copy(mac.value().begin(), mac.value().end(), header.mac.begin());
            // What the MAC covers ends with "---", before the space.
            header.mac_input.resize(header.mac_input.size() - text.size() - 1 + 3);
            return header;
        }
        if (!text.starts_with("-> ")) return fail("malformed stanza");
        auto args = split_arguments(text.substr(3));
        if (!args) return args.failure();
        AgeStanza stanza;
        stanza.type = std::move(args.value().front());
        stanza.args.assign(std::make_move_iterator(args.value().begin() + 1),
                           std::make_move_iterator(args.value().end()));
        std::string body;
        for (;;) {
            auto body_line = next_line();
            if (!body_line) return body_line.failure();
            if (body_line.value().size() > kColumns) return fail("stanza body line too long");
            if (!std::all_of(body_line.value().begin(), body_line.value().end(), is_base64_char))
                return fail("malformed stanza body");
            body += body_line.value();
            // A full 64-column line means more body follows, and a shorter one, possibly empty,
            // ends it. So a 48-byte body, which is exactly 64 characters, needs an empty line
            // after it.
            if (body_line.value().size() < kColumns) break;
        }
        auto decoded = decode_raw(body);
        if (!decoded) return fail("malformed stanza body");
        stanza.body = std::move(decoded).value();
        header.stanzas.push_back(std::move(stanza));
    }
}

namespace {

Status header_mac(const AgeFileKey& file_key, std::string_view mac_input, std::array<std::uint8_t, 32>& mac) {
    SecretArray<32> key;
    // The HMAC key is HKDF-SHA-256 of the file key with no salt and info "header". The HMAC then
    // covers mac_input.
    if (auto derived = hkdf_sha256(file_key.bytes, {}, "header", std::span<std::uint8_t, 32>(key.data(), 32));
        !derived)
        return derived;
    mac = hmac_sha256(std::span(key.data(), key.size()),
                      std::span(reinterpret_cast<const std::uint8_t*>(mac_input.data()), mac_input.size()));
    return ok_status();
}

}  // namespace

Result<std::string> encode_age_header(const std::vector<AgeStanza>& stanzas, const AgeFileKey& file_key) {
    std::string out(kVersionLine);
    for (const AgeStanza& stanza : stanzas) {
        out += "-> ";
        out += stanza.type;
        for (const std::string& arg : stanza.args) {
            out += ' ';
            out += arg;
        }
        out += "\n";
        const std::string body = base64_raw(stanza.body);
        std::size_t at = 0;
        // Every body ends with a line shorter than 64 columns, empty if need be.
        do {
            const std::string_view part = std::string_view(body).substr(at, kColumns);
            out += part;
            out += "\n";
            at += kColumns;
            if (part.size() < kColumns) break;
        } while (true);
    }
    // The MAC is computed over text ending at "---", before the space and MAC are appended, which
    // matches what the parser keeps in mac_input.
    out += "---";
    std::array<std::uint8_t, 32> mac{};
    if (auto made = header_mac(file_key, out, mac); !made) return made.failure();
    out += ' ';
    out += base64_raw(mac);
    out += '\n';
    return out;
}

bool age_header_mac_matches(const AgeHeader& header, const AgeFileKey& file_key) {
    std::array<std::uint8_t, 32> mac{};
    // A failed derivation counts as no match.
    if (!header_mac(file_key, header.mac_input, mac)) return false;
    std::uint8_t diff = 0;
    // Every byte is compared and the differences are ORed together, with no early exit.
    for (std::size_t i = 0; i < mac.size(); ++i) diff |= std::uint8_t(mac[i] ^ header.mac[i]);
    return diff == 0;
}

Result<std::vector<std::uint8_t>> decode_age_argument(const std::string& text, std::size_t size) {
    auto decoded = decode_raw(text);
    // A bad encoding and a wrong length give the same error text.
    if (!decoded || decoded.value().size() != size) return fail("malformed stanza argument");
    return decoded;
}

}  // namespace tessara
