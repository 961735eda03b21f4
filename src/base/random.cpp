/*
 * Fills a buffer from getrandom, calling it again until every byte is delivered, since one call
 * may return fewer bytes than asked.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tessara {

Status random_bytes(std::uint8_t* out, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(out + filled, size - filled, 0);
        if (got < 0) {
            // An interrupted call delivered nothing and is simply repeated.
            if (errno == EINTR) continue;
            return fail(std::string("Random source failed: ") + std::strerror(errno));
        }
        if (got == 0) return fail("Random source failed: no bytes delivered");
        filled += std::size_t(got);
    }
    return ok_status();
}

}  // namespace tessara
