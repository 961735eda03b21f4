// OpenSSL plumbing shared by the engine: owning pointers for its objects and
// the one way its errors become our texts.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

namespace tessara {

template <auto Free>
struct OsslFree {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, OsslFree<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OsslFree<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, OsslFree<EVP_MD_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, OsslFree<EVP_CIPHER_CTX_free>>;
// Cleared on release: most of our numbers are private key values.
using BnPtr = std::unique_ptr<BIGNUM, OsslFree<BN_clear_free>>;

// The reason of the most recent error on this thread's queue (or the
// fallback), emptying the queue: an operation's failure must never leak into
// the text of the next.
std::string openssl_error(std::string_view fallback = "unknown error");

// Empties the thread's error queue on every way out of a scope.
struct ErrorQueueGuard {
    ErrorQueueGuard() = default;
    ErrorQueueGuard(const ErrorQueueGuard&) = delete;
    ErrorQueueGuard& operator=(const ErrorQueueGuard&) = delete;
    ~ErrorQueueGuard();
};

}  // namespace tessara
