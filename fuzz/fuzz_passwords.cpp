// Stored password hashes are pasted from anywhere: PHC strings and bcrypt
// strings must give a verdict or an error text. The fuzz targets refuse costs
// that would make one input take minutes (crypto/fuzzing.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actions/passwords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stored(reinterpret_cast<const char*>(data), size);
    for (const bool argon2 : {true, false}) {
        auto verdict =
            argon2 ? tessara::argon2_check("password", stored) : tessara::bcrypt_check("password", stored);
        if (!verdict && verdict.error().empty()) std::abort();
    }
    (void)tessara::parse_bcrypt_cost(stored);
    return 0;
}
