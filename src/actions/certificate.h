// The Certs page's actions and `tess cert`: certificate files (or standard
// input) read through the file layer and reported on (crypto/certs.h), chains
// verified, requests, PKCS#12 files and key pairs checked.
#pragma once

#include <cstdint>
#include <string>

#include "base/action.h"
#include "base/secure.h"
#include "crypto/cert_chain.h"
#include "crypto/cert_files.h"
#include "crypto/certs.h"

namespace tessara {

// The file a certificate action reads: by path, or an open stream (tess's
// standard input) when fd is not negative.
struct CertSource {
    std::string path;
    int fd = -1;
};

// "Failed to read certificate 'PATH': ..." when the file cannot be read.
Result<CertificateInfo> inspect_certificate_file(const std::string& path);

enum class CertReport : std::uint8_t {
    FullInfo,    // the first certificate, and how many the file holds
    ExpiryOnly,  // the first certificate's dates
    All,         // the Full Info of every certificate
};

// The report with the validity status against `now` (seconds since 1970):
// "Certificate file required", then the report.
ActionResult certificate_report(const CertSource& source, CertReport report, std::int64_t now);
// The same against the system clock, by path or from a stream ("Failed to
// read certificate from standard input: ..." when it cannot be read).
ActionResult certificate_report(const std::string& path, bool expiry_only);
ActionResult certificate_report_stream(int fd, bool expiry_only);

// Where the system keeps its trusted roots, as one bundle file.
inline constexpr char kSystemRoots[] = "/etc/ssl/certs/ca-certificates.crt";

// Every certificate of the file, leaf first, then whether a path from the
// leaf to a root of roots_path (the system's when empty) verifies, with the
// host name checked against the leaf when given. A path that does not verify
// is a negative verdict.
ActionResult certificate_chain(const CertSource& source, const std::string& roots_path, const std::string& host,
                               std::int64_t now);

// A PKCS#10 request: subject, key, requested names and extensions, and
// whether its self-signature holds.
ActionResult certificate_request(const CertSource& source);

// "✅ The key belongs to this certificate" (or request) or "❌ It does not", a
// negative verdict; the key file's content is never shown.
ActionResult certificate_key_match(const CertSource& source, const std::string& key_path);

// The certificates of a PKCS#12 file as Chain lists them, whether a private
// key is inside (never shown), and a line when it uses weak encryption.
// "Password required" is not asked: a file may have an empty password.
ActionResult pkcs12_report(const CertSource& source, const SecretString& password);

// The lines Chain shows of each certificate: names, validity and key.
std::string chain_listing(const DerList& certificates);

std::int64_t clock_now();

}  // namespace tessara
