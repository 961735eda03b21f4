// Certificate paths built and verified by OpenSSL's verifier with its default
// flags: the first certificate is the leaf, the others are offered as
// intermediates, the anchors are the roots given. Which certificate of a file
// is its leaf is found by choose_leaf.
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

// The leaf of a file of certificates in any order: its end-entity
// certificate, the one that is no CA and issued none of the others. When
// the file does not make that plain (several or none), the first is taken;
// `why` then says so, and says why whenever the leaf is not the first.
struct LeafChoice {
    std::size_t index = 0;
    std::string why;  // empty when the first is plainly the leaf
};
LeafChoice choose_leaf(const DerList& certificates);

// With a host name, the TLS-server purpose and the host check are asked for
// too. `now` is the time to judge validity at (seconds since 1970).
Result<ChainVerdict> verify_chain(const DerList& certificates, const DerList& roots, std::string_view host,
                                  std::int64_t now);

}  // namespace tessara
