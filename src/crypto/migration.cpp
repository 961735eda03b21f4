#include "crypto/migration.h"

#include <algorithm>
#include <new>

#include "base/ascii.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "crypto/uri.h"

namespace tessara {
namespace {

constexpr std::string_view kScheme = "otpauth-migration://";
// A QR code holds under 3 KB; anything far larger was not made to be one.
constexpr std::size_t kMaxLinkBytes = 64 * 1024;
constexpr std::size_t kMaxAccounts = 1000;

Error invalid(std::string_view why) { return fail("Invalid migration export: " + std::string(why)); }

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

// One account of the export: what could be read of it, and why it cannot be
// used when it cannot. Its names are kept as they can be shown.
MigrationAccount read_account(std::span<const std::uint8_t> message) {
    MigrationAccount account;
    OtpauthLink& link = account.link;
    const auto unusable = [&](std::string why) {
        account.unusable = std::move(why);
        link.secret = SecretString();
        return std::move(account);
    };
    Reader reader(message);
    std::span<const std::uint8_t> secret;
    bool have_secret = false;
    bool plain_names = true;
    std::string problem;
    while (!reader.done()) {
        std::uint64_t key = 0;
        if (!reader.varint(key)) return unusable("it is cut short");
        const std::uint64_t field = key >> 3;
        const std::uint64_t wire = key & 7;
        std::span<const std::uint8_t> value;
        std::uint64_t number_value = 0;
        if (field >= 1 && field <= 3 && wire == 2) {
            if (!reader.bytes(value)) return unusable("it is cut short");
            if (field == 1) {
                secret = value;
                have_secret = true;
            } else {
                const std::string text = text_of(value);
                if (!is_valid_utf8(text) || has_hidden_controls(text)) plain_names = false;
                (field == 2 ? link.account : link.issuer) = visible_controls(text);
            }
        } else if (field >= 4 && field <= 7 && wire == 0) {
            if (!reader.varint(number_value)) return unusable("it is cut short");
            if (field == 4) {
                if (number_value == 0 || number_value == 1) {
                    link.algo = TotpAlgo::Sha1;
                } else if (number_value == 2) {
                    link.algo = TotpAlgo::Sha256;
                } else if (number_value == 3) {
                    link.algo = TotpAlgo::Sha512;
                } else if (number_value == 4) {
                    problem = "it uses MD5, which is not supported";
                } else {
                    problem = "it has an unknown algorithm";
                }
            } else if (field == 5) {
                if (number_value > 2) problem = "it has an unknown number of digits";
                link.digits = number_value == 2 ? 8 : 6;
            } else if (field == 6) {
                if (number_value > 2) problem = "it has an unknown type";
                link.kind = number_value == 1 ? OtpKind::Hotp : OtpKind::Totp;
            } else {
                link.counter = number_value;
            }
        } else if (field == 0 || !reader.skip(wire)) {
            return unusable("it is malformed");
        }
    }
    // The app writes "Issuer:account" into the name of some accounts.
    if (!link.issuer.empty() && link.account.size() > link.issuer.size() &&
        link.account.compare(0, link.issuer.size(), link.issuer) == 0 && link.account[link.issuer.size()] == ':') {
        link.account.erase(0, link.issuer.size() + 1);
    }
    // A link's label "Issuer: account" drops the spaces before the account,
    // so the account is named without them, as its link will read back.
    if (!link.issuer.empty())
        link.account.erase(0, std::min(link.account.find_first_not_of(' '), link.account.size()));
    // The first problem met is the one told; the names were read to the end
    // so that the account can still be named.
    if (!problem.empty()) return unusable(problem);
    if (!plain_names) return unusable("its name is not plain text");
    if (!have_secret || secret.empty()) return unusable("it has no secret");
    // A counter means something to HOTP only; a time-based account's is noise.
    if (link.kind == OtpKind::Totp) link.counter = 0;
    link.secret = base32_encode(secret);
    return account;
}

Result<std::vector<MigrationAccount>> parse_payload(std::span<const std::uint8_t> payload) {
    Reader reader(payload);
    std::vector<MigrationAccount> accounts;
    while (!reader.done()) {
        std::uint64_t key = 0;
        if (!reader.varint(key)) return invalid("the data is cut short");
        if (key == ((1 << 3) | 2)) {
            std::span<const std::uint8_t> message;
            if (!reader.bytes(message)) return invalid("the data is cut short");
            if (accounts.size() == kMaxAccounts) return invalid("more than 1000 accounts");
            accounts.push_back(read_account(message));
        } else if ((key >> 3) == 0 || !reader.skip(key & 7)) {
            return invalid("the data is malformed");
        }
    }
    if (accounts.empty()) return invalid("it holds no accounts");
    return accounts;
}

Result<std::vector<MigrationAccount>> parse_link(std::string_view text) {
    text = trim_unicode_whitespace(text);
    if (!ascii_istarts_with(text, kScheme)) return invalid("it does not start with otpauth-migration://");
    if (text.size() > kMaxLinkBytes) return invalid("it is too long");
    std::string_view rest = text.substr(kScheme.size());
    const std::size_t query_at = rest.find('?');
    if (query_at == std::string_view::npos) return invalid("no data");
    std::string_view data;
    bool twice = false;
    for_each_query_pair(rest.substr(query_at + 1), [&](std::string_view name, std::string_view value) {
        if (name != "data") return true;
        twice = data.data() != nullptr;
        data = value;
        return !twice;
    });
    if (twice) return invalid("data is given twice");
    if (data.empty()) return invalid("no data");
    // Base64's "+" and "/" arrive escaped or not; a "+" here is never a space.
    SecretString decoded;
    decoded.reserve(data.size());
    if (!percent_decode(data, false, decoded)) return invalid("bad percent-encoding");
    // Decoded in place, into storage that is wiped when it goes.
    SecretBytes bytes(decoded.size());
    auto size = base64_decode_to(decoded.view(), bytes.data());
    if (!size) return invalid("the data is not Base64");
    bytes.resize(size.value());
    return parse_payload(bytes);
}

}  // namespace

bool is_migration_link(std::string_view text) {
    return ascii_istarts_with(trim_unicode_whitespace(text), kScheme);
}

Result<std::vector<MigrationAccount>> parse_migration_payload(std::span<const std::uint8_t> payload) {
    try {
        return parse_payload(payload);
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::OutOfMemory, "Out of memory");
    }
}

Result<std::vector<MigrationAccount>> parse_migration_link(std::string_view text) {
    try {
        return parse_link(text);
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::OutOfMemory, "Out of memory");
    }
}

}  // namespace tessara
