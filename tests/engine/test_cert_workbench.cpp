// Certificate files as they come: bundles, chains, files with keys and text
// around the blocks, and what is no certificate. Chains are made by openssl
// once for the whole binary, and every verdict is compared with openssl's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actions/certificate.h"
#include "cert_reads.h"
#include "key_fixture.h"

using namespace tessara;
using namespace tessara::fixture;

namespace {

// The directory of single root certificates that the ca-certificates package installs; tests use
// it only when it exists.
constexpr char kMozillaRoots[] = "/usr/share/ca-certificates/mozilla";

// The chains are made once, on first use, by a function-local static; the unique_ptr keeps the
// scratch directory alive until the program ends. Appending "" gives the directory path with a
// trailing separator for the script. A failing script is only an EXPECT, so later tests fail on
// the missing files rather than here.
const ScratchDir& chains() {
    static const std::unique_ptr<ScratchDir> dir = [] {
        auto made = std::make_unique<ScratchDir>();
        const auto out = peer::run({"/bin/sh", std::string(TESSARA_TEST_DATA) + "/make_chains.sh", *made / ""});
        EXPECT_EQ(out.exit_code, 0) << out.err;
        return made;
    }();
    return *dir;
}

// Any call to it creates the chains first if they do not exist yet.
std::string at(const std::string& name) { return chains() / name; }

// The clock once the chains exist: read before, it can stand ahead of their
// start of validity.
std::int64_t now_after_fixtures() {
    // chains() must come first: the script's certificates start their validity when made, so a
    // clock read earlier could fall before it.
    chains();
    return clock_now();
}

// args is taken by value, so putting the binary's path at the front leaves the caller's vector as
// it was.
peer::Output openssl_run(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/openssl");
    return peer::run(args);
}

// On a failed run the failure is recorded and whatever openssl printed on standard output is still
// returned.
std::string openssl_out(const std::vector<std::string>& args) {
    const auto out = openssl_run(args);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return out.out;
}

// Returns the rest of the line after the first match of key, or "" when key is absent; with "="
// and "SHA256 Fingerprint=AB:CD\n" it returns "AB:CD". When no line feed follows, npos makes
// substr take the rest of the text.
std::string line_value(const std::string& text, const std::string& key) {
    const std::size_t found = text.find(key);
    if (found == std::string::npos) return "";
    const std::size_t end = text.find('\n', found);
    return text.substr(found + key.size(), end - found - key.size());
}

// "AB:CD" as the reports write it, "ab:cd".
std::string lower(std::string text) {
    // The cast keeps bytes above 0x7F out of the negative range std::tolower does not accept.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Records a failed action and returns "" so the test goes on to show which text was missing.
std::string report_text(const ActionResult& result) {
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? std::string(result.value().text.view()) : "";
}

// On failure it returns an empty CertificateFile, so callers see zero certificates.
CertificateFile certificates_of(const std::string& path) {
    auto file = read_certificates(to_bytes(read_file(path)));
    EXPECT_TRUE(file.ok()) << path << ": " << (file.ok() ? "" : file.error());
    return file.ok() ? file.value() : CertificateFile{};
}

// openssl x509 reads only the first certificate in a file, so this is the fingerprint of the first
// one; its upper-case, colon-separated hex is lowered to match the reports.
std::string sha256_of_first(const std::string& path) {
    return lower(line_value(openssl_out({"x509", "-in", path, "-noout", "-fingerprint", "-sha256"}), "="));
}

}  // namespace

// Whatever stands before the certificate, openssl's readers find it; so do we.
TEST(CertificateFiles, TheCertificateIsFoundWhereverItStands) {
    const std::string p12 = at("leaf.p12");
    ASSERT_TRUE(openssl({"pkcs12", "-export", "-in", at("leaf.pem"), "-inkey", at("leaf.key"), "-certfile",
                         at("chain.pem"), "-passout", "pass:pw", "-out", p12}));
    // Reading the PKCS#12 back with -nokeys writes "Bag Attributes" lines ahead of each
    // certificate block.
    ASSERT_TRUE(openssl({"pkcs12", "-in", p12, "-nokeys", "-passin", "pass:pw", "-out", at("bag.pem")}));
    // A private key block ahead of the certificates, and below a CRLF text preamble and a lone
    // blank line.
    write_file(at("key_first.pem"), read_file(at("leaf.key")) + read_file(at("chain.pem")));
    write_file(at("text_first.pem"), "Certificate for leaf.example\r\n\r\nissued today\n" + read_file(at("chain2.pem")));
    write_file(at("blank_first.pem"), "\n" + read_file(at("leaf.pem")));
    const struct {
        std::string file;
        std::size_t count;
    } cases[] = {{"bag.pem", 4}, {"key_first.pem", 3}, {"text_first.pem", 2}, {"blank_first.pem", 1}};
    // Confirms openssl really wrote text before the blocks; without it the bag case would test
    // nothing beyond a plain bundle.
    ASSERT_NE(read_file(at("bag.pem")).find("Bag Attributes"), std::string::npos);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const CertificateFile file = certificates_of(at(c.file));
        ASSERT_EQ(file.certificates.size(), c.count);
        // Our first certificate must be the one openssl finds first, shown by equal SHA-256
        // fingerprints.
        auto info = certificate_info(file.certificates.front());
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(info.value().sha256, sha256_of_first(at(c.file)));
        // The file-level reader must choose the same first certificate as read_certificates.
        const auto full = inspect_certificate_file(at(c.file));
        ASSERT_TRUE(full.ok()) << full.error();
        EXPECT_EQ(full.value().sha256, info.value().sha256);
    }
}

TEST(CertificateFiles, AFileWithoutACertificateSaysWhatItHolds) {
    // Each file below is something other than a certificate, in PEM and DER forms, plus a PKCS#7
    // bundle and a PKCS#12 file that has certificates but arrives in a container.
    ASSERT_TRUE(openssl({"req", "-new", "-key", at("leaf.key"), "-subj", "/CN=req", "-out", at("req.pem")}));
    ASSERT_TRUE(openssl({"req", "-in", at("req.pem"), "-outform", "DER", "-out", at("req.der")}));
    ASSERT_TRUE(openssl({"pkey", "-in", at("leaf.key"), "-outform", "DER", "-out", at("key.der")}));
    ASSERT_TRUE(openssl({"pkey", "-in", at("leaf.key"), "-pubout", "-out", at("pub.pem")}));
    ASSERT_TRUE(openssl({"crl2pkcs7", "-nocrl", "-certfile", at("chain.pem"), "-out", at("p7.pem")}));
    ASSERT_TRUE(openssl({"crl2pkcs7", "-nocrl", "-certfile", at("chain.pem"), "-outform", "DER", "-out", at("p7.der")}));
    ASSERT_TRUE(openssl({"pkcs12", "-export", "-nokeys", "-in", at("leaf.pem"), "-passout", "pass:pw", "-out",
                         at("only.p12")}));
    const struct {
        std::string file, holds;
    } cases[] = {
        {"req.pem", "a certificate request"}, {"req.der", "a certificate request"},
        {"leaf.key", "a private key"},        {"key.der", "a private key"},
        {"pub.pem", "a public key"},          {"p7.pem", "a PKCS#7 bundle"},
        {"p7.der", "a PKCS#7 bundle"},        {"only.p12", "a PKCS#12 file"},
    };
    for (const auto& c : cases) {
        // This overload takes only a path and a flag; each file must be refused with a message
        // naming what it does hold.
        const auto result = certificate_report(at(c.file), false);
        ASSERT_FALSE(result.ok()) << c.file;
        EXPECT_EQ(result.error(), "Failed to parse certificate: the file holds " + c.holds + ", not a certificate")
            << c.file;
    }
}

// The lines after the report's: key, signature algorithm and fingerprints as
// openssl's -text and -fingerprint give them.
TEST(CertificateFiles, KeySignatureAndFingerprintsAgreeWithOpenssl) {
    // Ed25519 and P-384 certificates made here cover the key kinds not found among the system
    // roots.
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "ed25519", "-nodes", "-keyout", at("ed.key"), "-subj",
                         "/CN=ed", "-days", "1", "-out", at("ed.pem")}));
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384", "-nodes",
                         "-keyout", at("p384.key"), "-subj", "/CN=p384", "-days", "1", "-sha384", "-out",
                         at("p384.pem")}));
    // RSA keys come from the system's roots: making one here would cost more than the rest.
    std::vector<std::string> files = {at("ed.pem"), at("p384.pem"), at("leaf.pem")};
    if (std::filesystem::exists(kMozillaRoots)) {
        for (const char* name : {"ISRG_Root_X1.crt", "ISRG_Root_X2.crt", "Certigna.crt", "GlobalSign_Root_CA.crt"})
            files.push_back(std::string(kMozillaRoots) + "/" + name);
    }
    for (const std::string& path : files) {
        // A root the system does not have is skipped on its own, without dropping the other files.
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(path);
        const auto info = inspect_certificate_file(path);
        ASSERT_TRUE(info.ok()) << info.error();
        const std::string text = openssl_out({"x509", "-in", path, "-noout", "-text"});
        EXPECT_EQ(info.value().sha256, sha256_of_first(path));
        EXPECT_EQ(info.value().sha1,
                  lower(line_value(openssl_out({"x509", "-in", path, "-noout", "-fingerprint", "-sha1"}), "=")));
        // line_value takes the first "Signature Algorithm: " line of the -text output.
        EXPECT_EQ(info.value().sig_name, line_value(text, "Signature Algorithm: "));
        std::string key;
        // The expected key text comes from openssl's -text: "Public-Key: (2048 bit)" gives bits
        // "2048 bit)", cut at its space to "RSA 2048 bits"; "NIST CURVE: P-384" gives "EC P-384";
        // an Ed25519 key gives "Ed25519". Variables declared in an if's init-statement remain
        // visible in its else branches.
        if (const std::string bits = line_value(text, "Public-Key: ("); text.find("rsaEncryption") != std::string::npos)
            key = "RSA " + bits.substr(0, bits.find(' ')) + " bits";
        else if (const std::string curve = line_value(text, "NIST CURVE: "); !curve.empty())
            key = "EC " + curve;
        else if (text.find("Public Key Algorithm: ED25519") != std::string::npos)
            key = "Ed25519";
        EXPECT_EQ(info.value().key_text, key);
        // The more-info text must carry the key and the SHA-256 in its fixed "Key:" and "SHA-256:"
        // columns.
        const std::string more = format_more_info(info.value());
        EXPECT_NE(more.find("Key:        " + key + "\n"), std::string::npos) << more;
        EXPECT_NE(more.find("SHA-256:    " + info.value().sha256 + "\n"), std::string::npos) << more;
    }
}

TEST(CertificateFiles, TheStatusLineAgainstTheClock) {
    const auto info = inspect_certificate_file(at("leaf.pem"));
    ASSERT_TRUE(info.ok());
    // valid_from and valid_until are optionals, dereferenced here because leaf.pem has both dates.
    const std::int64_t from = *info.value().valid_from;
    const std::int64_t until = *info.value().valid_until;
    // The chain script gives the leaf exactly 365 days, which the day counts below depend on.
    EXPECT_EQ(until - from, 365 * 86400);
    constexpr std::int64_t kDay = 86400;
    const struct {
        std::int64_t now;
        std::string line;
    } cases[] = {
        {until - 211 * kDay - 10, "✅ Valid for 211 more days\n"},
        {until - 30 * kDay, "✅ Valid for 30 more days\n"},
        {until - 5 * kDay - 10, "⚠️ Expires in 5 days\n"},
        {until - 1 * kDay, "⚠️ Expires in 1 day\n"},
        {until, "⚠️ Expires in less than a day\n"},
        {until + 1, "❌ Expired less than a day ago\n"},
        {until + 3 * kDay + 10, "❌ Expired 3 days ago\n"},
        {from - 1, "⏳ Not valid until " + info.value().not_before + "\n"},
        {from, "✅ Valid for 365 more days\n"},
    };
    // The failure message gives the offset from the start of validity, which identifies the
    // failing case.
    for (const auto& c : cases) EXPECT_EQ(validity_status(info.value(), c.now), c.line) << c.now - from;
    // Both reports end with it.
    const std::int64_t now = until - 211 * kDay - 10;
    for (const CertReport mode : {CertReport::FullInfo, CertReport::ExpiryOnly}) {
        const std::string text = report_text(certificate_report({.path = at("leaf.pem")}, mode, now));
        EXPECT_TRUE(text.ends_with("\n✅ Valid for 211 more days\n")) << text;
    }
    // The expiry-only report is exactly the formatted expiry lines followed by the status line.
    EXPECT_EQ(report_text(certificate_report({.path = at("leaf.pem")}, CertReport::ExpiryOnly, now)),
              format_expiry_only(info.value()) + "✅ Valid for 211 more days\n");
}

TEST(CertificateFiles, FullInfoCountsTheCertificatesAndAllReportsEach) {
    const std::int64_t now = now_after_fixtures();
    const std::string first = report_text(certificate_report({.path = at("leaf.pem")}, CertReport::FullInfo, now));
    const std::string chain = report_text(certificate_report({.path = at("chain.pem")}, CertReport::FullInfo, now));
    // chain.pem's first certificate is leaf.pem, so its full report equals leaf.pem's with one
    // count line appended.
    EXPECT_EQ(chain, first + "This file holds 3 certificates; Chain shows them all.\n");
    const std::string all = report_text(certificate_report({.path = at("chain.pem")}, CertReport::All, now));
    std::string expected;
    const char* names[] = {"leaf.pem", "int.pem", "root.pem"};
    for (int i = 0; i < 3; ++i) {
        // Each certificate gets a "Certificate i of 3" header, with a blank line before every
        // header except the first.
        expected += (i ? "\n" : "") + std::string("Certificate ") + std::to_string(i + 1) + " of 3\n" +
                    report_text(certificate_report({.path = at(names[i])}, CertReport::FullInfo, now));
    }
    EXPECT_EQ(all, expected);
    // A single-certificate file gets no header in All mode, so it matches its full report.
    EXPECT_EQ(report_text(certificate_report({.path = at("leaf.pem")}, CertReport::All, now)), first);
}

namespace {

// ok comes from openssl's exit code; error and depth are parsed from its error line and keep 0 and
// -1 when verification succeeds or no such line is found.
struct OpensslVerdict {
    bool ok = false;
    int error = 0;
    int depth = -1;
};

// openssl verify, trusting only the roots file (no default store) unless none is named.
OpensslVerdict openssl_verify(const std::string& file, const std::string& roots, const std::string& host,
                              std::int64_t at_time) {
    // The file's first certificate becomes the leaf to verify and the rest go in as untrusted
    // intermediates; both scratch files are overwritten on each call.
    const CertificateFile certificates = certificates_of(file);
    std::string rest;
    for (std::size_t i = 1; i < certificates.certificates.size(); ++i) rest += pem("CERTIFICATE", certificates.certificates[i]);
    write_file(at("untrusted.pem"), rest);
    write_file(at("leaf_only.pem"), pem("CERTIFICATE", certificates.certificates.front()));
    std::vector<std::string> args = {"verify", "-attime", std::to_string(at_time)};
    // With no roots file the system bundle is the CA file; with one, -no-CApath and -no-CAstore
    // leave that file as the only trust.
    if (roots.empty()) {
        args.insert(args.end(), {"-CAfile", kSystemRoots});
    } else {
        args.insert(args.end(), {"-no-CApath", "-no-CAstore", "-CAfile", roots});
    }
    if (!rest.empty()) args.insert(args.end(), {"-untrusted", at("untrusted.pem")});
    const bool address = host.find_first_not_of("0123456789.") == std::string::npos;
    if (!host.empty())
        args.insert(args.end(), {"-purpose", "sslserver", address ? "-verify_ip" : "-verify_hostname", host});
    args.push_back(at("leaf_only.pem"));
    const auto out = openssl_run(args);
    OpensslVerdict verdict{.ok = out.exit_code == 0};
    const std::string text = out.out + out.err;
    const std::size_t found = text.find("error ");
    // "error 2 at 1 depth lookup: ..." sets error to 2 and depth to 1.
    if (!verdict.ok && found != std::string::npos)
        std::sscanf(text.c_str() + found, "error %d at %d depth", &verdict.error, &verdict.depth);
    return verdict;
}

}  // namespace

TEST(CertificateChains, VerdictsAgreeWithOpensslVerify) {
    const std::int64_t now = now_after_fixtures();
    constexpr std::int64_t kDay = 86400;
    const std::string root = at("root.pem");
    const struct {
        const char* name;
        std::string file, roots, host;
        std::int64_t when;
        // Expiry and start-date reasons end with a date, so only the prefix is given and checked
        // with starts_with.
        std::string reason;  // empty: verified
    } cases[] = {
        {"three certificates", "chain.pem", root, "", now, ""},
        {"root as anchor only", "chain2.pem", root, "", now, ""},
        {"with its host", "chain2.pem", root, "leaf.example", now, ""},
        {"wrong host", "chain2.pem", root, "a.example", now, "host name 'a.example' not in the certificate"},
        {"an address it does not name", "chain2.pem", root, "192.0.2.1", now,
         "host name '192.0.2.1' not in the certificate"},
        {"expired leaf", "chain2.pem", root, "", now + 400 * kDay, "certificate 1 (leaf.example): expired on "},
        {"not yet valid", "chain2.pem", root, "", now - 2 * kDay, "certificate 3 (Example Root): not valid until "},
        {"expired intermediate", "short_chain.pem", root, "", now + 5 * kDay,
         "certificate 2 (Short Intermediate): expired on "},
        {"missing intermediate", "leaf.pem", root, "", now, "no trusted root for 'leaf.example'"},
        {"no root for the intermediate", "chain2.pem", at("strict_root.pem"), "", now,
         "no trusted root for 'Example Intermediate'"},
        {"wrong issuer", "wrong_chain.pem", root, "", now, "no trusted root for 'wrong.example'"},
        {"CA:false intermediate", "noca_chain.pem", root, "", now,
         "certificate 2 (Plain Intermediate): not a CA certificate, so it cannot issue certificates"},
        {"path length exceeded", "strict_chain.pem", at("strict_root.pem"), "", now,
         "certificate 3 (Strict Root): its path length limit is exceeded"},
        {"intermediates in any order", "chain_reversed.pem", root, "", now, ""},
    };
    // Written before the loop because the last case reads it: leaf, then root, then intermediate.
    write_file(at("chain_reversed.pem"),
               read_file(at("leaf.pem")) + read_file(at("root.pem")) + read_file(at("int.pem")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ours must agree with openssl on the verdict, the error number and the depth, and its
        // reason must start with the expected words.
        const OpensslVerdict theirs = openssl_verify(at(c.file), c.roots, c.host, c.when);
        auto roots = certificates_of(c.roots);
        auto ours = verify_chain(certificates_of(at(c.file)).certificates, roots.certificates, c.host, c.when);
        ASSERT_TRUE(ours.ok()) << ours.error();
        EXPECT_EQ(ours.value().verified, theirs.ok);
        EXPECT_EQ(ours.value().error, theirs.error);
        EXPECT_EQ(ours.value().depth, theirs.depth);
        EXPECT_EQ(ours.value().verified, c.reason.empty());
        EXPECT_TRUE(ours.value().reason.starts_with(c.reason)) << ours.value().reason;
        // The action around it: the listing, the verdict line, a negative verdict for tess.
        const auto report = certificate_chain({.path = at(c.file)}, c.roots, c.host, c.when);
        const std::string text = report_text(report);
        if (c.reason.empty()) {
            EXPECT_EQ(report.value().verdict, Verdict::Positive);
            EXPECT_NE(text.find("\n✅ Chain verified: "), std::string::npos) << text;
        } else {
            EXPECT_EQ(report.value().verdict, Verdict::Negative);
            EXPECT_NE(text.find("\n❌ Chain not verified: " + c.reason), std::string::npos) << text;
        }
    }
    // The listing starts at the leaf, labelled, and the verdict line names the path from leaf to
    // root.
    const std::string three = report_text(certificate_chain({.path = at("chain.pem")}, root, "", now));
    EXPECT_TRUE(three.starts_with("Certificate 1 of 3 (leaf)\nSubject:    CN=leaf.example\n"
                                  "Issuer:     CN=Example Intermediate\n"))
        << three;
    EXPECT_TRUE(three.ends_with("✅ Chain verified: leaf.example → Example Intermediate → Example Root\n")) << three;
}

// The system's roots as anchors, as openssl verify uses them by default.
TEST(CertificateChains, TheSystemStoreAnchors) {
    // Both the bundle file and the single-root directory are needed.
    if (!std::filesystem::exists(kSystemRoots) || !std::filesystem::exists(kMozillaRoots))
        GTEST_SKIP() << "ca-certificates is not installed";
    const std::int64_t now = now_after_fixtures();
    const std::string isrg = std::string(kMozillaRoots) + "/ISRG_Root_X1.crt";
    // A system root alone, then the test chains, which no system root anchors.
    for (const std::string& file : {isrg, at("chain.pem"), at("chain2.pem")}) {
        SCOPED_TRACE(file);
        const OpensslVerdict theirs = openssl_verify(file, "", "", now);
        const auto report = certificate_chain({.path = file}, "", "", now);
        ASSERT_TRUE(report.ok()) << report.error();
        // Only the verdicts are compared, and each report must name the bundle it trusted.
        EXPECT_EQ(report.value().verdict == Verdict::Positive, theirs.ok);
        const std::string text(report.value().text.view());
        EXPECT_NE(text.find(std::string("Trusted roots: the system's (") + kSystemRoots + "), "), std::string::npos);
    }
    // chain2.pem ends at its intermediate and Example Root is no system root, so the path stops
    // there.
    EXPECT_NE(report_text(certificate_chain({.path = at("chain2.pem")}, "", "", now))
                  .find("❌ Chain not verified: no trusted root for 'Example Intermediate'\n"),
              std::string::npos);
}

TEST(CertificateChains, InputsThatCannotBeUsed) {
    const std::int64_t now = now_after_fixtures();
    // A missing certificate path, a roots file that cannot be read and one that holds only a key
    // each yield an error, not a verdict.
    EXPECT_EQ(certificate_chain({.path = ""}, "", "", now).error(), "Certificate file required");
    EXPECT_EQ(certificate_chain({.path = at("chain.pem")}, at("missing.pem"), "", now).error(),
              "Failed to read roots '" + at("missing.pem") + "': No such file or directory");
    EXPECT_EQ(certificate_chain({.path = at("chain.pem")}, at("leaf.key"), "", now).error(),
              "Roots file '" + at("leaf.key") + "': Failed to parse certificate: the file holds a private key, not a certificate");
}

TEST(CertificateRequests, ReadAsOpensslReadsThem) {
    // A request with a three-part subject, three kinds of alternative name and a critical key
    // usage.
    ASSERT_TRUE(openssl({"req", "-new", "-key", at("leaf.key"), "-subj", "/C=DE/O=Example Org/CN=req.example",
                         "-addext", "subjectAltName=DNS:a.example,IP:192.0.2.1,email:x@example.org", "-addext",
                         "keyUsage=critical,digitalSignature", "-out", at("sans.req")}));
    ASSERT_TRUE(openssl({"req", "-in", at("sans.req"), "-outform", "DER", "-out", at("sans.req.der")}));
    write_file(at("key_and_req.pem"), read_file(at("leaf.key")) + "note\n" + read_file(at("sans.req")));
    // A request whose signature no longer covers its contents: one octet of the subject changed.
    std::string der = read_file(at("sans.req.der"));
    // Only the first "Example Org" is changed, from 'E' to 'e'; the length stays the same, so the
    // DER still parses while the signature no longer covers its contents.
    const std::size_t org = der.find("Example Org");
    ASSERT_NE(org, std::string::npos);
    der[org] = 'e';
    write_file(at("tampered.req.der"), der);
    for (const std::string& file : {"sans.req", "sans.req.der", "key_and_req.pem", "tampered.req.der"}) {
        SCOPED_TRACE(file);
        const auto result = certificate_request({.path = at(file)});
        const std::string text = report_text(result);
        // openssl 3.0 exits 0 either way; its words tell.
        const auto verified = openssl_run(
            {"req", "-in", at(file), "-inform", file.ends_with(".der") ? "DER" : "PEM", "-verify", "-noout"});
        const bool theirs_hold = (verified.out + verified.err).find("self-signature verify OK") != std::string::npos;
        EXPECT_NE(text.find(theirs_hold ? "\n✅ The request's self-signature holds\n"
                                        : "\n❌ The request's self-signature does not hold\n"),
                  std::string::npos)
            << text;
        // Checks that openssl itself sees only the tampered request fail, so the expectation above
        // compares against a real difference.
        EXPECT_EQ(theirs_hold, file != "tampered.req.der");
        // The changed byte shows in the subject read back.
        const std::string subject = file == "tampered.req.der" ? "C=DE, O=example Org, CN=req.example"
                                                               : "C=DE, O=Example Org, CN=req.example";
        EXPECT_TRUE(text.starts_with("Subject:    " + subject + "\nKey:        EC P-256\n")) << text;
        EXPECT_NE(text.find("SANs:       DNSName(a.example), IPAddress(c0:00:02:01), RFC822Name(x@example.org)\n"),
                  std::string::npos);
        EXPECT_NE(text.find("Extension:  X509v3 Key Usage (critical): Digital Signature\n"), std::string::npos);
    }
    EXPECT_TRUE(certificate_request({.path = at("leaf.pem")}).error().starts_with("Failed to parse request: "));
    EXPECT_EQ(certificate_request({.path = ""}).error(), "Request file required");
}

// Whether a key belongs to a certificate, as openssl's public keys of both say.
TEST(CertificateKeys, MatchAsTheirPublicKeysCompare) {
    // A 1024-bit RSA key in the traditional PKCS#1 form, and an Ed25519 key in the PKCS#8 form
    // genpkey writes, cover key file encodings beyond leaf.key.
    ASSERT_TRUE(openssl({"genrsa", "-traditional", "-out", at("pkcs1.key"), "1024"}));
    ASSERT_TRUE(openssl({"req", "-x509", "-key", at("pkcs1.key"), "-subj", "/CN=rsa1", "-days", "1", "-out",
                         at("pkcs1.pem")}));
    ASSERT_TRUE(openssl({"genpkey", "-algorithm", "ed25519", "-out", at("ed.key8")}));
    ASSERT_TRUE(openssl({"req", "-x509", "-key", at("ed.key8"), "-subj", "/CN=ed", "-days", "1", "-out",
                         at("ed8.pem")}));
    ASSERT_TRUE(openssl({"pkey", "-in", at("leaf.key"), "-pubout", "-out", at("leaf.pub")}));
    ASSERT_TRUE(openssl({"req", "-new", "-key", at("leaf.key"), "-subj", "/CN=m", "-out", at("m.req")}));
    write_file(at("key_and_cert.pem"), read_file(at("leaf.key")) + read_file(at("leaf.pem")));
    const struct {
        std::string file, key;
    } cases[] = {
        {"leaf.pem", "leaf.key"},  {"leaf.pem", "int.key"},  {"pkcs1.pem", "pkcs1.key"},
        {"ed8.pem", "ed.key8"},    {"ed8.pem", "pkcs1.key"}, {"leaf.pem", "leaf.pub"},
        {"m.req", "leaf.key"},     {"m.req", "root.key"},    {"chain.pem", "leaf.key"},
        {"leaf.pem", "key_and_cert.pem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.key);
        const bool request = c.file.ends_with(".req");
        // Requests and certificates each go through openssl's own public-key output.
        const std::string theirs_cert =
            request ? openssl_out({"req", "-in", at(c.file), "-noout", "-pubkey"})
                    : openssl_out({"x509", "-in", at(c.file), "-noout", "-pubkey"});
        // A .pub file already holds the PEM public key, so it is read as it is.
        const std::string theirs_key = c.key.ends_with(".pub")
                                           ? read_file(at(c.key))
                                           : openssl_out({"pkey", "-in", at(c.key), "-pubout"});
        const auto result = certificate_key_match({.path = at(c.file)}, at(c.key));
        const std::string text = report_text(result);
        // Whether the key should match is decided by comparing openssl's two PEM public keys as
        // text.
        if (theirs_cert == theirs_key) {
            EXPECT_EQ(text, "✅ The key belongs to this certificate\n");
            EXPECT_EQ(result.value().verdict, Verdict::Positive);
        } else {
            EXPECT_EQ(text, "❌ It does not\n");
            EXPECT_EQ(result.value().verdict, Verdict::Negative);
        }
        // No report may echo private key material.
        EXPECT_EQ(text.find("PRIVATE"), std::string::npos);
    }
    // An encrypted key, a certificate offered as a key and an empty key path each yield an error.
    ASSERT_TRUE(openssl({"pkey", "-in", at("leaf.key"), "-aes256", "-passout", "pass:pw", "-out", at("enc.key")}));
    EXPECT_EQ(certificate_key_match({.path = at("leaf.pem")}, at("enc.key")).error(),
              "Read key: encrypted keys are not read; decrypt it first");
    EXPECT_EQ(certificate_key_match({.path = at("leaf.pem")}, at("int.pem")).error(),
              "Read key: no PEM private or public key in the file");
    EXPECT_EQ(certificate_key_match({.path = at("leaf.pem")}, "").error(), "Key file required");
}

TEST(CertificatePkcs12, ModernAndLegacyFilesAsOpensslOpensThem) {
    const struct {
        std::string name;
        std::vector<std::string> extra;
        bool weak;
        bool key;
    } cases[] = {
        {"modern.p12", {}, false, true},
        {"legacy.p12", {"-legacy"}, true, true},
        {"nokey.p12", {"-nokeys"}, false, false},
        {"empty.p12", {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // empty.p12 is protected by an empty password.
        const std::string password = c.name == "empty.p12" ? "" : "pkcs12 pw";
        std::vector<std::string> args = {"pkcs12", "-export", "-in", at("leaf.pem"), "-inkey", at("leaf.key"),
                                         "-certfile", at("chain2.pem"), "-passout", "pass:" + password,
                                         "-out", at(c.name)};
        // Removes "-inkey" and its path, at positions 4 and 5, so nokey.p12 is written from the
        // certificates alone.
        if (c.name == "nokey.p12") args.erase(args.begin() + 4, args.begin() + 6);
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_TRUE(openssl(args));
        std::vector<std::string> out = {"pkcs12", "-in", at(c.name), "-nokeys", "-passin", "pass:" + password,
                                        "-out", at("p12.pem")};
        // Reading a legacy file back needs openssl's -legacy flag too.
        if (c.weak) out.push_back("-legacy");
        ASSERT_TRUE(openssl(out));
        const CertificateFile theirs = certificates_of(at("p12.pem"));
        auto ours = read_pkcs12(to_bytes(read_file(at(c.name))), SecretString(password));
        ASSERT_TRUE(ours.ok()) << ours.error();
        // Same number of certificates, and each of openssl's is found among ours, in any order.
        EXPECT_EQ(ours.value().certificates.size(), theirs.certificates.size());
        for (const auto& der : theirs.certificates) {
            EXPECT_NE(std::find(ours.value().certificates.begin(), ours.value().certificates.end(), der),
                      ours.value().certificates.end());
        }
        EXPECT_EQ(ours.value().has_private_key, c.key);
        // Weak encryption is reported only for the legacy file.
        EXPECT_EQ(!ours.value().weak_encryption.empty(), c.weak);
        const std::string text = report_text(pkcs12_report({.path = at(c.name)}, SecretString(password)));
        EXPECT_NE(text.find(c.key ? "🔑 A private key is inside (not shown)\n" : "No private key inside\n"),
                  std::string::npos);
        EXPECT_EQ(text.find("⚠️ This file uses weak encryption: ") != std::string::npos, c.weak) << text;
        EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos);
        // The empty-password file is left out, since it offers no other password to get wrong.
        if (!password.empty()) {
            EXPECT_EQ(pkcs12_report({.path = at(c.name)}, SecretString("wrong")).error(), "Wrong PKCS#12 password");
        }
    }
    // A PEM certificate handed to the PKCS#12 reader fails with its read-error prefix.
    EXPECT_TRUE(pkcs12_report({.path = at("leaf.pem")}, SecretString("x")).error().starts_with("Failed to read PKCS#12: "));
}
