// SHA-256 fingerprints of texts and files, as colon-separated hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/digests.h"

namespace tessara {

// "SHA-256: " and the 32 digest bytes as lower-case hex pairs joined by ":";
// a digest that fails is "SHA-256 failed: ...", never a fingerprint.
Result<std::string> fingerprint_text(std::span<const std::uint8_t> bytes);

// SHA-256 fed chunk by chunk, for inputs read in pieces, finished as the
// fingerprint text. The first failure of the digest ("SHA-256 failed: ...")
// stops it: the rest is not fed, since a digest that failed part way would be
// the digest of something else.
class FingerprintStream {
public:
    // Success, or the failure that stopped the digest.
    const Status& state() const { return digest_.state(); }
    void update(std::span<const std::uint8_t> chunk) { digest_.update(chunk); }
    Result<std::string> finish();

private:
    DigestStream digest_{DigestAlgo::Sha256};
};

}  // namespace tessara
