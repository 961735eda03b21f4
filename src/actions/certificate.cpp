#include "actions/certificate.h"

#include <ctime>

#include "base/sizes.h"
#include "platform/files.h"

namespace tessara {

namespace {

// A file of certificates is a few kilobytes; a bundle of every public root is
// a few hundred. The bound keeps a wrong path from being read whole.
constexpr std::size_t kMaxCertificateFileBytes = 16 * kMiB;

Result<SecretString> read_source(const CertSource& source, std::string_view what) {
    if (source.fd >= 0) {
        auto content = read_stream(source.fd, kMaxCertificateFileBytes);
        if (!content) return content.failure().prefixed("Failed to read " + std::string(what) + " from standard input: ");
        return content;
    }
    auto content = read_regular_file(source.path, kMaxCertificateFileBytes);
    if (!content) return content.failure().prefixed("Failed to read " + std::string(what) + " '" + source.path + "': ");
    return content;
}

std::span<const std::uint8_t> bytes_of(const SecretString& text) { return {text.bytes(), text.size()}; }

// "Certificate file required", the read error, or every certificate of the file.
Result<CertificateFile> certificates_of(const CertSource& source) {
    if (source.fd < 0 && source.path.empty()) return missing("Certificate file required");
    auto content = read_source(source, "certificate");
    if (!content) return content.failure();
    return read_certificates(bytes_of(content.value()));
}

std::string full_report(const CertificateInfo& info, std::int64_t now) {
    return format_full_info(info) + format_more_info(info) + validity_status(info, now);
}

}  // namespace

std::int64_t clock_now() { return std::int64_t(std::time(nullptr)); }

Result<CertificateInfo> inspect_certificate_file(const std::string& path) {
    auto content = read_source({.path = path}, "certificate");
    if (!content) return content.failure();
    return parse_certificate(bytes_of(content.value()));
}

ActionResult certificate_report(const CertSource& source, CertReport report, std::int64_t now) {
    return guard_memory([&]() -> ActionResult {
        auto file = certificates_of(source);
        if (!file) return file.failure();
        const auto& certificates = file.value().certificates;
        std::string out;
        if (report == CertReport::All) {
            for (std::size_t i = 0; i < certificates.size(); ++i) {
                auto info = certificate_info(certificates[i]);
                if (!info) return info.failure();
                if (i > 0) out += "\n";
                if (certificates.size() > 1)
                    out += "Certificate " + std::to_string(i + 1) + " of " + std::to_string(certificates.size()) + "\n";
                out += full_report(info.value(), now);
            }
            return ActionOutput{.text = SecretString(out)};
        }
        auto info = certificate_info(certificates.front());
        if (!info) return info.failure();
        if (report == CertReport::ExpiryOnly) {
            out = format_expiry_only(info.value()) + validity_status(info.value(), now);
        } else {
            out = full_report(info.value(), now);
            if (certificates.size() > 1)
                out += "This file holds " + std::to_string(certificates.size()) +
                       " certificates; Chain shows them all.\n";
        }
        return ActionOutput{.text = SecretString(out)};
    });
}

std::string chain_listing(const DerList& certificates) {
    std::string out;
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        auto info = certificate_info(certificates[i]);
        out += "Certificate " + std::to_string(i + 1) + " of " + std::to_string(certificates.size()) +
               (i == 0 ? " (leaf)" : "") + "\n";
        if (!info) {
            out += info.error() + "\n\n";
            continue;
        }
        const CertificateInfo& c = info.value();
        out += "Subject:    " + c.subject + "\n";
        out += "Issuer:     " + c.issuer + "\n";
        out += "Not Before: " + c.not_before + "\n";
        out += "Not After:  " + c.not_after + "\n";
        out += "Key:        " + c.key_text + "\n\n";
    }
    return out;
}

ActionResult certificate_chain(const CertSource& source, const std::string& roots_path, const std::string& host,
                               std::int64_t now) {
    return guard_memory([&]() -> ActionResult {
        auto file = certificates_of(source);
        if (!file) return file.failure();
        const bool system = roots_path.empty();
        auto roots_content = read_source({.path = system ? kSystemRoots : roots_path}, "roots");
        if (!roots_content) return roots_content.failure();
        auto roots = read_certificates(bytes_of(roots_content.value()));
        if (!roots) return roots.failure().prefixed("Roots file '" + roots_path + "': ");
        auto verdict = verify_chain(file.value().certificates, roots.value().certificates, host, now);
        if (!verdict) return verdict.failure();

        std::string out = chain_listing(file.value().certificates);
        if (file.value().unreadable_blocks > 0)
            out += "Blocks of the file that could not be read: " + std::to_string(file.value().unreadable_blocks) + "\n";
        out += "Trusted roots: " +
               (system ? std::string("the system's (") + kSystemRoots + ")" : "'" + roots_path + "'") + ", " +
               std::to_string(roots.value().certificates.size()) +
               (roots.value().certificates.size() == 1 ? " certificate\n" : " certificates\n");
        if (!host.empty()) out += "Host name:     " + host + "\n";
        std::string path;
        for (const std::string& name : verdict.value().path) path += (path.empty() ? "" : " → ") + name;
        if (verdict.value().verified) {
            out += "✅ Chain verified: " + path + "\n";
            return ActionOutput{.text = SecretString(out), .verdict = Verdict::Positive};
        }
        out += "❌ Chain not verified: " + verdict.value().reason + "\n";
        return ActionOutput{.text = SecretString(out), .verdict = Verdict::Negative, .status = "Chain not verified"};
    });
}

ActionResult certificate_request(const CertSource& source) {
    return guard_memory([&]() -> ActionResult {
        if (source.fd < 0 && source.path.empty()) return missing("Request file required");
        auto content = read_source(source, "request");
        if (!content) return content.failure();
        auto info = parse_request(bytes_of(content.value()));
        if (!info) return info.failure();
        return ActionOutput{.text = SecretString(format_request(info.value()))};
    });
}

ActionResult certificate_key_match(const CertSource& source, const std::string& key_path) {
    return guard_memory([&]() -> ActionResult {
        if (source.fd < 0 && source.path.empty()) return missing("Certificate file required");
        if (key_path.empty()) return missing("Key file required");
        auto content = read_source(source, "certificate");
        if (!content) return content.failure();
        // A key file is small: the bound of the Sign page's key files would do,
        // the certificate bound keeps one rule for this page.
        auto key = read_regular_file(key_path, kMaxCertificateFileBytes);
        if (!key) return key.failure().prefixed("Failed to read key '" + key_path + "': ");
        auto matches = key_matches(bytes_of(content.value()), key.value().view());
        if (!matches) return matches.failure();
        if (matches.value())
            return ActionOutput{.text = SecretString("✅ The key belongs to this certificate\n"),
                                .verdict = Verdict::Positive};
        return ActionOutput{.text = SecretString("❌ It does not\n"), .verdict = Verdict::Negative};
    });
}

ActionResult pkcs12_report(const CertSource& source, const SecretString& password) {
    return guard_memory([&]() -> ActionResult {
        if (source.fd < 0 && source.path.empty()) return missing("PKCS#12 file required");
        auto content = read_source(source, "PKCS#12 file");
        if (!content) return content.failure();
        auto contents = read_pkcs12(bytes_of(content.value()), password);
        if (!contents) return contents.failure();
        std::string out = chain_listing(contents.value().certificates);
        if (contents.value().certificates.empty()) out += "No certificate inside\n";
        out += contents.value().has_private_key ? "🔑 A private key is inside (not shown)\n"
                                                : "No private key inside\n";
        if (!contents.value().weak_encryption.empty()) {
            std::string names;
            for (const std::string& name : contents.value().weak_encryption) names += (names.empty() ? "" : ", ") + name;
            out += "⚠️ This file uses weak encryption: " + names + "\n";
        }
        return ActionOutput{.text = SecretString(out)};
    });
}

ActionResult certificate_report(const std::string& path, bool expiry_only) {
    return certificate_report(CertSource{.path = path}, expiry_only ? CertReport::ExpiryOnly : CertReport::FullInfo,
                              clock_now());
}

ActionResult certificate_report_stream(int fd, bool expiry_only) {
    return certificate_report(CertSource{.path = {}, .fd = fd}, expiry_only ? CertReport::ExpiryOnly : CertReport::FullInfo,
                              clock_now());
}

}  // namespace tessara
