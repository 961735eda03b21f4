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
#include "platform/files.h"

namespace tessara {

// The file a certificate action reads: by path, or an open stream (tess's
// standard input) when fd is not negative. tess takes a pipe named by path
// as well (<(...)), bounded and with the file layer's deadline.
struct CertSource {
    std::string path;
    int fd = -1;
    Readable readable = Readable::RegularFile;
};

enum class CertReport : std::uint8_t {
    FullInfo,    // the first certificate, and how many the file holds
    ExpiryOnly,  // the first certificate's dates
    All,         // the Full Info of every certificate
};

// The report with the validity status against `now` (seconds since 1970):
// "Certificate file required", then the report ("Failed to read certificate
// 'PATH': ..." or "... from standard input: ..." when it cannot be read).
// Expiry Only is a verdict: negative for a certificate expired or not yet
// valid, as openssl x509 -checkend 0 judges it.
ActionResult certificate_report(const CertSource& source, CertReport report, std::int64_t now);

// Where the system keeps its trusted roots, as one bundle file.
inline constexpr char kSystemRoots[] = "/etc/ssl/certs/ca-certificates.crt";

// Every certificate of the file, the leaf (choose_leaf) marked, then whether
// a path from the leaf to a root of roots_path (the system's when empty)
// verifies, with the host name checked against the leaf when given. A path
// that does not verify is a negative verdict; an empty host is refused.
ActionResult certificate_chain(const CertSource& source, const std::string& roots_path, const std::string& host,
                               std::int64_t now);

// A PKCS#10 request: subject, key, requested names and extensions, and
// whether its self-signature holds: a verdict.
ActionResult certificate_request(const CertSource& source);

// "✅ The key belongs to this certificate" (or request) or "❌ It does not", a
// negative verdict; the key file's content is never shown.
ActionResult certificate_key_match(const CertSource& source, const std::string& key_path);

// The certificates of a PKCS#12 file as Chain lists them, whether a private
// key is inside (never shown), a line when it uses weak encryption and one
// when it carries no MAC.
// "Password required" is not asked: a file may have an empty password.
ActionResult pkcs12_report(const CertSource& source, const SecretString& password);

std::int64_t clock_now();

}  // namespace tessara
