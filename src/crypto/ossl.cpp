/*
 * Turns the newest error on OpenSSL's thread queue into text, and empties the queue after a
 * failure or when a guarded scope ends.
 */
#include "crypto/ossl.h"

#include <openssl/err.h>

namespace tessara {

std::string openssl_error(std::string_view fallback) {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    std::string text = reason != nullptr ? std::string(reason) : std::string(fallback);
    ERR_clear_error();
    return text;
}

ErrorQueueGuard::~ErrorQueueGuard() { ERR_clear_error(); }

}  // namespace tessara
