// What comes with certificates: requests (PKCS#10), PKCS#12 files and the
// private key that belongs to a certificate.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secure.h"
#include "crypto/cert_chain.h"

namespace tessara {

struct RequestInfo {
    std::string subject;
    std::string key_text;  // "EC P-256"
    std::string key_algo;  // dotted
    std::string signature;  // "ecdsa-with-SHA256 (1.2.840.10045.4.3.2)"
    std::vector<std::string> sans;
    std::string alt_names;  // as openssl prints them: "DNS:a.example, IP Address:192.0.2.7"
    // Every requested extension but the alternative names: "name: value".
    std::vector<std::string> extensions;
    bool signature_holds = false;
};

// A PKCS#10 request, PEM (the first request block wherever it stands) or DER:
// "Failed to parse request: ...".
Result<RequestInfo> parse_request(std::span<const std::uint8_t> bytes);
std::string format_request(const RequestInfo& info);

// Whether the key of a private (or public) key file in PEM is the public key
// of the first certificate, or of the request, of the other file. Encrypted
// keys are refused. The key's text is never part of an answer.
Result<bool> key_matches(std::span<const std::uint8_t> certificate_or_request, std::string_view key_pem);

struct Pkcs12Contents {
    DerList certificates;  // the one with the key first, then the others
    bool has_private_key = false;
    // The weak ciphers (RC2, RC4, DES, 3DES) it is encrypted with, by name.
    std::vector<std::string> weak_encryption;
    // Whether a MAC guards the file (openssl pkcs12 -nomac writes none).
    bool has_mac = true;
};

// The most iterations of key derivation a PKCS#12 file may ask for: openssl
// writes 2048, Windows up to a few hundred thousand; ten million take some
// seconds, 2^31 - 1 take hours.
inline constexpr std::int64_t kMaxPkcs12Iterations = 10'000'000;

// A PKCS#12 file (DER) opened with its password: "Wrong PKCS#12 password",
// "Failed to read PKCS#12: ...", a Refused "PKCS#12 refused: its MAC asks
// for N iterations ..." beyond kMaxPkcs12Iterations, before anything is
// derived. Older files with RC2 or 3DES open through OpenSSL's legacy
// provider, loaded for that file alone.
Result<Pkcs12Contents> read_pkcs12(std::span<const std::uint8_t> bytes, const SecretString& password);

}  // namespace tessara
