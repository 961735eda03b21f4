// bcrypt through libxcrypt: a hash made for storing, and the check of a
// password against a stored one. Slow on purpose; the window runs it on a worker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessara {

inline constexpr std::uint64_t kDefaultBcryptCost = 12;

// "$2b$", two cost digits, "$", 22 characters of salt and 31 of hash; the
// salt is 16 fresh random bytes. "Bcrypt cost must be between 4 and 31 (got
// N)", or "Bcrypt hash failed: ..." for the library or the random source.
Result<std::string> bcrypt_hash(std::string_view password, std::uint64_t cost);

// The check against a stored "$2a$", "$2b$", "$2x$" or "$2y$" string: "Bcrypt
// verify failed: ..." when the library cannot read it.
Result<bool> bcrypt_check(std::string_view password, std::string_view stored_hash);

}  // namespace tessara
