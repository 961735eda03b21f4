// Password hashing: bcrypt (libxcrypt) and Argon2id (libargon2), and the
// check of a password against a stored hash of either kind. Both are slow on
// purpose; the window runs them on workers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secure.h"

namespace tessara {

inline constexpr std::uint64_t kDefaultBcryptCost = 12;

// "$2b$", two cost digits, "$", 22 characters of salt and 31 of hash; the
// salt is 16 fresh random bytes. "Bcrypt cost must be between 4 and 31 (got
// N)", or "Bcrypt hash failed: ..." for the library or the random source.
Result<std::string> bcrypt_hash(std::string_view password, std::uint64_t cost);

// The check against a stored "$2a$", "$2b$", "$2x$" or "$2y$" string: "Bcrypt
// verify failed: ..." when the library cannot read it.
Result<bool> bcrypt_check(std::string_view password, std::string_view stored_hash);

// "$argon2id$v=19$m=65536,t=3,p=4$" with a 16-byte salt and a 32-byte output
// (97 characters); "Argon2 hash failed: ..." on failure.
Result<std::string> argon2id_hash(std::string_view password);

// The check against a stored PHC string ("Invalid Argon2 hash format: ..."
// when it is not one), with the variant, version (16 when absent), memory,
// passes, lanes, salt and output length the string gives. Anything that keeps
// the answer from being computed (an unknown variant, parameters out of
// range, memory that cannot be had) is false, never an error.
Result<bool> argon2_check(std::string_view password, std::string_view stored_hash);

}  // namespace tessara
