#include "crypto/bcrypt.h"

#include <crypt.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "base/random.h"
#include "base/secure.h"
#include "base/text.h"
#include "crypto/fuzzing.h"
#include "crypto/hmac.h"

namespace tessara {

namespace {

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
    // Fuzzing reads the string, not the hash: cost 31 would run for days.
    if (work_shrunk_for_fuzzing() && stored_hash.size() >= 6 && stored_hash.substr(4, 2) > "05") return false;
    const std::string setting(stored_hash);
    CryptArea area;
    const SecretString phrase(password);
    const char* hashed = crypt_rn(phrase.c_str(), setting.c_str(), area.data.get(), sizeof(crypt_data));
    if (hashed == nullptr) return fail(std::string("Bcrypt verify failed: ") + std::strerror(errno));
    const std::string_view computed(hashed);
    return computed.size() == stored_hash.size() && ct_equal(as_bytes(computed), as_bytes(stored_hash));
}

}  // namespace tessara
