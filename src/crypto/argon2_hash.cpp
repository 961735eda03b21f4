/*
 * Makes and checks Argon2 password hashes in PHC string form. argon2id_hash draws a random salt,
 * runs Argon2id at a fixed cost through run_argon2, and formats the string with unpadded base64.
 * argon2_check parses a stored string with parse_phc, maps its variant, version and m, t and p
 * parameters, and decodes its salt and hash. It then reruns Argon2 with them and compares the
 * result against the stored hash. A string that parses but cannot be computed is a non-match, not
 * an error.
 */
#include "crypto/argon2_hash.h"

#include <argon2.h>

#include <optional>

#include "base/random.h"
#include "base/secure.h"
#include "crypto/argon2_run.h"
#include "crypto/codec.h"
#include "crypto/fuzzing.h"
#include "crypto/hmac.h"
#include "crypto/phc.h"

namespace tessara {

namespace {

// 65,536 KiB is 64 MiB per hash.
constexpr std::uint32_t kArgonMemoryKiB = 65536;
constexpr std::uint32_t kArgonPasses = 3;
constexpr std::uint32_t kArgonLanes = 4;
constexpr std::size_t kArgonSaltBytes = 16;
constexpr std::size_t kArgonOutputBytes = 32;

// PHC strings drop the "=" padding. A 16-byte salt is 24 characters padded and 22 without.
std::string base64_unpadded(std::span<const std::uint8_t> bytes) {
    std::string text = base64_encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

}  // namespace

Result<std::string> argon2id_hash(std::string_view password) {
    std::uint8_t salt[kArgonSaltBytes];
    if (Status drawn = random_bytes(salt, sizeof salt); !drawn)
        return fail("Argon2 hash failed: " + drawn.error());
    SecretArray<kArgonOutputBytes> output;
    const int rc = run_argon2({.memory_kib = kArgonMemoryKiB, .passes = kArgonPasses, .lanes = kArgonLanes},
                              password, salt, std::span(output.data(), output.size()));
    if (rc != ARGON2_OK) return fail(std::string("Argon2 hash failed: ") + argon2_error_message(rc));
    return "$argon2id$v=19$m=" + std::to_string(kArgonMemoryKiB) + ",t=" + std::to_string(kArgonPasses) +
           ",p=" + std::to_string(kArgonLanes) + "$" + base64_unpadded(salt) + "$" +
           base64_unpadded(std::span(output.data(), output.size()));
}

Result<bool> argon2_check(std::string_view password, std::string_view stored_hash) {
    auto parsed = parse_phc(stored_hash);
    if (!parsed) return fail("Invalid Argon2 hash format: " + parsed.error());
    const PhcString& phc = parsed.value();

    argon2_type type;
    if (phc.id == "argon2id") {
        type = Argon2_id;
    } else if (phc.id == "argon2i") {
        type = Argon2_i;
    } else if (phc.id == "argon2d") {
        type = Argon2_d;
    } else {
        return false;
    }
    // Strings written before version 19 existed carry no version: they are 16.
    std::uint32_t version = ARGON2_VERSION_10;
    if (phc.version) {
        const auto v = phc_u32(*phc.version);
        // Only versions 16 and 19 are accepted; any other version, or one that does not parse, is
        // a non-match.
        if (!v || (*v != ARGON2_VERSION_10 && *v != ARGON2_VERSION_13)) return false;
        version = *v;
    }
    std::optional<std::uint32_t> memory, passes, lanes;
    // The parameters may come in any order. A repeated name keeps its last value, and a value
    // phc_u32 rejects leaves it empty, which the next check turns into false.
    for (const auto& [name, value] : phc.params) {
        if (name == "m") {
            memory = phc_u32(value);
        } else if (name == "t") {
            passes = phc_u32(value);
        } else if (name == "p") {
            lanes = phc_u32(value);
        } else {
            return false;  // a secret key or associated data this check does not have
        }
    }
    if (!memory || !passes || !lanes || !phc.salt || !phc.hash) return false;
    auto salt = base64_unpadded_decode(*phc.salt);
    auto expected = base64_unpadded_decode(*phc.hash);
    // The output length is taken from the stored hash, which must be at least the library's
    // minimum.
    if (!salt || !expected || expected.value().size() < ARGON2_MIN_OUTLEN) return false;

    // Fuzzing reads the string, not the hash: one input must not take minutes.
    if (work_shrunk_for_fuzzing() && (*memory > 256 || *passes > 2 || expected.value().size() > 4096)) {
        return false;
    }
    SecretBytes output(expected.value().size());
    const int rc = run_argon2({type, version, *memory, *passes, *lanes}, password, salt.value(), output);
    // Parameters out of range, memory that cannot be had: no answer, so no match.
    if (rc != ARGON2_OK) return false;
    // The recomputed output is compared with the stored one by ct_equal.
    return ct_equal(output, expected.value());
}

}  // namespace tessara
