// The Certs page's action and `tess cert`: a certificate file (or standard
// input) read through the file layer and reported on (crypto/certs.h).
#pragma once

#include <string>

#include "base/action.h"
#include "crypto/certs.h"

namespace tessara {

// "Failed to read certificate 'PATH': ..." when the file cannot be read.
Result<CertificateInfo> inspect_certificate_file(const std::string& path);

// The Certs page's action: "Certificate file required", then the report.
ActionResult certificate_report(const std::string& path, bool expiry_only);
// The same report of a certificate read from standard input (or another open
// stream, up to the size a certificate file may have): "Failed to read
// certificate from standard input: ..." when it cannot be read.
ActionResult certificate_report_stream(int fd, bool expiry_only);

}  // namespace tessara
