// Argon2 runs its lanes on threads of its own. When a thread cannot start
// (the process is at its thread limit), the derivation must end in an error
// text, not a crash or a key from half the lanes. This binary defines its own
// pthread_create, which the library's calls bind to; it passes through to the
// C library's unless a test arms it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "actions/encrypt.h"
#include "actions/passwords.h"

namespace {

std::atomic<bool> g_fail_threads{false};

struct NoThreads {
    NoThreads() { g_fail_threads = true; }
    ~NoThreads() { g_fail_threads = false; }
};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (g_fail_threads) return EAGAIN;
    return real(thread, attr, start, arg);
}

using namespace tessara;

TEST(ThreadFailure, KeyDerivationAndPasswordHashingSayWhy) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: Argon2 starts no threads";
    const std::uint8_t data[] = {'h', 'i'};
    NoThreads none;
    const auto sealed = seal_envelope(Cipher::Aes256Gcm, data, "Threads Fail 1");
    ASSERT_FALSE(sealed.ok());
    EXPECT_EQ(sealed.error(), "Key derivation failed: Threading failure");
    const auto hashed = argon2id_hash("Threads Fail 1");
    ASSERT_FALSE(hashed.ok());
    EXPECT_EQ(hashed.error(), "Argon2 hash failed: Threading failure");
}
