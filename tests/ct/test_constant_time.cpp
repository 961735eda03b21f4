// Comparisons of secrets must not branch or index on them. Run under valgrind's
// memcheck (ctest does), secret bytes are marked undefined: any branch or
// memory address that depends on them is reported as a use of an
// uninitialised value, and the run fails. Results that legitimately depend on
// a secret (the verdict) are declassified before they are looked at. Outside
// valgrind the marks are no-ops and the tests only check the verdicts.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <cstdint>
#include <string>
#include <vector>

#include "actions/hmac.h"
#include "actions/jwt.h"
#include "actions/passwords.h"
#include "base/text.h"

namespace {

using namespace tessara;

template <typename T>
void secret(const T* data, std::size_t size) {
    VALGRIND_MAKE_MEM_UNDEFINED(data, size);
}

template <typename T>
T declassify(T value) {
    VALGRIND_MAKE_MEM_DEFINED(&value, sizeof value);
    return value;
}

TEST(ConstantTime, CtEqualLooksAtEveryByteTheSameWay) {
    for (std::size_t size : {1u, 16u, 32u, 64u, 1000u}) {
        std::vector<std::uint8_t> a(size, 0x5A), b(size, 0x5A);
        for (std::size_t differs_at : {std::size_t(0), size / 2, size - 1, size}) {
            std::vector<std::uint8_t> c = b;
            if (differs_at < size) c[differs_at] ^= 0x01;
            secret(a.data(), a.size());
            secret(c.data(), c.size());
            EXPECT_EQ(declassify(ct_equal(a, c)), differs_at == size) << size << " " << differs_at;
        }
    }
}

TEST(ConstantTime, HmacCheckComparesTheTagWithoutBranching) {
    // RFC 4231, test case 2
    std::string key = "Jefe";
    const std::string message = "what do ya want for nothing?";
    const std::string tag = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    secret(key.data(), key.size());
    auto good = hmac_verify(HmacAlgo::Sha256, message, key, tag);
    ASSERT_TRUE(declassify(good.ok()));
    EXPECT_TRUE(declassify(good.value()));
    auto bad = hmac_verify(HmacAlgo::Sha256, message, key, std::string(tag).replace(63, 1, "4"));
    ASSERT_TRUE(declassify(bad.ok()));
    EXPECT_FALSE(declassify(bad.value()));
}

TEST(ConstantTime, JwtSignatureCheckComparesWithoutBranching) {
    // RFC 7515, A.1: HS256 with the JWK's key
    const std::uint8_t jwk[] = {0x03, 0x23, 0x35, 0x4b, 0x2b, 0x0f, 0xa5, 0xbc, 0x83, 0x7e, 0x06, 0x65, 0x77,
                                0x7b, 0xa6, 0x8f, 0x5a, 0xb3, 0x28, 0xe6, 0xf0, 0x54, 0xc9, 0x28, 0xa9, 0x0f,
                                0x84, 0xb2, 0xd2, 0x50, 0x2e, 0xbf, 0xd3, 0xfb, 0x5a, 0x92, 0xd2, 0x06, 0x47,
                                0xef, 0x96, 0x8a, 0xb4, 0xc3, 0x77, 0x62, 0x3d, 0x22, 0x3d, 0x2e, 0x21, 0x72,
                                0x05, 0x2e, 0x4f, 0x08, 0xc0, 0xcd, 0x9a, 0xf5, 0x67, 0xd0, 0x80, 0xa3};
    std::string key(as_text(jwk));
    const std::string token =
        "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9."
        "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFt"
        "cGxlLmNvbS9pc19yb290Ijp0cnVlfQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    secret(key.data(), key.size());
    EXPECT_TRUE(declassify(jwt_verify(token, key).ok()));
    EXPECT_FALSE(declassify(jwt_verify(token.substr(0, token.size() - 1) + "j", key).ok()));
}

TEST(ConstantTime, Argon2iCheckNeverBranchesOnThePassword) {
    // Argon2i's memory accesses do not depend on the password (Argon2id's
    // second half and Argon2d's do, by design), so the whole check can be
    // watched: derivation and comparison. Made by the argon2 tool.
    std::string password = "password";
    const std::string stored =
        "$argon2i$v=19$m=64,t=2,p=1$c29tZXNhbHRzb21lc2FsdA$pbigQcuZHII9wPBZI5URmc0Lp86D/tE0caICkLhLFTQ";
    secret(password.data(), password.size());
    auto verdict = argon2_check(password, stored);
    ASSERT_TRUE(declassify(verdict.ok()));
    EXPECT_TRUE(declassify(verdict.value()));
}

}  // namespace
