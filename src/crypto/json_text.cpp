#include "crypto/json_text.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/text.h"

namespace tessara {

namespace {

using nlohmann::json;

// The library's message without its tag: "[json.exception.parse_error.101]
// parse error at line 1, column 2: ...", or out_of_range for numbers beyond a
// double, such as 1e999.
std::string error_text(const json::exception& e) {
    std::string_view what = e.what();
    if (const auto end = what.find("] "); what.starts_with("[json.exception") && end != what.npos) {
        what.remove_prefix(end + 2);
    }
    // Its "last read" quotes the token: a bidirectional override or a C1
    // control in it is shown, not obeyed (the C0 ones the library escapes).
    return visible_controls(what);
}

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
// repeated key replacing the earlier member unless refused, numbers of the
// kind they read as), and beside it a tree of the same shape in which each
// number is the text it was written as and every other leaf is null.
class WrittenTreeBuilder : public json::json_sax_t {
public:
    WrittenTreeBuilder(std::vector<std::string> numbers, RepeatedKeys repeated)
        : numbers_(std::move(numbers)), repeated_(repeated) {}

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
        if (repeated_ == RepeatedKeys::Refused && stack_.back().first->contains(key)) {
            error_ = "the member \"" + visible_controls(key) + "\" appears twice";
            return false;
        }
        key_ = std::move(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const json::exception& e) override {
        error_ = error_text(e);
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
    RepeatedKeys repeated_;
    std::size_t next_ = 0;
    json value_;
    json written_;
    std::vector<std::pair<json*, json*>> stack_;
    std::string key_;
    std::string error_;
};

// C1 controls (U+0080-U+009F) and the bidirectional overrides (U+202A-U+202E,
// U+2066-U+2069) in UTF-8: the length of the one that starts at `at`, or 0.
std::size_t hidden_control_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    if (byte(at) == 0xC2 && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F) return 2;
    if (byte(at) == 0xE2 && byte(at + 1) == 0x80 && byte(at + 2) >= 0xAA && byte(at + 2) <= 0xAE) return 3;
    if (byte(at) == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) >= 0xA6 && byte(at + 2) <= 0xA9) return 3;
    return 0;
}

// A string as JSON writes it, every control escaped: a claim's text can
// neither move the cursor nor reverse what follows it.
void append_string(std::string& out, const std::string& text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (const std::size_t length = hidden_control_at(text, i)) {
            const std::uint32_t point = length == 2 ? std::uint32_t(text[i + 1] & 0x3F) | 0x80
                                                    : 0x2000 | (std::uint32_t(text[i + 1] & 0x3F) << 6) |
                                                          std::uint32_t(text[i + 2] & 0x3F);
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(point));
            out += escaped;
            i += length - 1;
            continue;
        }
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
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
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

}  // namespace

Result<ParsedJson> parse_json(std::span<const std::uint8_t> bytes, std::string_view prefix,
                              RepeatedKeys repeated) {
    WrittenTreeBuilder builder(written_numbers(as_text(bytes)), repeated);
    if (!json::sax_parse(bytes.begin(), bytes.end(), &builder)) {
        return fail(std::string(prefix) + builder.error());
    }
    return ParsedJson{std::move(builder.value()), std::move(builder.written())};
}

std::string pretty_json(const json& value, const json& written) {
    std::string out;
    append_value(out, value, written, 0);
    return out;
}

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

std::string shortest_double(double value) {
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), std::size_t(written.ptr - buffer.data()));
}

}  // namespace tessara
