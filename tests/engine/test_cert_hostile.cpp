// Certificate files a hostile user or an odd peer hands over: names that try
// to forge a verdict, bundles in the wrong order, dates outside the validity,
// broken requests, PKCS#12 files without a MAC or with a crafted iteration
// count. Every file is made by openssl (make_hostile.sh), and every answer is
// held against openssl's.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "actions/certificate.h"
#include "cert_reads.h"
#include "key_fixture.h"

using namespace tessara;
using namespace tessara::fixture;

namespace {

const ScratchDir& files() {
    static const std::unique_ptr<ScratchDir> dir = [] {
        auto made = std::make_unique<ScratchDir>();
        for (const char* script : {"make_chains.sh", "make_hostile.sh"}) {
            const auto out =
                peer::run({"/bin/sh", std::string(TESSARA_TEST_DATA) + "/" + script, *made / ""});
            EXPECT_EQ(out.exit_code, 0) << script << ": " << out.err;
        }
        return made;
    }();
    return *dir;
}

std::string at(const std::string& name) { return files() / name; }

// The clock once the files exist: read before, it can stand ahead of their
// start of validity.
std::int64_t now_after_files() {
    files();
    return clock_now();
}

std::string text_of(const ActionResult& result) {
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? std::string(result.value().text.view()) : "";
}

// What openssl prints after "subject=" with its controls escaped.
std::string openssl_subject(const std::string& path, const char* kind = "x509") {
    const auto out = peer::run({"/usr/bin/openssl", kind, "-in", path, "-noout", "-subject", "-nameopt",
                                "esc_ctrl,utf8,sep_comma_plus_space"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::string line = out.out.substr(out.out.find('=') + 1);
    while (!line.empty() && (line.back() == '\n' || line.front() == ' ')) line.pop_back();
    return line;
}

std::string line_after(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return "";
    return text.substr(at + label.size(), text.find('\n', at) - at - label.size());
}

// No byte of a report can move the cursor: every control but the line feed
// is shown, and each line feed ends a line the report writes.
void expect_no_hidden_controls(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F) << "control byte " << int(byte) << " in\n"
                                                                 << text;
    }
    EXPECT_EQ(text.find("\xE2\x80\xAE"), std::string::npos) << "a right-to-left override in\n" << text;
}

}  // namespace

TEST(HostileCertificates, NamesAreShownWithTheirControlsAsOpensslEscapesThem) {
    const std::int64_t now = now_after_files();
    // openssl leaves the bidirectional overrides as they are; they are
    // escaped here as the issue's \u202E form (checked below).
    for (const char* name : {"forge.pem", "newline.pem", "bidi.pem"}) {
        SCOPED_TRACE(name);
        const std::string theirs =
            std::string(name) == "bidi.pem" ? "O=evil\\u202Egpj.exe, CN=bidi" : openssl_subject(at(name));
        const std::string full = text_of(certificate_report({.path = at(name)}, CertReport::FullInfo, now));
        EXPECT_EQ(line_after(full, "Subject:    "), theirs);
        EXPECT_EQ(line_after(full, "Issuer:     "), theirs);
        expect_no_hidden_controls(full);
        const std::string chain = text_of(certificate_chain({.path = at(name)}, at(name), "", now));
        expect_no_hidden_controls(chain);
        // One line per field: the name's line feed draws no line of its own.
        EXPECT_EQ(chain.find("\nFAKE"), std::string::npos);
        EXPECT_EQ(line_after(chain, "Subject:    "), theirs);
    }
    EXPECT_EQ(openssl_subject(at("forge.pem")), "CN=x\\0D\\1B[2K✅ Chain verified: a → b\\1B[8m");
    EXPECT_EQ(line_after(text_of(certificate_report({.path = at("bidi.pem")}, CertReport::FullInfo, now)),
                         "Subject:    "),
              "O=evil\\u202Egpj.exe, CN=bidi");
    // The verdict line names the path with the same escapes: it cannot be
    // mistaken for a verdict of its own.
    const std::string forged =
        text_of(certificate_chain({.path = at("forge.pem")}, at("forge.pem"), "", now));
    EXPECT_NE(forged.find("✅ Chain verified: x\\0D\\1B[2K✅ Chain verified: a → b\\1B[8m\n"),
              std::string::npos)
        << forged;
    const std::string request = text_of(certificate_request({.path = at("forge.csr")}));
    EXPECT_EQ(line_after(request, "Subject:    "), openssl_subject(at("forge.csr"), "req"));
    expect_no_hidden_controls(request);
}

TEST(HostileCertificates, AlternativeNamesAsOpensslPrintsThem) {
    const auto out =
        peer::run({"/usr/bin/openssl", "x509", "-in", at("ip.pem"), "-noout", "-ext", "subjectAltName"});
    ASSERT_EQ(out.exit_code, 0) << out.err;
    std::string theirs = out.out.substr(out.out.find('\n') + 1);
    theirs = theirs.substr(theirs.find_first_not_of(' '));
    theirs.resize(theirs.find('\n'));
    ASSERT_EQ(theirs,
              "DNS:a.example, IP Address:192.0.2.7, IP Address:2001:DB8:0:0:0:0:0:1, email:x@example.org");
    const std::string full =
        text_of(certificate_report({.path = at("ip.pem")}, CertReport::FullInfo, now_after_files()));
    EXPECT_EQ(line_after(full, "Alt Names:  "), theirs);
    // The SANs line keeps its form beside it.
    EXPECT_NE(full.find("SANs:       DNSName(a.example), IPAddress(c0:00:02:07), "), std::string::npos);
}

TEST(HostileCertificates, TheLeafIsTheEndEntityCertificateWhereverItStands) {
    const std::int64_t now = now_after_files();
    // openssl verify takes the leaf it is told; the file's order must not matter to us.
    const auto theirs = peer::run({"/usr/bin/openssl", "verify", "-CAfile", at("root.pem"), "-untrusted",
                                   at("int.pem"), at("leaf.pem")});
    ASSERT_EQ(theirs.exit_code, 0) << theirs.out << theirs.err;
    const auto reversed = certificate_chain({.path = at("reversed.pem")}, at("root.pem"), "", now);
    const std::string text = text_of(reversed);
    EXPECT_EQ(reversed.value().verdict, Verdict::Positive);
    EXPECT_NE(text.find("Certificate 1 of 2\nSubject:    CN=Example Intermediate\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Certificate 2 of 2 (leaf)\nSubject:    CN=leaf.example\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Leaf: the leaf is certificate 2, the file's end-entity certificate"),
              std::string::npos);
    EXPECT_NE(text.find("✅ Chain verified: leaf.example → Example Intermediate → Example Root\n"),
              std::string::npos);
    // A leaf the file puts first is not remarked on.
    EXPECT_EQ(text_of(certificate_chain({.path = at("chain.pem")}, at("root.pem"), "", now)).find("Leaf:"),
              std::string::npos);
    // Two end-entity certificates: the first is taken, and the report says so.
    const std::string two =
        text_of(certificate_chain({.path = at("two_leaves.pem")}, at("root.pem"), "", now));
    EXPECT_NE(two.find("Certificate 1 of 3 (leaf)\nSubject:    CN=leaf.example\n"), std::string::npos) << two;
    EXPECT_NE(
        two.find("Leaf: the leaf is taken to be certificate 1: the file holds 2 end-entity certificates\n"),
        std::string::npos);
}

TEST(HostileCertificates, ExpiryIsAVerdictAsOpensslChecksItsEnd) {
    const std::int64_t now = now_after_files();
    const struct {
        const char* file;
        Verdict verdict;
        const char* status;
    } cases[] = {
        {"leaf.pem", Verdict::Positive, ""},
        {"expired.pem", Verdict::Negative, "Certificate expired"},
        {"future.pem", Verdict::Negative, "Certificate not valid yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto result = certificate_report({.path = at(c.file)}, CertReport::ExpiryOnly, now);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value().verdict, c.verdict);
        EXPECT_EQ(result.value().status, c.status);
        // openssl x509 -checkend 0 answers for the end; a start still ahead is checked by verify.
        if (std::string(c.file) != "future.pem") {
            const auto checked =
                peer::run({"/usr/bin/openssl", "x509", "-in", at(c.file), "-noout", "-checkend", "0"});
            EXPECT_EQ(checked.exit_code == 0, c.verdict == Verdict::Positive) << checked.out;
        } else {
            const auto verified =
                peer::run({"/usr/bin/openssl", "verify", "-CAfile", at(c.file), at(c.file)});
            EXPECT_NE((verified.out + verified.err).find("certificate is not yet valid"), std::string::npos);
        }
    }
}

TEST(HostileCertificates, ARequestWhoseSignatureDoesNotHoldIsANegativeVerdict) {
    const auto theirs =
        peer::run({"/usr/bin/openssl", "req", "-in", at("bad.csr"), "-inform", "DER", "-noout", "-verify"});
    EXPECT_NE((theirs.out + theirs.err).find("verify failure"), std::string::npos)
        << theirs.out << theirs.err;
    const auto bad = certificate_request({.path = at("bad.csr")});
    ASSERT_TRUE(bad.ok()) << bad.error();
    EXPECT_EQ(bad.value().verdict, Verdict::Negative);
    EXPECT_EQ(bad.value().status, "Request signature does not hold");
    EXPECT_NE(bad.value().text.view().find("❌ The request's self-signature does not hold\n"),
              std::string::npos);
    const auto good = certificate_request({.path = at("forge.csr")});
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_EQ(good.value().verdict, Verdict::Positive);
}

TEST(HostilePkcs12, AFileWithoutAMacOpensAndSaysItCarriesNoIntegrityCheck) {
    for (const char* name : {"nomac.p12", "nomac_plain.p12"}) {
        SCOPED_TRACE(name);
        // openssl reads it too, once told not to look for the MAC.
        ASSERT_TRUE(openssl({"pkcs12", "-in", at(name), "-nomacver", "-nokeys", "-passin", "pass:pw", "-out",
                             at("nomac_certs.pem")}));
        const CertificateFile theirs = read_certificates(to_bytes(read_file(at("nomac_certs.pem")))).value();
        auto ours = read_pkcs12(to_bytes(read_file(at(name))), SecretString("pw"));
        ASSERT_TRUE(ours.ok()) << ours.error();
        EXPECT_EQ(ours.value().certificates, theirs.certificates);
        EXPECT_TRUE(ours.value().has_private_key);
        EXPECT_FALSE(ours.value().has_mac);
        const std::string text = text_of(pkcs12_report({.path = at(name)}, SecretString("pw")));
        EXPECT_NE(
            text.find(
                "⚠️ This file carries no integrity check (no MAC): a change to it would go unnoticed\n"),
            std::string::npos);
    }
    EXPECT_EQ(
        read_pkcs12(to_bytes(read_file(at("nomac.p12"))), SecretString("wrong")).error(),
        "Wrong PKCS#12 password: its contents do not open with it (the file carries no MAC that could tell)");
    const std::string with_mac = text_of(pkcs12_report({.path = at("fast.p12")}, SecretString("pw")));
    EXPECT_EQ(with_mac.find("no integrity check"), std::string::npos);
}

TEST(HostilePkcs12, ACraftedIterationCountIsRefusedBeforeAnythingIsDerived) {
    const auto start = std::chrono::steady_clock::now();
    const auto slow = pkcs12_report({.path = at("slow.p12")}, SecretString("pw"));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(slow.ok());
    EXPECT_TRUE(slow.error().starts_with(
        "PKCS#12 refused: its MAC asks for 2147483647 iterations of key derivation ("))
        << slow.error();
    EXPECT_NE(slow.error().find(" here), more than the 10000000 taken; openssl writes 2048"),
              std::string::npos);
    // Not a timing assertion on speed: 2^31 iterations would take minutes, so
    // an answer within the test's patience shows none were run.
    EXPECT_LT(took, 60.0);
    // The same file with openssl's own count opens.
    EXPECT_TRUE(pkcs12_report({.path = at("fast.p12")}, SecretString("pw")).ok());
}

TEST(HostilePkcs12, TheLegacyProviderServesOnlyTheFileThatNeedsIt) {
    ASSERT_TRUE(openssl({"pkcs12", "-export", "-legacy", "-in", at("leaf.pem"), "-inkey", at("leaf.key"),
                         "-passout", "pass:pw", "-out", at("legacy_scope.p12")}));
    auto legacy = read_pkcs12(to_bytes(read_file(at("legacy_scope.p12"))), SecretString("pw"));
    ASSERT_TRUE(legacy.ok()) << legacy.error();
    EXPECT_FALSE(legacy.value().weak_encryption.empty());
    EVP_CIPHER* rc2 = EVP_CIPHER_fetch(nullptr, "RC2-40-CBC", nullptr);
    EXPECT_EQ(rc2, nullptr) << "the legacy provider stayed loaded for the process";
    EVP_CIPHER_free(rc2);
}
