// A random source that stops delivering must stop sealing: no envelope may be
// built from anything but fresh salt and nonce. This binary defines its own
// getrandom, which the engine's calls bind to instead of the C library's; it
// passes through to the kernel unless a test arms it.
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "actions/encrypt.h"
#include "base/random.h"

namespace {

// Successful calls left before failing; negative means never fail.
std::atomic<int> g_calls_before_failure{-1};

struct FailingRandom {
    explicit FailingRandom(int calls_before_failure) { g_calls_before_failure = calls_before_failure; }
    ~FailingRandom() { g_calls_before_failure = -1; }
};

}  // namespace

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    int left = g_calls_before_failure.load();
    while (left > 0 && !g_calls_before_failure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_getrandom, buffer, length, flags);
}

using namespace tessara;

TEST(RandomSource, FailureIsAnErrorText) {
    std::uint8_t buf[16] = {};
    {
        FailingRandom failing(0);
        const Status drawn = random_bytes(buf, sizeof buf);
        ASSERT_FALSE(drawn.ok());
        EXPECT_EQ(drawn.error(), "Random source failed: Input/output error");
    }
    EXPECT_TRUE(random_bytes(buf, sizeof buf).ok());
}

TEST(RandomSource, SealGivesNoEnvelopeWhenSaltOrNonceCannotBeDrawn) {
    const std::uint8_t data[] = {'h', 'i'};
    // First draw (salt), then second draw (nonce, after the key derivation).
    for (int calls_before_failure : {0, 1}) {
        FailingRandom failing(calls_before_failure);
        const auto sealed = seal_envelope(Cipher::Aes256Gcm, data, "Random Fails 1");
        ASSERT_FALSE(sealed.ok()) << calls_before_failure;
        EXPECT_EQ(sealed.error(), "Random source failed: Input/output error");
    }
}
