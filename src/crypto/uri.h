// The pieces of URIs that the otpauth and otpauth-migration links share:
// percent-decoding (RFC 3986) and the name=value pairs of a query.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/ascii.h"

namespace tessara {

// Appends the decoded text to out (a std::string or a SecretString); false at
// a "%" not followed by two hex digits. In a query value, form-encoded, "+"
// is a space (plus_is_space); in a path it is itself. The runs between
// escapes are appended whole.
template <class Out>
bool percent_decode(std::string_view text, bool plus_is_space, Out& out) {
    const char* specials = plus_is_space ? "%+" : "%";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t escape = std::min(text.find_first_of(specials, at), text.size());
        out.append(text.substr(at, escape - at));
        if (escape == text.size()) break;
        if (text[escape] == '+') {
            out.push_back(' ');
            at = escape + 1;
            continue;
        }
        if (text.size() - escape < 3) return false;
        const int high = hex_digit_value(text[escape + 1]);
        const int low = hex_digit_value(text[escape + 2]);
        if (high < 0 || low < 0) return false;
        out.push_back(char(high << 4 | low));
        at = escape + 3;
    }
    return true;
}

// A query's pairs in their order, split at "&" and at the first "=", still
// encoded: visit(name, value) for each, and false from it stops the walk
// (the answer is then false). A pair without "=" has an empty value.
template <class Visit>
bool for_each_query_pair(std::string_view query, Visit&& visit) {
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        const std::size_t equals = std::min(pair.find('='), pair.size());
        if (!visit(pair.substr(0, equals), pair.substr(std::min(equals + 1, pair.size())))) return false;
    }
    return true;
}

}  // namespace tessara
