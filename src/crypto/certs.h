// X.509 certificates read from PEM or DER files and reported on: names,
// serial, validity, algorithms, the CA flag and alternative names, then the
// key in words, the signature algorithm's name, fingerprints and where the
// clock stands against the validity period.
#pragma once

#include <cstdint>
#include <optional>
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
    // The alternative names as openssl prints them: "DNS:a.example, IP Address:192.0.2.7".
    std::string alt_names;

    std::string key_text;  // "RSA 2048 bits", "EC P-256", "Ed25519"
    std::string sig_name;  // "sha256WithRSAEncryption"; empty when the registry has no name
    std::string sha256;    // of the whole DER certificate, lower-case hex pairs joined by ":"
    std::string sha1;
    // Seconds since 1970; absent when a date cannot be read.
    std::optional<std::int64_t> valid_from;
    std::optional<std::int64_t> valid_until;
};

// Every certificate of a file in file order, each as its DER bytes. PEM
// blocks are found wherever they stand (after text, "Bag Attributes" lines or
// a key); one DER certificate is read as it is. A file without a certificate
// fails, saying what it holds instead when it is a request, a key, a PKCS#7
// bundle or PKCS#12 ("Failed to parse certificate: the file holds a
// certificate request, not a certificate").
struct CertificateFile {
    std::vector<std::vector<std::uint8_t>> certificates;
    // Blocks after the first certificate that could not be read.
    std::size_t unreadable_blocks = 0;
};
Result<CertificateFile> read_certificates(std::span<const std::uint8_t> bytes);

// One DER certificate (octets after it are ignored).
Result<CertificateInfo> certificate_info(std::span<const std::uint8_t> der);

// The first certificate of a file: "Failed to parse PEM certificate: ..." or
// "Failed to parse certificate: ...".
Result<CertificateInfo> parse_certificate(std::span<const std::uint8_t> bytes);

std::string format_full_info(const CertificateInfo& info);
std::string format_expiry_only(const CertificateInfo& info);
// The lines after Full Info's: key, signature algorithm, both fingerprints,
// and the alternative names as openssl writes them.
std::string format_more_info(const CertificateInfo& info);
// "✅ Valid for 211 more days", "⚠️ Expires in 5 days", "❌ Expired 3 days
// ago", "⏳ Not valid until ..." with a line feed; empty without dates.
std::string validity_status(const CertificateInfo& info, std::int64_t now);

}  // namespace tessara
