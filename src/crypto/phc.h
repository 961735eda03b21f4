// The PHC string format that Argon2 hashes are stored in:
// $id[$v=N][$name=value,...][$salt[$hash]], taken apart and checked for its
// syntax; what the fields mean is for the scheme to say.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tessara {

// The fields as written; the views point into the text parsed.
struct PhcString {
    std::string_view id;
    std::optional<std::string_view> version;
    std::vector<std::pair<std::string_view, std::string_view>> params;
    std::optional<std::string_view> salt;
    std::optional<std::string_view> hash;
};

// The fields, or what is wrong with the string ("the salt is not valid", ...).
Result<PhcString> parse_phc(std::string_view text);

// A field's decimal digits as a 32-bit number; nothing for anything else.
std::optional<std::uint32_t> phc_u32(std::string_view digits);

}  // namespace tessara
