// Bech32 (BIP 173) as age writes its keys: no bound on the data part, one
// case throughout, the checksum over the lower-case form.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secure.h"

namespace tessara {

struct Bech32 {
    std::string hrp;  // lower case, as the checksum saw it
    SecretBytes data;
};

// Lower case, "hrp" + "1" + data + checksum.
std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> data);
// The texts say what is wrong, never repeat the input (it may be a secret key).
Result<Bech32> bech32_decode(std::string_view text);

}  // namespace tessara
