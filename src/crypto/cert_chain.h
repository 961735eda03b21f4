// Certificate paths built and verified by OpenSSL's verifier with its default
// flags: the first certificate is the leaf, the others are offered as
// intermediates, the anchors are the roots given.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessara {

using DerList = std::vector<std::vector<std::uint8_t>>;

struct ChainVerdict {
    bool verified = false;
    // Why not, in plain words, naming the certificate by its place in the
    // path (1 the leaf) and its common name: "certificate 2 (Example CA):
    // expired on ...", "no trusted root for 'Example Intermediate'", "host
    // name 'a.example' not in the certificate".
    std::string reason;
    // The common names of the path as far as it was built, leaf first.
    std::vector<std::string> path;
    // OpenSSL's own account of the failure: its X509_V_ERR code and the depth
    // (0 the leaf) of the certificate it concerns.
    int error = 0;
    int depth = -1;
};

// With a host name, the TLS-server purpose and the host check are asked for
// too. `now` is the time to judge validity at (seconds since 1970).
Result<ChainVerdict> verify_chain(const DerList& certificates, const DerList& roots, std::string_view host,
                                  std::int64_t now);

}  // namespace tessara
