#include "actions/certificate.h"

#include <ctime>

#include "base/sizes.h"
#include "base/text.h"
#include "crypto/x509_text.h"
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
    auto content = read_regular_file(source.path, kMaxCertificateFileBytes, source.readable);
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

// Expiry Only answers whether the certificate is valid now.
ActionOutput expiry_verdict(const CertificateInfo& info, std::int64_t now) {
    ActionOutput out{.text = SecretString(format_expiry_only(info) + validity_status(info, now))};
    if (!info.valid_from || !info.valid_until) return out;
    if (now < *info.valid_from) {
        out.verdict = Verdict::Negative;
        out.status = "Certificate not valid yet";
    } else if (now > *info.valid_until) {
        out.verdict = Verdict::Negative;
        out.status = "Certificate expired";
    } else {
        out.verdict = Verdict::Positive;
    }
    return out;
}

// The lines Chain and PKCS#12 show of each certificate, numbered in file
// order: names, validity and key.
std::string chain_listing(const DerList& certificates, std::size_t leaf) {
    std::string out;
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        auto info = certificate_info(certificates[i]);
        out += "Certificate " + std::to_string(i + 1) + " of " + std::to_string(certificates.size()) +
               (i == leaf ? " (leaf)" : "") + "\n";
        if (!info) {
            out += info.error() + "\n\n";
            continue;
        }
        const CertificateInfo& c = info.value();
        out += field_line("Subject", c.subject);
        out += field_line("Issuer", c.issuer);
        out += format_expiry_only(c);
        out += field_line("Key", c.key_text) + "\n";
    }
    return out;
}

}  // namespace

std::int64_t clock_now() { return std::int64_t(std::time(nullptr)); }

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
        if (report == CertReport::ExpiryOnly) return expiry_verdict(info.value(), now);
        out = full_report(info.value(), now);
        if (certificates.size() > 1)
            out += "This file holds " + std::to_string(certificates.size()) +
                   " certificates; Chain shows them all.\n";
        return ActionOutput{.text = SecretString(out)};
    });
}

ActionResult certificate_chain(const CertSource& source, const std::string& roots_path, const std::string& host,
                               std::int64_t now) {
    return guard_memory([&]() -> ActionResult {
        auto file = certificates_of(source);
        if (!file) return file.failure();
        const bool system = roots_path.empty();
        const std::string roots_file = system ? std::string(kSystemRoots) : roots_path;
        auto roots_content = read_source({.path = roots_file}, "roots");
        if (!roots_content) return roots_content.failure();
        auto roots = read_certificates(bytes_of(roots_content.value()));
        if (!roots) return roots.failure().prefixed("Roots file '" + roots_file + "': ");
        const DerList& certificates = file.value().certificates;
        const LeafChoice leaf = choose_leaf(certificates);
        // The verifier takes the leaf first and the others as they stand.
        DerList ordered{certificates[leaf.index]};
        for (std::size_t i = 0; i < certificates.size(); ++i) {
            if (i != leaf.index) ordered.push_back(certificates[i]);
        }
        auto verdict = verify_chain(ordered, roots.value().certificates, host, now);
        if (!verdict) return verdict.failure();

        std::string out = chain_listing(certificates, leaf.index);
        if (!leaf.why.empty()) out += "Leaf: " + leaf.why + "\n";
        if (file.value().unreadable_blocks > 0)
            out += "Blocks of the file that could not be read: " + std::to_string(file.value().unreadable_blocks) + "\n";
        out += "Trusted roots: " +
               (system ? std::string("the system's (") + kSystemRoots + ")" : "'" + roots_path + "'") + ", " +
               std::to_string(roots.value().certificates.size()) +
               (roots.value().certificates.size() == 1 ? " certificate\n" : " certificates\n");
        if (!host.empty()) out += "Host name:     " + visible_controls(host) + "\n";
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
        if (info.value().signature_holds)
            return ActionOutput{.text = SecretString(format_request(info.value())),
                                .verdict = Verdict::Positive};
        return ActionOutput{.text = SecretString(format_request(info.value())),
                            .verdict = Verdict::Negative,
                            .status = "Request signature does not hold"};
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
        return ActionOutput{.text = SecretString("❌ It does not\n"),
                            .verdict = Verdict::Negative,
                            .status = "The key does not belong to it"};
    });
}

ActionResult pkcs12_report(const CertSource& source, const SecretString& password) {
    return guard_memory([&]() -> ActionResult {
        if (source.fd < 0 && source.path.empty()) return missing("PKCS#12 file required");
        auto content = read_source(source, "PKCS#12 file");
        if (!content) return content.failure();
        auto contents = read_pkcs12(bytes_of(content.value()), password);
        if (!contents) return contents.failure();
        std::string out = chain_listing(contents.value().certificates, 0);
        if (contents.value().certificates.empty()) out += "No certificate inside\n";
        out += contents.value().has_private_key ? "🔑 A private key is inside (not shown)\n"
                                                : "No private key inside\n";
        if (!contents.value().weak_encryption.empty()) {
            std::string names;
            for (const std::string& name : contents.value().weak_encryption) names += (names.empty() ? "" : ", ") + name;
            out += "⚠️ This file uses weak encryption: " + names + "\n";
        }
        if (!contents.value().has_mac)
            out +=
                "⚠️ This file carries no integrity check (no MAC): a change to it would go unnoticed\n";
        return ActionOutput{.text = SecretString(out)};
    });
}

}  // namespace tessara
