#include "crypto/jwt.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <set>
#include <utility>

#include "base/text.h"
#include "crypto/codec.h"
#include "crypto/dates.h"
#include "crypto/hmac.h"

namespace tessara {

namespace {

using nlohmann::json;

// The library's message without its tag: "[json.exception.parse_error.101]
// parse error at line 1, column 2: ...", or out_of_range for numbers beyond a
// double, such as 1e999.
std::string json_error_text(const json::exception& e) {
    std::string_view what = e.what();
    if (const auto end = what.find("] "); what.starts_with("[json.exception") && end != what.npos) {
        what.remove_prefix(end + 2);
    }
    return std::string(what);
}

// Deeper nesting is refused while parsing, so that printing (which recurses)
// stays within the stack whatever a token holds.
constexpr int kMaxJsonDepth = 512;

// The numbers of a JSON text exactly as they are written, in the order they
// stand. Outside strings only a number holds a digit or a minus sign, and a
// number is followed by whitespace or punctuation, so in a text the parser
// accepts these are its numbers one for one.
std::vector<std::string> written_numbers(std::string_view text) {
    std::vector<std::string> numbers;
    auto in_number = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < text.size() && in_number(text[end])) ++end;
            numbers.emplace_back(text.substr(i, end - i));
            i = end - 1;
        }
    }
    return numbers;
}

// Builds the tree nlohmann's own parser builds (objects ordered by key, a
// repeated key replacing the earlier member, numbers of the kind they read
// as), and beside it a tree of the same shape in which each number is the
// text it was written as and every other leaf is null.
class WrittenTreeBuilder : public json::json_sax_t {
public:
    explicit WrittenTreeBuilder(std::vector<std::string> numbers) : numbers_(std::move(numbers)) {}

    bool null() override { return leaf(nullptr, nullptr); }
    bool boolean(bool value) override { return leaf(value, nullptr); }
    bool number_integer(number_integer_t value) override { return leaf(value, next_number()); }
    bool number_unsigned(number_unsigned_t value) override { return leaf(value, next_number()); }
    bool number_float(number_float_t value, const string_t&) override { return leaf(value, next_number()); }
    bool string(string_t& value) override { return leaf(std::move(value), nullptr); }
    bool binary(binary_t&) override { return false; }  // JSON text has none
    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool key(string_t& key) override {
        if (too_deep()) return false;
        key_ = std::move(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const json::exception& e) override {
        error_ = json_error_text(e);
        return false;
    }

    const std::string& error() const { return error_; }
    json& value() { return value_; }
    json& written() { return written_; }

private:
    bool too_deep() {
        if (stack_.size() <= std::size_t(kMaxJsonDepth)) return false;
        error_ = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return true;
    }

    json next_number() { return next_ < numbers_.size() ? json(std::move(numbers_[next_++])) : json(); }

    // Puts a value and its written form where the parser stands.
    std::pair<json*, json*> put(json value, json written) {
        if (stack_.empty()) {
            value_ = std::move(value);
            written_ = std::move(written);
            return {&value_, &written_};
        }
        auto [into, written_into] = stack_.back();
        if (into->is_array()) {
            into->push_back(std::move(value));
            written_into->push_back(std::move(written));
            return {&into->back(), &written_into->back()};
        }
        json& member = (*into)[key_] = std::move(value);
        json& written_member = (*written_into)[key_] = std::move(written);
        return {&member, &written_member};
    }

    bool leaf(json value, json written) {
        if (too_deep()) return false;
        put(std::move(value), std::move(written));
        return true;
    }

    bool open(json empty) {
        if (too_deep()) return false;
        json twin = empty;
        stack_.push_back(put(std::move(empty), std::move(twin)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    std::vector<std::string> numbers_;
    std::size_t next_ = 0;
    json value_;
    json written_;
    std::vector<std::pair<json*, json*>> stack_;
    std::string key_;
    std::string error_;
};

struct ParsedJson {
    json value;
    json written;
};

Result<ParsedJson> parse_json(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    WrittenTreeBuilder builder(written_numbers(as_text(bytes)));
    if (!json::sax_parse(bytes.begin(), bytes.end(), &builder)) {
        return fail(std::string(prefix) + builder.error());
    }
    return ParsedJson{std::move(builder.value()), std::move(builder.written())};
}

void append_string(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x",
                                  unsigned(static_cast<unsigned char>(c)));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// The shortest digits that read back to the same double, laid out as a
// person writes them: plain up to 16 integer digits or 5 leading zeros,
// otherwise with an exponent; a whole number keeps ".0" so it stays a float.
void append_float(std::string& out, double value) {
    std::array<char, 64> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string_view scientific(buffer.data(), std::size_t(written.ptr - buffer.data()));
    if (scientific.starts_with('-')) {
        out += '-';
        scientific.remove_prefix(1);
    }
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'),
                    scientific.data() + scientific.size(), exponent);
    const int length = int(digits.size());
    const int point = exponent + 1;  // where the decimal point falls among the digits
    if (point >= length && point <= 16) {
        out += digits;
        out.append(std::size_t(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, std::size_t(point));
        out += '.';
        out += digits.substr(std::size_t(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(std::size_t(-point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
}

// The written form of a member or an element, or null when there is none.
const json& written_part(const json& written, const std::string& key) {
    static const json none;
    if (!written.is_object()) return none;
    const auto found = written.find(key);
    return found == written.end() ? none : *found;
}
const json& written_part(const json& written, std::size_t index) {
    static const json none;
    return written.is_array() && index < written.size() ? written[index] : none;
}

// A number is shown as written where that is known: the double it reads as
// may be another number (12345678901234567890123 is not
// 1.2345678901234568e22), and 1.50 or 1E3 are what the token says.
void append_value(std::string& out, const json& value, const json& written, std::size_t indent) {
    const std::string inner(indent + 2, ' ');
    if (value.is_number() && written.is_string()) {
        out += written.get_ref<const std::string&>();
        return;
    }
    switch (value.type()) {
        case json::value_t::object: {
            if (value.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ",\n";
                first = false;
                out += inner;
                append_string(out, key);
                out += ": ";
                append_value(out, member, written_part(written, key), indent + 2);
            }
            out += '\n';
            out.append(indent, ' ');
            out += '}';
            return;
        }
        case json::value_t::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i > 0) out += ",\n";
                out += inner;
                append_value(out, value[i], written_part(written, i), indent + 2);
            }
            out += '\n';
            out.append(indent, ' ');
            out += ']';
            return;
        }
        case json::value_t::string:
            return append_string(out, value.get_ref<const std::string&>());
        case json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case json::value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            return;
        case json::value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            return;
        case json::value_t::number_float:
            return append_float(out, value.get<double>());
        default:
            out += "null";
            return;
    }
}

// The claim as a signed 64-bit integer, when it is one.
std::optional<std::int64_t> integer_claim(const json& payload, const char* name) {
    if (!payload.is_object()) return std::nullopt;
    const auto found = payload.find(name);
    if (found == payload.end()) return std::nullopt;
    if (found->is_number_integer() && !found->is_number_unsigned()) return found->get<std::int64_t>();
    if (found->is_number_unsigned() && found->get<std::uint64_t>() <= std::uint64_t(INT64_MAX)) {
        return std::int64_t(found->get<std::uint64_t>());
    }
    return std::nullopt;
}

// 0000-01-01 and 10000-01-01 in seconds since 1970.
constexpr std::int64_t kFirstFormatted = -62167219200;
constexpr std::int64_t kPastLastFormatted = 253402300800;

}  // namespace

std::string pretty_json(const json& value, const json& written) {
    std::string out;
    append_value(out, value, written, 0);
    return out;
}

std::string format_timestamp(std::int64_t seconds) {
    if (seconds < kFirstFormatted || seconds >= kPastLastFormatted) {
        return std::to_string(seconds) + " (invalid timestamp)";
    }
    return date_text(civil_time(seconds), DateStyle::Iso);
}

namespace {

// The three parts of a token, decoded from Base64url but not yet parsed.
struct TokenParts {
    std::string_view signing_input;  // the first two parts and the dot between them, as they stand
    std::vector<std::uint8_t> header, payload, signature;
};

Result<TokenParts> split_token(std::string_view token) {
    const std::string_view trimmed = trim_unicode_whitespace(token);
    std::array<std::string_view, 3> parts;
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = trimmed.find('.', start);
        if (count == parts.size()) return fail("Invalid JWT: expected 3 dot-separated parts");
        parts[count++] =
            trimmed.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count != parts.size()) return fail("Invalid JWT: expected 3 dot-separated parts");

    auto header = base64url_decode(parts[0]);
    if (!header) return fail("Invalid JWT header encoding: " + header.error());
    auto payload = base64url_decode(parts[1]);
    if (!payload) return fail("Invalid JWT payload encoding: " + payload.error());
    auto signature = base64url_decode(parts[2]);
    if (!signature) return fail("Invalid JWT signature encoding: " + signature.error());
    return TokenParts{.signing_input = trimmed.substr(0, trimmed.rfind('.')),
                      .header = std::move(header).value(),
                      .payload = std::move(payload).value(),
                      .signature = std::move(signature).value()};
}

}  // namespace

Result<DecodedJwt> jwt_decode(std::string_view token) {
    auto parts = split_token(token);
    if (!parts) return parts.failure();
    auto header_json = parse_json(parts.value().header, "Invalid JWT header JSON: ");
    if (!header_json) return header_json.failure();
    auto payload_json = parse_json(parts.value().payload, "Invalid JWT payload JSON: ");
    if (!payload_json) return payload_json.failure();
    return DecodedJwt{.header = std::move(header_json.value().value),
                      .payload = std::move(payload_json.value().value),
                      .signature = std::move(parts.value().signature),
                      .header_written = std::move(header_json.value().written),
                      .payload_written = std::move(payload_json.value().written)};
}

Result<DecodedJwt> jwt_verify(std::string_view token, std::string_view secret) {
    auto decoded = jwt_decode(token);
    if (!decoded) return decoded;

    const json& header = decoded.value().header;
    std::string algorithm = "unknown";
    if (header.is_object()) {
        if (const auto alg = header.find("alg"); alg != header.end() && alg->is_string()) {
            algorithm = alg->get<std::string>();
        }
    }
    std::string_view digest;
    if (algorithm == "HS256") {
        digest = "SHA256";
    } else if (algorithm == "HS384") {
        digest = "SHA384";
    } else if (algorithm == "HS512") {
        digest = "SHA512";
    } else {
        return fail("Unsupported algorithm for secret verification: " + algorithm);
    }

    // The MAC covers the first two parts as they stand in the token.
    const std::string_view trimmed = trim_unicode_whitespace(token);
    const std::string_view signed_part = trimmed.substr(0, trimmed.rfind('.'));
    auto tag = hmac_bytes(digest, as_bytes(secret), as_bytes(signed_part));
    if (!tag) return tag.failure();
    const auto& signature = decoded.value().signature;
    if (signature.size() != tag.value().size() || !ct_equal(tag.value(), signature)) {
        return refused("JWT verification failed: InvalidSignature");
    }
    return decoded;
}

std::string format_decoded_jwt(const DecodedJwt& jwt) {
    std::string out = "Header:\n" + pretty_json(jwt.header, jwt.header_written) + "\n";
    out += "\nPayload:\n" + pretty_json(jwt.payload, jwt.payload_written) + "\n";
    const auto expires = integer_claim(jwt.payload, "exp");
    const auto issued = integer_claim(jwt.payload, "iat");
    if (expires) out += "\nExpires: " + format_timestamp(*expires) + "\n";
    // Without an Expires line the Issued line follows the payload directly.
    if (issued) out += "Issued:  " + format_timestamp(*issued) + "\n";
    out += "\nSignature (" + std::to_string(jwt.signature.size()) + " bytes): " + hex_encode(jwt.signature) +
           "\n";
    return out;
}

// ---- Public-key tokens, claims, signing ------------------------------------

namespace {

std::string quoted_list(const json& value) {
    std::string out;
    for (const auto& item : value) {
        if (!out.empty()) out += ", ";
        out += item.is_string() ? "'" + item.get<std::string>() + "'" : item.dump();
    }
    return out;
}

// One dated claim: absent gives nothing, a value that is not a whole number
// of seconds says so.
void append_dated_claim(std::string& out, const json& payload, const char* name, const char* label,
                        std::int64_t now) {
    const auto found = payload.find(name);
    if (found == payload.end()) return;
    const auto seconds = integer_claim(payload, name);
    out += label;
    if (!seconds) {
        out += "not a whole number of seconds (" + found->dump() + ")\n";
        return;
    }
    out += format_timestamp(*seconds);
    const std::int64_t at = *seconds;
    // Differences of claims near the ends of int64 do not fit: clamp them.
    const bool future = at > now;
    const std::int64_t apart =
        future ? (at - now < 0 ? INT64_MAX : at - now) : (now - at < 0 ? INT64_MAX : now - at);
    const std::string name_text(name);
    if (name_text == "exp") {
        out +=
            future ? " (in " + format_duration(apart) + ")" : " (expired " + format_duration(apart) + " ago)";
    } else if (name_text == "nbf") {
        out += future ? " (not valid yet: in " + format_duration(apart) + ")"
                      : " (" + format_duration(apart) + " ago)";
    } else {
        out += future ? " (in the future: in " + format_duration(apart) + ")"
                      : " (" + format_duration(apart) + " ago)";
    }
    out += '\n';
}

std::optional<std::string> header_string(const json& header, const char* name) {
    if (!header.is_object()) return std::nullopt;
    const auto found = header.find(name);
    if (found == header.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string verdict_detail(JwsAlg alg, const std::string& kid) {
    return " (" + std::string(jws_alg_name(alg)) + (kid.empty() ? "" : ", key '" + kid + "'") + ")";
}

// Checks a payload typed for signing: one JSON object, no member twice.
class PayloadChecker : public json::json_sax_t {
public:
    bool null() override { return leaf(); }
    bool boolean(bool) override { return leaf(); }
    bool number_integer(number_integer_t) override { return leaf(); }
    bool number_unsigned(number_unsigned_t) override { return leaf(); }
    bool number_float(number_float_t, const string_t&) override { return leaf(); }
    bool string(string_t&) override { return leaf(); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        if (!leaf()) return false;
        if (depth_ == 0) top_is_object_ = true;
        keys_.emplace_back();
        ++depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (!leaf()) return false;
        keys_.emplace_back();
        ++depth_;
        return true;
    }
    bool key(string_t& key) override {
        if (!keys_.back().insert(key).second) {
            error_ = "the member \"" + key + "\" appears twice";
            return false;
        }
        if (depth_ == 1) top_keys_.push_back(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const json::exception& e) override {
        error_ = json_error_text(e);
        return false;
    }

    const std::string& error() const { return error_; }
    bool top_is_object() const { return top_is_object_; }
    bool has_top_key(std::string_view key) const {
        for (const auto& k : top_keys_) {
            if (k == key) return true;
        }
        return false;
    }
    bool empty_object() const { return top_keys_.empty(); }

private:
    bool leaf() {
        if (depth_ > kMaxJsonDepth) {
            error_ = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        return true;
    }
    bool close() {
        keys_.pop_back();
        --depth_;
        return true;
    }

    std::vector<std::set<std::string>> keys_;
    std::vector<std::string> top_keys_;
    int depth_ = 0;
    bool top_is_object_ = false;
    std::string error_;
};

// The JSON text without the whitespace between its tokens: the members keep
// the order and the numbers the form they were typed in.
std::string compact_json(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) {
                out += text[++i];
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

std::string b64url_encode(std::span<const std::uint8_t> bytes) {
    std::string out = base64_encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

}  // namespace

std::string format_duration(std::int64_t seconds) {
    if (seconds < 0) seconds = seconds == INT64_MIN ? INT64_MAX : -seconds;
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min";
    if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " h";
    const std::int64_t days = seconds / 86400;
    if (days < 2 * 365) return std::to_string(days) + " days";
    return std::to_string(days / 365) + " years";
}

std::string format_claim_lines(const json& payload, std::int64_t now, const ClaimChecks& checks) {
    std::string out;
    if (!payload.is_object()) return out;
    if (payload.contains("exp")) {
        append_dated_claim(out, payload, "exp", "Expires: ", now);
    } else {
        out += "Expires: never (no \"exp\" claim)\n";
    }
    append_dated_claim(out, payload, "nbf", "Not before: ", now);
    append_dated_claim(out, payload, "iat", "Issued: ", now);
    if (!checks.issuer.empty()) {
        const auto iss = payload.find("iss");
        if (iss == payload.end()) {
            out += "Issuer: none ❌ expected '" + std::string(checks.issuer) + "'\n";
        } else if (iss->is_string() && *iss == checks.issuer) {
            out += "Issuer: '" + iss->get<std::string>() + "' ✅ as expected\n";
        } else {
            out += "Issuer: " + (iss->is_string() ? "'" + iss->get<std::string>() + "'" : iss->dump()) +
                   " ❌ expected '" + std::string(checks.issuer) + "'\n";
        }
    }
    if (!checks.audience.empty()) {
        const auto aud = payload.find("aud");
        const std::string expected = "'" + std::string(checks.audience) + "'";
        if (aud == payload.end()) {
            out += "Audience: none ❌ expected " + expected + "\n";
        } else {
            const json list = aud->is_array() ? *aud : json::array({*aud});
            bool found = false;
            for (const auto& item : list) found = found || (item.is_string() && item == checks.audience);
            out += "Audience: " + quoted_list(list) +
                   (found ? " ✅ includes " + expected : " ❌ does not include " + expected) + "\n";
        }
    }
    return out;
}

Result<KeyVerifiedJwt> jwt_verify_with_keys(std::string_view token, const PublicKeys& keys,
                                            std::string_view wanted_kid) {
    auto parts = split_token(token);
    if (!parts) return parts.failure();
    auto header = parse_json(parts.value().header, "Invalid JWT header JSON: ");
    if (!header) return header.failure();
    const json& head = header.value().value;
    if (!head.is_object()) return fail("Invalid JWT header: not a JSON object");
    const auto alg_name = header_string(head, "alg");
    if (!alg_name) return fail("Unsupported algorithm for key verification: unknown");
    if (*alg_name == "none") return fail("Algorithm \"none\" is never accepted: the token is unsigned");
    const auto alg = jws_alg_from_name(*alg_name);
    if (!alg) return fail("Unsupported algorithm for key verification: " + *alg_name);
    if (jws_alg_is_hmac(*alg)) {
        return fail(*alg_name +
                    " is signed with a shared secret: it is never verified with a public key "
                    "(verify it with Secret)");
    }
    // Extensions the token says must be understood are not known here (RFC 7515, 4.1.11).
    if (head.contains("crit")) return fail("Unsupported critical header parameters (\"crit\")");
    const auto kid_member = head.find("kid");
    if (kid_member != head.end() && !kid_member->is_string())
        return fail("Invalid JWT header: \"kid\" is not a string");
    const auto token_kid = header_string(head, "kid");
    auto chosen = choose_verify_key(
        keys, *alg, token_kid ? std::optional<std::string_view>(*token_kid) : std::nullopt, wanted_kid);
    if (!chosen) return chosen.failure();
    const PublicKeyEntry& key = *chosen.value();
    auto holds = jws_verify_signature(*alg, key.key.get(), as_bytes(parts.value().signing_input),
                                      parts.value().signature);
    if (!holds) return holds.failure();
    if (!holds.value()) return refused("❌ Signature INVALID" + verdict_detail(*alg, key.kid));

    KeyVerifiedJwt verified;
    verified.alg = *alg;
    verified.kid = key.kid;
    verified.payload_size = parts.value().payload.size();
    verified.decoded.header = std::move(header.value().value);
    verified.decoded.header_written = std::move(header.value().written);
    verified.decoded.signature = std::move(parts.value().signature);
    if (auto payload = parse_json(parts.value().payload, "")) {
        verified.payload_is_json = true;
        verified.decoded.payload = std::move(payload.value().value);
        verified.decoded.payload_written = std::move(payload.value().written);
    }
    return verified;
}

std::string format_key_verified_jwt(const KeyVerifiedJwt& jwt, std::int64_t now, const ClaimChecks& checks) {
    std::string out = "✅ Signature VALID" + verdict_detail(jwt.alg, jwt.kid) + "\n";
    if (jwt.payload_is_json && jwt.decoded.payload.is_object()) {
        out += format_claim_lines(jwt.decoded.payload, now, checks);
        return out + "\n" + format_decoded_jwt(jwt.decoded);
    }
    out += "The payload is not a JSON object (" + std::to_string(jwt.payload_size) + " bytes): no claims\n\n";
    if (jwt.payload_is_json) return out + format_decoded_jwt(jwt.decoded);
    out += "Header:\n" + pretty_json(jwt.decoded.header, jwt.decoded.header_written) + "\n";
    out += "\nSignature (" + std::to_string(jwt.decoded.signature.size()) +
           " bytes): " + hex_encode(jwt.decoded.signature) + "\n";
    return out;
}

Result<std::string> jwt_sign(const JwtSignRequest& request, std::span<const std::uint8_t> secret,
                             EVP_PKEY* key) {
    PayloadChecker checker;
    const std::string_view typed = request.payload;
    if (!json::sax_parse(typed.begin(), typed.end(), &checker))
        return fail("Invalid payload JSON: " + checker.error());
    if (!checker.top_is_object()) return fail("Invalid payload: the claims must be a JSON object");
    if (request.iat && checker.has_top_key("iat"))
        return fail("The payload already has \"iat\": untick \"add iat\"");
    if (request.exp && checker.has_top_key("exp"))
        return fail("The payload already has \"exp\": untick \"add exp\"");

    std::string payload = compact_json(typed);
    std::string added;
    if (request.iat) added += "\"iat\":" + std::to_string(*request.iat);
    if (request.exp)
        added += std::string(added.empty() ? "" : ",") + "\"exp\":" + std::to_string(*request.exp);
    if (!added.empty()) {
        payload.pop_back();  // the closing brace
        payload += (checker.empty_object() ? "" : ",") + added + "}";
    }

    const std::string name(jws_alg_name(request.alg));
    std::string header = "{\"alg\":\"" + name + "\"";
    if (!request.kid.empty()) header += ",\"kid\":" + json(std::string(request.kid)).dump();
    header += ",\"typ\":\"JWT\"}";

    std::string token = b64url_encode(as_bytes(header)) + "." + b64url_encode(as_bytes(payload));
    std::vector<std::uint8_t> signature;
    if (jws_alg_is_hmac(request.alg)) {
        const std::string_view digest = request.alg == JwsAlg::HS256   ? "SHA256"
                                        : request.alg == JwsAlg::HS384 ? "SHA384"
                                                                       : "SHA512";
        auto tag = hmac_bytes(digest, secret, as_bytes(token));
        if (!tag) return tag.failure();
        signature.assign(tag.value().begin(), tag.value().end());
    } else {
        if (key == nullptr) return fail("A private key is required for " + name);
        if (auto strong = jws_key_strength(key); !strong) return strong.failure();
        auto made = jws_sign_signature(request.alg, key, as_bytes(token));
        if (!made) return made.failure();
        signature = std::move(made).value();
    }
    token += "." + b64url_encode(signature);
    return token;
}

}  // namespace tessara
