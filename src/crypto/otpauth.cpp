#include "crypto/otpauth.h"

#include <algorithm>
#include <array>
#include <new>
#include <span>

#include "base/ascii.h"
#include "base/text.h"
#include "crypto/uri.h"

namespace tessara {
namespace {

constexpr std::string_view kScheme = "otpauth://";

Error invalid(std::string_view why) { return fail("Invalid otpauth link: " + std::string(why)); }

// " (got 7)": only short plain values are repeated, so a secret pasted into
// the wrong parameter never ends up in a message.
std::string got(std::string_view value) {
    // A value is quoted only if it has 1 to 10 printable, non-space ASCII characters: "7" gives "
    // (got 7)", and a 32-character secret gives nothing.
    const bool plain = std::ranges::all_of(value, [](char c) { return c > 0x20 && c < 0x7F; });
    if (value.empty() || value.size() > 10 || !plain) return "";
    return " (got " + std::string(value) + ")";
}

// Issuer and account are shown in the window and by tess: text, without
// controls or bidirectional overrides that could disguise them.
Status check_shown_text(std::string_view text, std::string_view what) {
    if (!is_valid_utf8(text)) return invalid(std::string(what) + " is not valid UTF-8");
    if (has_hidden_controls(text)) return invalid(std::string(what) + " has control characters");
    return ok_status();
}

// The enum's values index both kParamNames and seen, so the two lists must keep the same order.
enum Param : std::size_t { kSecret, kIssuer, kDigits, kPeriod, kAlgorithm, kCounter, kParamCount };
constexpr std::array<std::string_view, kParamCount> kParamNames = {"secret", "issuer",    "digits",
                                                                   "period", "algorithm", "counter"};

// Authenticator apps hand out lower-case and padded Base32 too; the codes
// take neither.
void normalise_base32(SecretString& secret) {
    // Upper-cases the text and strips only trailing '=': "jbsw====" becomes "JBSW".
    for (char& c : std::span(secret.data(), secret.size())) c = ascii_upper(c);
    std::size_t size = secret.size();
    while (size > 0 && secret.data()[size - 1] == '=') --size;
    secret.resize(size);
}

Status take_param(OtpauthLink& link, Param param, std::string_view raw) {
    if (param == kSecret) {
        // The secret is decoded straight into the SecretString and never passes through a plain
        // std::string.
        link.secret.reserve(raw.size());
        if (!percent_decode(raw, true, link.secret)) return invalid("bad percent-encoding");
        normalise_base32(link.secret);
        return ok_status();
    }
    std::string value;
    if (!percent_decode(raw, true, value)) return invalid("bad percent-encoding");
    if (param == kIssuer) {
        if (auto shown = check_shown_text(value, "the issuer"); !shown) return shown;
        // It names the service even where the label's prefix says otherwise.
        if (!value.empty()) link.issuer = std::move(value);
    } else if (param == kDigits) {
        // Only the exact texts are accepted, so "06" and "6.0" fail.
        if (value != "6" && value != "8") return invalid("digits must be 6 or 8" + got(value));
        link.digits = value == "8" ? 8 : 6;
    } else if (param == kPeriod) {
        if (value != "30" && value != "60") return invalid("period must be 30 or 60" + got(value));
        link.period = value == "60" ? 60 : 30;
    } else if (param == kCounter) {
        // Strict decimal that fits 64 bits: the counter is the key's state.
        std::uint64_t counter = 0;
        // At most 20 digits. The check keeps counter * 10 + digit within 64 bits:
        // "18446744073709551615" fits, but "18446744073709551616" fails on its last digit, because
        // 1844674407370955161 exceeds (UINT64_MAX - 6) / 10.
        const bool digits_only = !value.empty() && value.size() <= 20 &&
                                 std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; });
        bool fits = digits_only;
        for (const char c : value) {
            if (!fits) break;
            const std::uint64_t digit = std::uint64_t(c - '0');
            if (counter > (UINT64_MAX - digit) / 10) fits = false;
            counter = counter * 10 + digit;
        }
        if (!fits) return invalid("counter must be a whole number" + got(value));
        link.counter = counter;
    } else if (ascii_iequals(value, "SHA1")) {
        link.algo = TotpAlgo::Sha1;
    } else if (ascii_iequals(value, "SHA256")) {
        link.algo = TotpAlgo::Sha256;
    } else if (ascii_iequals(value, "SHA512")) {
        link.algo = TotpAlgo::Sha512;
    } else {
        return invalid("algorithm must be SHA1, SHA256 or SHA512" + got(value));
    }
    return ok_status();
}

Result<OtpauthLink> parse(std::string_view text) {
    if (!is_otpauth_link(text)) return invalid("it does not start with otpauth://");
    // is_otpauth_link has already confirmed the prefix, so the substr cannot run past the end.
    std::string_view rest = trim_unicode_whitespace(text).substr(kScheme.size());
    // "totp/Acme:bob?secret=X" gives type "totp", label "Acme:bob" and query "secret=X". With no
    // '?' the query is empty, and with no '/' the label is empty.
    const std::size_t query_at = std::min(rest.find('?'), rest.size());
    std::string_view query = rest.substr(std::min(query_at + 1, rest.size()));
    rest = rest.substr(0, query_at);
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    const std::string_view type = rest.substr(0, slash);
    const std::string_view label = rest.substr(std::min(slash + 1, rest.size()));
    OtpauthLink link;
    // The kind stays at its Totp default unless the type is "hotp".
    if (ascii_iequals(type, "hotp")) {
        link.kind = OtpKind::Hotp;
    } else if (!ascii_iequals(type, "totp")) {
        return invalid("only totp and hotp links are supported" + got(type));
    }
    std::string decoded;
    if (!percent_decode(label, false, decoded)) return invalid("bad percent-encoding");
    if (auto shown = check_shown_text(decoded, "the label"); !shown) return shown.failure();
    // "Acme:  bob" gives issuer "Acme" and account "bob"; a non-empty issuer parameter later
    // replaces the prefix.
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) {
        link.account = std::move(decoded);
    } else {
        link.issuer = decoded.substr(0, colon);
        link.account = decoded.substr(std::min(decoded.find_first_not_of(' ', colon + 1), decoded.size()));
    }

    std::array<bool, kParamCount> seen{};
    Status taken = ok_status();
    for_each_query_pair(query, [&](std::string_view name, std::string_view value) {
        const auto known = std::ranges::find_if(
            kParamNames, [&](std::string_view param) { return ascii_iequals(name, param); });
        if (known == kParamNames.end()) return true;
        const auto param = Param(known - kParamNames.begin());
        // Only an hotp link has a counter; on any other it means nothing.
        if (param == kCounter && link.kind != OtpKind::Hotp) return true;
        if (seen[param]) {
            taken = invalid(std::string(*known) + " is given twice");
            // Returning false ends the walk, and the error kept in taken is reported after it.
            return false;
        }
        seen[param] = true;
        taken = take_param(link, param, value);
        // A failing parameter stops the walk, so its error is the one returned.
        return bool(taken);
    });
    if (!taken) return taken.failure();
    // This also catches a secret of padding only, such as "====", which normalises to empty.
    if (link.secret.empty()) return invalid("no secret");
    if (link.kind == OtpKind::Hotp && !seen[kCounter]) return invalid("an hotp link needs a counter");
    return link;
}

// RFC 3986's unreserved characters stay; everything else is escaped, the
// label's colon included, so that an issuer holding one reads back whole.
template <class Out>
void percent_encode(std::string_view text, Out& out) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // '@' is also kept, and bytes of 0x80 and above are escaped one at a time: "a b:c" becomes
        // "a%20b%3Ac", and "é" becomes "%C3%A9".
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '@') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
}

}  // namespace

SecretString otpauth_link_text(const OtpauthLink& link) {
    SecretString out;
    // Escaping takes up to three characters per byte, and the issuer can be written twice (label
    // and parameter); 96 covers the fixed text.
    out.reserve(96 + 3 * (link.issuer.size() * 2 + link.account.size()) + link.secret.size());
    out.append(link.kind == OtpKind::Hotp ? "otpauth://hotp/" : "otpauth://totp/");
    // The label's prefix is read up to its first colon, escaped or not: an
    // issuer holding one is left to the issuer parameter, and an account
    // holding one gets an empty prefix before it.
    const bool plain_issuer = link.issuer.find(':') == std::string::npos;
    // parse decodes the label before it looks for the colon, so an escaped colon still splits it.
    // Issuer "Acme" with account "bob" gives "Acme:bob". Issuer "" with account "a:b" gives
    // ":a%3Ab", whose empty prefix keeps the account whole. Issuer "A:B" with account "bob" gives
    // ":bob", and the issuer comes back from its parameter.
    if (plain_issuer) percent_encode(link.issuer, out);
    if ((plain_issuer && !link.issuer.empty()) || link.account.find(':') != std::string::npos ||
        (!plain_issuer && !link.account.empty()))
        out.push_back(':');
    percent_encode(link.account, out);
    out.append("?secret=");
    // Upper-case unpadded Base32 needs no escaping.
    out.append(link.secret.view());
    if (!link.issuer.empty()) {
        out.append("&issuer=");
        percent_encode(link.issuer, out);
    }
    // Any algorithm other than SHA256 or SHA512 is written as SHA1.
    out.append(link.algo == TotpAlgo::Sha512   ? "&algorithm=SHA512"
               : link.algo == TotpAlgo::Sha256 ? "&algorithm=SHA256"
                                               : "&algorithm=SHA1");
    out.append(link.digits == 8 ? "&digits=8" : "&digits=6");
    // An hotp link gets a counter but no period, and a totp link the reverse, matching what parse
    // reads for each kind.
    if (link.kind == OtpKind::Hotp) {
        out.append("&counter=" + std::to_string(link.counter));
    } else {
        out.append(link.period == 60 ? "&period=60" : "&period=30");
    }
    return out;
}

bool is_otpauth_link(std::string_view text) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    return ascii_istarts_with(trimmed, kScheme);
}

Result<OtpauthLink> parse_otpauth(std::string_view text) {
    // An allocation failure anywhere in parsing becomes an OutOfMemory result instead of an
    // exception.
    try {
        return parse(text);
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::OutOfMemory, "Out of memory");
    }
}

}  // namespace tessara
