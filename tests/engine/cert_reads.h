// The certificate reads the tests make: a file's first certificate as the
// Certs page reads it (the errors are the action's), and the reports by path
// or from a stream against the clock.
#pragma once

#include "actions/certificate.h"
#include "key_fixture.h"

namespace tessara::fixture {

inline Result<CertificateInfo> inspect_certificate_file(const std::string& path) {
    auto report = tessara::certificate_report(CertSource{.path = path}, CertReport::FullInfo, clock_now());
    if (!report) return report.failure();
    return parse_certificate(to_bytes(read_file(path)));
}

inline ActionResult certificate_report(const std::string& path, bool expiry_only) {
    return tessara::certificate_report(
        CertSource{.path = path}, expiry_only ? CertReport::ExpiryOnly : CertReport::FullInfo, clock_now());
}

inline ActionResult certificate_report_stream(int fd, bool expiry_only) {
    return tessara::certificate_report(CertSource{.path = {}, .fd = fd},
                                       expiry_only ? CertReport::ExpiryOnly : CertReport::FullInfo,
                                       clock_now());
}

}  // namespace tessara::fixture
