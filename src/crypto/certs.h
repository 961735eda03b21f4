// X.509 certificates read from PEM or DER files and reported on: names,
// serial, validity, algorithms, the CA flag and alternative names. Nothing is
// checked: no chain, no revocation, no expiry verdict.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessara {

struct CertificateInfo {
    std::string subject;
    std::string issuer;
    std::string serial;      // content octets as lower-case hex pairs joined by ":"
    std::string not_before;  // RFC 2822 in UTC, or "unknown"
    std::string not_after;
    std::string sig_algo;  // dotted object identifiers
    std::string key_algo;
    bool is_ca = false;
    std::vector<std::string> sans;
};

// PEM when the bytes start with "-----BEGIN" (the first block, whatever its
// label), DER otherwise: "Failed to parse PEM certificate: ..." or "Failed to
// parse certificate: ...".
Result<CertificateInfo> parse_certificate(std::span<const std::uint8_t> bytes);

std::string format_full_info(const CertificateInfo& info);
std::string format_expiry_only(const CertificateInfo& info);

}  // namespace tessara
