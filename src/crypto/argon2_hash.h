// Argon2 password hashes in the PHC string form: an Argon2id hash made for
// storing, and the check of a password against a stored Argon2 hash of any
// variant. Slow on purpose; the window runs them on a worker.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tessara {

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
