#include "crypto/phc.h"

#include <string>

namespace tessara {

namespace {

bool all_of(std::string_view text, std::string_view allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr std::string_view kNameChars = "abcdefghijklmnopqrstuvwxyz0123456789-";
constexpr std::string_view kValueChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/+.-";
constexpr std::string_view kB64Chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/+";

}  // namespace

Result<PhcString> parse_phc(std::string_view text) {
    if (!text.starts_with('$')) return fail("the hash does not start with \"$\"");
    std::vector<std::string_view> fields;
    for (std::size_t start = 1;;) {
        const std::size_t end = text.find('$', start);
        fields.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    PhcString phc;
    std::size_t i = 0;
    phc.id = fields[i++];
    if (!all_of(phc.id, kNameChars) || phc.id.size() > 32) return fail("the algorithm name is not valid");
    if (i < fields.size() && fields[i].starts_with("v=")) {
        phc.version = fields[i++].substr(2);
        if (!all_of(*phc.version, "0123456789")) return fail("the version is not a number");
    }
    if (i < fields.size() && fields[i].find('=') != std::string_view::npos) {
        std::string_view rest = fields[i++];
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::string_view pair = rest.substr(0, comma);
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos || !all_of(pair.substr(0, eq), kNameChars) ||
                !all_of(pair.substr(eq + 1), kValueChars) || eq > 32 || pair.size() - eq - 1 > 64) {
                return fail("the parameter \"" + std::string(pair) + "\" is not valid");
            }
            for (const auto& [name, value] : phc.params) {
                if (name == pair.substr(0, eq))
                    return fail("the parameter \"" + std::string(name) + "\" is repeated");
            }
            phc.params.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
            if (comma == std::string_view::npos) break;
            rest = rest.substr(comma + 1);
        }
    }
    if (i < fields.size()) {
        phc.salt = fields[i++];
        if (phc.salt->size() < 4) return fail("the salt is shorter than 4 characters");
        if (phc.salt->size() > 64 || !all_of(*phc.salt, kValueChars)) return fail("the salt is not valid");
    }
    if (i < fields.size()) {
        phc.hash = fields[i++];
        if (!all_of(*phc.hash, kB64Chars)) return fail("the hash is not valid Base64");
    }
    if (i < fields.size()) return fail("the hash has too many fields");
    return phc;
}

std::optional<std::uint32_t> phc_u32(std::string_view digits) {
    if (!all_of(digits, "0123456789") || digits.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) value = value * 10 + std::uint64_t(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
    return std::uint32_t(value);
}

}  // namespace tessara
