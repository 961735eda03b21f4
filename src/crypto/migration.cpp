#include "crypto/migration.h"

#include <algorithm>
#include <new>

#include "base/text.h"
#include "crypto/codec.h"

namespace tessara {
namespace {

constexpr std::string_view kScheme = "otpauth-migration://";
// A QR code holds under 3 KB; anything far larger was not made to be one.
constexpr std::size_t kMaxLinkBytes = 64 * 1024;
constexpr std::size_t kMaxAccounts = 1000;

Error invalid(std::string_view why) { return fail("Invalid migration export: " + std::string(why)); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::ranges::equal(text.substr(0, prefix.size()), prefix, {}, ascii_lower, ascii_lower);
}

// Protocol buffers' wire format, read strictly: every length is checked
// against what is left before anything is taken.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool done() const { return at_ == bytes_.size(); }

    bool varint(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ == bytes_.size()) return false;
            const std::uint8_t byte = bytes_[at_++];
            // The tenth byte may hold one bit only.
            if (shift == 63 && byte > 1) return false;
            value |= std::uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }

    bool bytes(std::span<const std::uint8_t>& out) {
        std::uint64_t size = 0;
        if (!varint(size) || size > bytes_.size() - at_) return false;
        out = bytes_.subspan(at_, std::size_t(size));
        at_ += std::size_t(size);
        return true;
    }

    // A field of a wire type not asked for, passed over.
    bool skip(std::uint64_t wire_type) {
        std::uint64_t ignored = 0;
        std::span<const std::uint8_t> ignored_bytes;
        switch (wire_type) {
            case 0: return varint(ignored);
            case 1: return take(8);
            case 2: return bytes(ignored_bytes);
            case 5: return take(4);
            default: return false;  // groups are long gone from the format
        }
    }

private:
    bool take(std::size_t size) {
        if (size > bytes_.size() - at_) return false;
        at_ += size;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

std::string text_of(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool shown_text_ok(std::string_view text) {
    return is_valid_utf8(text) &&
           std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

Result<OtpauthLink> read_account(std::span<const std::uint8_t> message, std::size_t number) {
    const std::string which = "account " + std::to_string(number);
    Reader reader(message);
    OtpauthLink link;
    std::span<const std::uint8_t> secret;
    bool have_secret = false;
    while (!reader.done()) {
        std::uint64_t key = 0;
        if (!reader.varint(key)) return invalid(which + " is cut short");
        const std::uint64_t field = key >> 3;
        const std::uint64_t wire = key & 7;
        std::span<const std::uint8_t> value;
        std::uint64_t number_value = 0;
        if (field >= 1 && field <= 3 && wire == 2) {
            if (!reader.bytes(value)) return invalid(which + " is cut short");
            if (field == 1) {
                secret = value;
                have_secret = true;
            } else {
                std::string text = text_of(value);
                if (!shown_text_ok(text)) return invalid(which + " has a name that is not plain text");
                (field == 2 ? link.account : link.issuer) = std::move(text);
            }
        } else if (field >= 4 && field <= 7 && wire == 0) {
            if (!reader.varint(number_value)) return invalid(which + " is cut short");
            if (field == 4) {
                if (number_value == 0 || number_value == 1) {
                    link.algo = TotpAlgo::Sha1;
                } else if (number_value == 2) {
                    link.algo = TotpAlgo::Sha256;
                } else if (number_value == 3) {
                    link.algo = TotpAlgo::Sha512;
                } else if (number_value == 4) {
                    return invalid(which + " uses MD5, which is not supported");
                } else {
                    return invalid(which + " has an unknown algorithm");
                }
            } else if (field == 5) {
                if (number_value > 2) return invalid(which + " has an unknown number of digits");
                link.digits = number_value == 2 ? 8 : 6;
            } else if (field == 6) {
                if (number_value > 2) return invalid(which + " has an unknown type");
                link.kind = number_value == 1 ? OtpKind::Hotp : OtpKind::Totp;
            } else {
                link.counter = number_value;
            }
        } else if (field == 0 || !reader.skip(wire)) {
            return invalid(which + " is malformed");
        }
    }
    if (!have_secret || secret.empty()) return invalid(which + " has no secret");
    // A counter means something to HOTP only; a time-based account's is noise.
    if (link.kind == OtpKind::Totp) link.counter = 0;
    link.secret = base32_encode(secret);
    // The app writes "Issuer:account" into the name of some accounts.
    if (!link.issuer.empty() && link.account.size() > link.issuer.size() &&
        link.account.compare(0, link.issuer.size(), link.issuer) == 0 && link.account[link.issuer.size()] == ':') {
        link.account.erase(0, link.issuer.size() + 1);
        link.account.erase(0, std::min(link.account.find_first_not_of(' '), link.account.size()));
    }
    return link;
}

Result<std::vector<OtpauthLink>> parse_payload(std::span<const std::uint8_t> payload) {
    Reader reader(payload);
    std::vector<OtpauthLink> accounts;
    while (!reader.done()) {
        std::uint64_t key = 0;
        if (!reader.varint(key)) return invalid("the data is cut short");
        if (key == ((1 << 3) | 2)) {
            std::span<const std::uint8_t> message;
            if (!reader.bytes(message)) return invalid("the data is cut short");
            if (accounts.size() == kMaxAccounts) return invalid("more than 1000 accounts");
            auto account = read_account(message, accounts.size() + 1);
            if (!account) return account.failure();
            accounts.push_back(std::move(account).value());
        } else if ((key >> 3) == 0 || !reader.skip(key & 7)) {
            return invalid("the data is malformed");
        }
    }
    if (accounts.empty()) return invalid("it holds no accounts");
    return accounts;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

Result<std::vector<OtpauthLink>> parse_link(std::string_view text) {
    text = trim_unicode_whitespace(text);
    if (!starts_with_ignoring_case(text, kScheme)) return invalid("it does not start with otpauth-migration://");
    if (text.size() > kMaxLinkBytes) return invalid("it is too long");
    std::string_view rest = text.substr(kScheme.size());
    const std::size_t query_at = rest.find('?');
    if (query_at == std::string_view::npos) return invalid("no data");
    std::string_view query = rest.substr(query_at + 1);
    std::string_view data;
    bool seen = false;
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        if (pair.substr(0, 5) != "data=") continue;
        if (seen) return invalid("data is given twice");
        seen = true;
        data = pair.substr(5);
    }
    if (data.empty()) return invalid("no data");
    // Base64's "+" and "/" arrive escaped or not; a "+" here is never a space.
    SecretString decoded;
    decoded.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '%') {
            decoded.push_back(data[i]);
            continue;
        }
        const int high = i + 2 < data.size() ? hex_digit(data[i + 1]) : -1;
        const int low = i + 2 < data.size() ? hex_digit(data[i + 2]) : -1;
        if (high < 0 || low < 0) return invalid("bad percent-encoding");
        decoded.push_back(char(high << 4 | low));
        i += 2;
    }
    auto payload = base64_decode(decoded.view());
    if (!payload) return invalid("the data is not Base64");
    SecretBytes bytes(payload.value().begin(), payload.value().end());
    std::fill(payload.value().begin(), payload.value().end(), std::uint8_t(0));
    return parse_payload(bytes);
}

}  // namespace

bool is_migration_link(std::string_view text) {
    return starts_with_ignoring_case(trim_unicode_whitespace(text), kScheme);
}

Result<std::vector<OtpauthLink>> parse_migration_payload(std::span<const std::uint8_t> payload) {
    try {
        return parse_payload(payload);
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::OutOfMemory, "Out of memory");
    }
}

Result<std::vector<OtpauthLink>> parse_migration_link(std::string_view text) {
    try {
        return parse_link(text);
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::OutOfMemory, "Out of memory");
    }
}

}  // namespace tessara
