#include "secure.h"

#include <openssl/crypto.h>

namespace tessara {

void secure_wipe(void* data, std::size_t size) {
    if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

}  // namespace tessara
