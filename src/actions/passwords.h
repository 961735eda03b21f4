// The Passwords page's actions and `tess password`: a hash made or a password
// checked against a stored hash, in two steps so that the slow work runs on a
// worker (crypto/passwords.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/action.h"
#include "base/secure.h"
#include "crypto/passwords.h"

namespace tessara {

inline constexpr char kPasswordMatch[] = "✅ MATCH — Password verified";
inline constexpr char kPasswordNoMatch[] = "❌ NO MATCH";

// The cost field as the window reads it: an optional "+" and decimal digits
// that fit 32 bits; anything else is the default 12.
std::uint64_t parse_bcrypt_cost(std::string_view text);

// What a worker takes along: its own copies of the inputs.
struct HashJob {
    std::uint64_t cost = kDefaultBcryptCost;
    SecretString password;
    bool use_argon2id = false;
};

struct VerifyJob {
    SecretString password;
    std::string stored_hash;
    bool use_argon2id = false;
};

// The Passwords page's two actions, in two steps: taking the inputs ("Password
// required", then for a check "Hash required") at once, and the slow work on
// the worker. The hash string is not secret; a check is a MATCH or NO MATCH
// verdict.
Result<HashJob> hash_job(std::string_view password, std::uint64_t cost, bool use_argon2id);
Result<VerifyJob> verify_job(std::string_view password, std::string_view stored_hash, bool use_argon2id);
ActionResult run_hash_job(const HashJob& job);
ActionResult run_verify_job(const VerifyJob& job);

}  // namespace tessara
