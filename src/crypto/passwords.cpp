#include "crypto/passwords.h"

#include <argon2.h>
#include <crypt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/random.h"
#include "base/text.h"
#include "crypto/argon2_run.h"
#include "crypto/codec.h"
#include "crypto/hmac.h"

namespace tessara {

namespace {

// --- bcrypt -----------------------------------------------------------------

constexpr std::uint64_t kMinBcryptCost = 4;
constexpr std::uint64_t kMaxBcryptCost = 31;

// libxcrypt's working area holds the password and what is derived from it;
// it is wiped before it is given back.
struct CryptArea {
    CryptArea() : data(std::make_unique<crypt_data>()) { std::memset(data.get(), 0, sizeof(crypt_data)); }
    ~CryptArea() { secure_wipe(data.get(), sizeof(crypt_data)); }
    std::unique_ptr<crypt_data> data;
};

// bcrypt reads a C string: a password with a zero byte in it would be cut
// there without a word, so such a password is refused instead.
std::optional<std::string> nul_in(std::string_view password) {
    if (password.find('\0') == std::string_view::npos) return std::nullopt;
    return std::string("the password contains a zero byte, which bcrypt cannot take");
}

bool is_bcrypt_prefix(std::string_view hash) {
    return hash.size() >= 4 && hash[0] == '$' && hash[1] == '2' && hash[3] == '$' &&
           (hash[2] == 'a' || hash[2] == 'b' || hash[2] == 'x' || hash[2] == 'y');
}

// --- Argon2 -----------------------------------------------------------------

constexpr std::uint32_t kArgonMemoryKiB = 65536;
constexpr std::uint32_t kArgonPasses = 3;
constexpr std::uint32_t kArgonLanes = 4;
constexpr std::size_t kArgonSaltBytes = 16;
constexpr std::size_t kArgonOutputBytes = 32;

std::string base64_unpadded(std::span<const std::uint8_t> bytes) {
    std::string text = base64_encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

// Lanes are independent within a pass, so running them on more threads than
// one gives the same output sooner; more threads than cores do not help.
std::uint32_t threads_for(std::uint32_t lanes) {
    const std::uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<std::uint32_t>(1, std::min(lanes, cores));
}

int run_argon2(argon2_type type, std::uint32_t version, std::uint32_t memory_kib, std::uint32_t passes,
               std::uint32_t lanes, std::string_view password, std::span<const std::uint8_t> salt,
               std::span<std::uint8_t> output) {
    // The library reads the password from a buffer of ours and clears it when
    // done; the copy is wiped again when it goes.
    SecretString copy(password);
    argon2_context ctx{};
    ctx.out = output.data();
    ctx.outlen = std::uint32_t(output.size());
    ctx.pwd = reinterpret_cast<std::uint8_t*>(copy.data());
    ctx.pwdlen = std::uint32_t(copy.size());
    ctx.salt = const_cast<std::uint8_t*>(salt.data());
    ctx.saltlen = std::uint32_t(salt.size());
    ctx.t_cost = passes;
    ctx.m_cost = memory_kib;
    ctx.lanes = lanes;
    ctx.threads = threads_for(lanes);
    ctx.version = version;
    ctx.flags = ARGON2_FLAG_CLEAR_PASSWORD;
    if (password.size() > ARGON2_MAX_PWD_LENGTH) return ARGON2_PWD_TOO_LONG;
    return run_argon2_context(ctx, type);
}

// A PHC string taken apart (P-H-C string format): $id[$v=N][$k=v,...][$salt[$hash]].
struct PhcString {
    std::string_view id;
    std::optional<std::string_view> version;
    std::vector<std::pair<std::string_view, std::string_view>> params;
    std::optional<std::string_view> salt;
    std::optional<std::string_view> hash;
};

bool all_of(std::string_view text, std::string_view allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr std::string_view kNameChars = "abcdefghijklmnopqrstuvwxyz0123456789-";
constexpr std::string_view kValueChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/+.-";
constexpr std::string_view kB64Chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/+";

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

std::optional<std::uint32_t> u32_of(std::string_view digits) {
    if (!all_of(digits, "0123456789") || digits.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) value = value * 10 + std::uint64_t(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
    return std::uint32_t(value);
}

}  // namespace

Result<std::string> bcrypt_hash(std::string_view password, std::uint64_t cost) {
    if (cost < kMinBcryptCost || cost > kMaxBcryptCost) {
        return fail("Bcrypt cost must be between 4 and 31 (got " + std::to_string(cost) + ")");
    }
    if (auto nul = nul_in(password)) return fail("Bcrypt hash failed: " + *nul);
    std::uint8_t salt[16];
    if (Status drawn = random_bytes(salt, sizeof salt); !drawn)
        return fail("Bcrypt hash failed: " + drawn.error());
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    const char* made = crypt_gensalt_rn("$2b$", cost, reinterpret_cast<const char*>(salt), sizeof salt,
                                        setting, sizeof setting);
    secure_wipe(salt, sizeof salt);
    if (made == nullptr) return fail(std::string("Bcrypt hash failed: ") + std::strerror(errno));
    CryptArea area;
    const SecretString phrase(password);  // with the terminating zero bcrypt reads
    const char* hashed = crypt_rn(phrase.c_str(), setting, area.data.get(), sizeof(crypt_data));
    if (hashed == nullptr) return fail(std::string("Bcrypt hash failed: ") + std::strerror(errno));
    return std::string(hashed);
}

Result<bool> bcrypt_check(std::string_view password, std::string_view stored_hash) {
    if (!is_bcrypt_prefix(stored_hash)) {
        return fail("Bcrypt verify failed: not a bcrypt hash (it starts with $2a$, $2b$, $2x$ or $2y$)");
    }
    if (auto nul = nul_in(password)) return fail("Bcrypt verify failed: " + *nul);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzzing reads the string, not the hash: cost 31 would run for days.
    if (stored_hash.size() >= 6 && stored_hash.substr(4, 2) > "05") return false;
#endif
    const std::string setting(stored_hash);
    CryptArea area;
    const SecretString phrase(password);
    const char* hashed = crypt_rn(phrase.c_str(), setting.c_str(), area.data.get(), sizeof(crypt_data));
    if (hashed == nullptr) return fail(std::string("Bcrypt verify failed: ") + std::strerror(errno));
    const std::string_view computed(hashed);
    return computed.size() == stored_hash.size() && ct_equal(as_bytes(computed), as_bytes(stored_hash));
}

Result<std::string> argon2id_hash(std::string_view password) {
    std::uint8_t salt[kArgonSaltBytes];
    if (Status drawn = random_bytes(salt, sizeof salt); !drawn)
        return fail("Argon2 hash failed: " + drawn.error());
    SecretArray<kArgonOutputBytes> output;
    const int rc = run_argon2(Argon2_id, ARGON2_VERSION_13, kArgonMemoryKiB, kArgonPasses, kArgonLanes,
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
        const auto v = u32_of(*phc.version);
        if (!v || (*v != ARGON2_VERSION_10 && *v != ARGON2_VERSION_13)) return false;
        version = *v;
    }
    std::optional<std::uint32_t> memory, passes, lanes;
    for (const auto& [name, value] : phc.params) {
        if (name == "m") {
            memory = u32_of(value);
        } else if (name == "t") {
            passes = u32_of(value);
        } else if (name == "p") {
            lanes = u32_of(value);
        } else {
            return false;  // a secret key or associated data this check does not have
        }
    }
    if (!memory || !passes || !lanes || !phc.salt || !phc.hash) return false;
    auto salt = base64_unpadded_decode(*phc.salt);
    auto expected = base64_unpadded_decode(*phc.hash);
    if (!salt || !expected || expected.value().size() < ARGON2_MIN_OUTLEN) return false;

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzzing reads the string, not the hash: one input must not take minutes.
    if (*memory > 256 || *passes > 2 || expected.value().size() > 4096) return false;
#endif
    SecretBytes output(expected.value().size());
    const int rc = run_argon2(type, version, *memory, *passes, *lanes, password, salt.value(), output);
    // Parameters out of range, memory that cannot be had: no answer, so no match.
    if (rc != ARGON2_OK) return false;
    return ct_equal(output, expected.value());
}

}  // namespace tessara
