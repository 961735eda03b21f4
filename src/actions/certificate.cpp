#include "actions/certificate.h"

#include "base/sizes.h"
#include "platform/files.h"

namespace tessara {

namespace {

// A file of certificates is a few kilobytes; a bundle of every public root is
// a few hundred. The bound keeps a wrong path from being read whole.
constexpr std::size_t kMaxCertificateFileBytes = 16 * kMiB;

}  // namespace

Result<CertificateInfo> inspect_certificate_file(const std::string& path) {
    auto content = read_regular_file(path, kMaxCertificateFileBytes);
    if (!content) return content.failure().prefixed("Failed to read certificate '" + path + "': ");
    return parse_certificate({content.value().bytes(), content.value().size()});
}

ActionResult certificate_report(const std::string& path, bool expiry_only) {
    return guard_memory([&]() -> ActionResult {
        if (path.empty()) return missing("Certificate file required");
        auto info = inspect_certificate_file(path);
        if (!info) return info.failure();
        return ActionOutput{.text = SecretString(expiry_only ? format_expiry_only(info.value())
                                                             : format_full_info(info.value()))};
    });
}

ActionResult certificate_report_stream(int fd, bool expiry_only) {
    return guard_memory([&]() -> ActionResult {
        auto content = read_stream(fd, kMaxCertificateFileBytes);
        if (!content) return content.failure().prefixed("Failed to read certificate from standard input: ");
        auto info = parse_certificate({content.value().bytes(), content.value().size()});
        if (!info) return info.failure();
        return ActionOutput{.text = SecretString(expiry_only ? format_expiry_only(info.value())
                                                             : format_full_info(info.value()))};
    });
}

}  // namespace tessara
