// Certificates: Debian's public roots as OpenSSL sees them, and made ones
// with every kind of alternative name, odd names, serials and dates.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "actions/certificate.h"
#include "cert_reads.h"
#include "crypto/der.h"
#include "key_fixture.h"

using namespace tessara;
using namespace tessara::fixture;

namespace {

constexpr char kMozillaRoots[] = "/usr/share/ca-certificates/mozilla";

// Runs the system openssl binary with the given arguments and returns its standard output. A
// non-zero exit is recorded as a test failure showing stderr, but the output is still returned so
// the caller's checks go on and report their own mismatches.
std::string openssl_out(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto out = peer::run(argv);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return out.out;
}

// Returns the rest of the line after the first occurrence of `key`, or "" when the key is absent.
// When no newline follows, `end` is npos and substr clamps the length, so the value runs to the
// end of the text. Only the first match counts, so keys must be distinct enough within the output.
std::string line_value(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return "";
    const std::size_t end = text.find('\n', at);
    return text.substr(at + key.size(), end - at - key.size());
}

// OpenSSL's long attribute names for the eight this program abbreviates.
std::string abbreviated(std::string name) {
    // Each long name is replaced everywhere it occurs, e.g. "countryName=US, commonName=x" becomes
    // "C=US, CN=x". The search restarts one past the replaced spot, so a short name that still
    // contains the long one would not loop.
    const std::pair<const char*, const char*> names[] = {
        {"commonName=", "CN="},          {"countryName=", "C="},      {"localityName=", "L="},
        {"stateOrProvinceName=", "ST="}, {"organizationName=", "O="}, {"organizationalUnitName=", "OU="},
        {"domainComponent=", "DC="},     {"emailAddress=", "Email="},
    };
    for (const auto& [long_name, short_name] : names) {
        for (auto at = name.find(long_name); at != std::string::npos; at = name.find(long_name, at + 1)) {
            name.replace(at, std::strlen(long_name), short_name);
        }
    }
    return name;
}

// "2015-06-04 11:04:38Z" from OpenSSL against "Thu, 04 Jun 2015 11:04:38 +0000".
std::string iso_of(const std::string& rfc2822) {
    // Expects the fixed-width layout of the report's dates: day at 5-6, month at 8-10, year at
    // 12-15 and time at 17-24. An unknown month leaves `number` at 0, so the result shows month
    // "00".
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::string month = rfc2822.substr(8, 3);
    int number = 0;
    for (int m = 0; m < 12; ++m) {
        if (month == kMonths[m]) number = m + 1;
    }
    char iso[32];
    // Worked example: "Thu, 04 Jun 2015 11:04:38 +0000" gives year "2015", month 6, day "04" and
    // time "11:04:38", printed as "2015-06-04 11:04:38Z". The weekday and offset are dropped.
    std::snprintf(iso, sizeof iso, "%s-%02d-%s %sZ", rfc2822.substr(12, 4).c_str(), number,
                  rfc2822.substr(5, 2).c_str(), rfc2822.substr(17, 8).c_str());
    return iso;
}

// A certificate made by python3-cryptography from a few lines of Python
// that set up `subject`, `serial`, `not_before`, `not_after`, `extensions`.
std::string python_certificate(const ScratchDir& dir, const std::string& setup) {
    // The caller's `setup` is spliced in after the defaults, so any assignment it makes overrides
    // them. The certificate is self-signed, with issuer equal to subject. It is signed with no
    // hash algorithm, which Ed25519 keys require in python3-cryptography.
    const std::string script = R"(
import datetime, sys
from cryptography import x509
from cryptography.x509.oid import NameOID, ObjectIdentifier
from cryptography.x509.name import _ASN1Type
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ed25519
key = ed25519.Ed25519PrivateKey.generate()
subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "made")])
serial = 1
not_before = datetime.datetime(2024, 3, 5, 12, 0, 0)
not_after = datetime.datetime(2025, 3, 5, 12, 0, 0)
extensions = []
)" + setup + R"(
builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject).public_key(key.public_key())
           .serial_number(serial).not_valid_before(not_before).not_valid_after(not_after))
for ext, critical in extensions:
    builder = builder.add_extension(ext, critical)
cert = builder.sign(key, None)
open(sys.argv[1], "wb").write(cert.public_bytes(serialization.Encoding.DER))
)";
    // Every call writes the same file, so each certificate replaces the one before it. The path is
    // returned even when Python failed, and the caller's parse then reports that failure too.
    const std::string path = dir / "made.der";
    const auto out = peer::run({"/usr/bin/python3", "-c", script, path});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return path;
}

// On a parse error this records a failure and returns an empty CertificateInfo, so the caller's
// field comparisons fail instead of dereferencing a missing value.
CertificateInfo inspect(const std::string& path) {
    auto info = inspect_certificate_file(path);
    EXPECT_TRUE(info.ok()) << path << ": " << (info.ok() ? "" : info.error());
    return info.ok() ? info.value() : CertificateInfo{};
}

}  // namespace

TEST(Certificates, DebiansRootsAgreeWithOpenssl) {
    if (!std::filesystem::exists(kMozillaRoots)) GTEST_SKIP() << "ca-certificates is not installed";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kMozillaRoots)) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const CertificateInfo info = inspect(path);
        // `lname` makes OpenSSL print long attribute names, which `abbreviated` maps back to the
        // short ones. `iso_8601` gives dates of the form "2015-06-04 11:04:38Z", which `iso_of`
        // rebuilds from the report's dates. Only basicConstraints is printed as an extension, so
        // the "CA:TRUE" search below cannot match another extension.
        const std::string theirs =
            openssl_out({"x509", "-in", path, "-noout", "-nameopt", "sep_comma_plus_space,utf8,lname",
                         "-subject", "-issuer", "-serial", "-dateopt", "iso_8601", "-startdate", "-enddate",
                         "-ext", "basicConstraints"});
        EXPECT_EQ(info.subject, abbreviated(line_value(theirs, "subject=")));
        EXPECT_EQ(info.issuer, abbreviated(line_value(theirs, "issuer=")));
        std::string serial;
        // OpenSSL prints the serial as uppercase hex with no colons. Example: "00:80:ff" becomes
        // "0080FF" here and then "80FF" after the loop below. A lone "00" is kept, because the
        // loop stops at two characters.
        for (char c : info.serial) {
            if (c != ':') serial += char(std::toupper(static_cast<unsigned char>(c)));
        }
        while (serial.size() > 2 && serial.starts_with("00"))
            serial.erase(0, 2);  // OpenSSL drops the sign octet
        EXPECT_EQ(serial, line_value(theirs, "serial="));
        EXPECT_EQ(iso_of(info.not_before), line_value(theirs, "notBefore="));
        EXPECT_EQ(iso_of(info.not_after), line_value(theirs, "notAfter="));
        // A root with no basicConstraints extension prints no "CA:TRUE", so it must be reported as
        // not a CA.
        EXPECT_EQ(info.is_ca, theirs.find("CA:TRUE") != std::string::npos);
        ++checked;
    }
    // A floor on the count, so that a nearly empty roots directory cannot pass with few or no
    // checks.
    EXPECT_GT(checked, 100);
}

TEST(Certificates, PemAndDerGiveTheSameReportAndAChainTheFirst) {
    if (!std::filesystem::exists(kMozillaRoots)) GTEST_SKIP() << "ca-certificates is not installed";
    ScratchDir dir;
    const std::string first = std::string(kMozillaRoots) + "/ISRG_Root_X1.crt";
    const std::string second = std::string(kMozillaRoots) + "/ISRG_Root_X2.crt";
    openssl_out({"x509", "-in", first, "-outform", "DER", "-out", dir / "first.der"});
    // The chain is two PEM blocks in one file. Its report must equal the first certificate's
    // alone, so anything after the first block is ignored.
    write_file(dir / "chain.pem", read_file(first) + read_file(second));
    const std::string report = format_full_info(inspect(first));
    EXPECT_EQ(report,
              "Subject:    C=US, O=Internet Security Research Group, CN=ISRG Root X1\n"
              "Issuer:     C=US, O=Internet Security Research Group, CN=ISRG Root X1\n"
              "Serial:     00:82:10:cf:b0:d2:40:e3:59:44:63:e0:bb:63:82:8b:00\n"
              "Not Before: Thu, 04 Jun 2015 11:04:38 +0000\n"
              "Not After:  Mon, 04 Jun 2035 11:04:38 +0000\n"
              "Sig Algo:   1.2.840.113549.1.1.11\n"
              "Key Algo:   1.2.840.113549.1.1.1\n"
              "Is CA:      true\n");
    EXPECT_EQ(format_full_info(inspect(dir / "first.der")), report);
    EXPECT_EQ(format_full_info(inspect(dir / "chain.pem")), report);
    // The expiry-only form is exactly the two date lines of the full report, with the same
    // padding.
    EXPECT_EQ(format_expiry_only(inspect(first)),
              "Not Before: Thu, 04 Jun 2015 11:04:38 +0000\nNot After:  Mon, 04 Jun 2035 11:04:38 +0000\n");
}

TEST(Certificates, WhatIsNotACertificateFailsWithItsPrefix) {
    ScratchDir dir;
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    // All cases share the file "c", each overwriting the last. "MIIB" is valid base64 but far too
    // short to be a certificate. It therefore passes the PEM stage and fails at certificate
    // parsing, while an undecodable body or a missing END line fails at the PEM stage.
    const struct {
        std::string name, content, prefix;
    } cases[] = {
        {"blank first line", "\n" + pem, "Failed to parse certificate: "},
        {"byte-order mark", "\xEF\xBB\xBF" + pem, "Failed to parse certificate: "},
        {"bad PEM body", "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n",
         "Failed to parse PEM certificate: "},
        {"PEM of something else", pem, "Failed to parse certificate: "},
        {"no END line", "-----BEGIN CERTIFICATE-----\nMIIB\n", "Failed to parse PEM certificate: "},
        {"text", "hello", "Failed to parse certificate: "},
        {"empty", "", "Failed to parse certificate: "},
    };
    for (const auto& c : cases) {
        write_file(dir / "c", c.content);
        const auto info = inspect_certificate_file(dir / "c");
        ASSERT_FALSE(info.ok()) << c.name;
        EXPECT_TRUE(info.error().starts_with(c.prefix)) << c.name << ": " << info.error();
        // The message must be longer than the prefix, so a detail always follows it.
        EXPECT_GT(info.error().size(), c.prefix.size()) << c.name;
    }
    const auto missing = inspect_certificate_file(dir / "missing.pem");
    // The read error carries the quoted path and the system's error text.
    EXPECT_EQ(missing.error(),
              "Failed to read certificate '" + (dir / "missing.pem") + "': No such file or directory");
    // The field is a path: pasted PEM text is no file.
    EXPECT_TRUE(inspect_certificate_file(pem).error().starts_with("Failed to read certificate '-----BEGIN"));
    // An empty path is refused before any file is touched.
    EXPECT_EQ(certificate_report("", false).error(), "Certificate file required");
}

// tess cert - : the same report of a certificate on standard input.
TEST(Certificates, AStreamGivesTheSameReportAsTheFile) {
    if (!std::filesystem::exists(kMozillaRoots)) GTEST_SKIP() << "ca-certificates is not installed";
    ScratchDir dir;
    const std::string root = std::string(kMozillaRoots) + "/ISRG_Root_X1.crt";
    openssl_out({"x509", "-in", root, "-outform", "DER", "-out", dir / "root.der"});
    // 17 << 20 is 17 MiB, one MiB past the 16 MiB limit on streamed input.
    write_file(dir / "big", std::string(17 << 20, 'x'));
    write_file(dir / "text", "hello");
    // Opens the file read-only and hands the descriptor to the stream reader. The descriptor is
    // closed after the report is built, whether or not it succeeded.
    auto report_of = [&](const std::string& path, bool expiry_only) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        auto report = certificate_report_stream(fd, expiry_only);
        ::close(fd);
        return report;
    };
    // Both report modes are tried from PEM and DER sources. Each streamed text must equal the
    // path-based report of the PEM root.
    for (const bool expiry_only : {false, true}) {
        const auto from_file = certificate_report(root, expiry_only);
        ASSERT_TRUE(from_file.ok()) << from_file.error();
        for (const std::string& path : {root, dir / "root.der"}) {
            const auto streamed = report_of(path, expiry_only);
            ASSERT_TRUE(streamed.ok()) << path << ": " << streamed.error();
            EXPECT_EQ(streamed.value().text.view(), from_file.value().text.view()) << path;
        }
    }
    EXPECT_EQ(report_of(dir / "big", false).error(),
              "Failed to read certificate from standard input: input is larger than 16 MiB");
    EXPECT_TRUE(report_of(dir / "text", false).error().starts_with("Failed to parse certificate: "));
    // O_DIRECTORY gives an open descriptor, so the failure comes from reading it, and the system's
    // error text is appended to the stream prefix.
    const int folder = ::open((dir / "").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(certificate_report_stream(folder, false).error(),
              "Failed to read certificate from standard input: Is a directory");
    ::close(folder);
}

TEST(Certificates, EveryKindOfAlternativeName) {
    ScratchDir dir;
    // `dir_sect` is the section that the dirName entry in subjectAltName names, giving the
    // directory name C=DE, O=Directory Org, CN=Dir Name.
    write_file(dir / "san.cnf",
               "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = san.example\n"
               "[dir_sect]\nC = DE\nO = Directory Org\nCN = Dir Name\n");
    openssl_out({"req", "-x509", "-newkey", "ed25519", "-keyout", dir / "key.pem", "-nodes", "-out",
                 dir / "san.pem", "-config", dir / "san.cnf", "-days", "1", "-addext",
                 "subjectAltName=DNS:a.example,DNS:b.example,email:x@example.org,URI:https://example.org/p,"
                 "IP:192.0.2.1,IP:2001:db8::1,dirName:dir_sect,RID:1.2.3.4,"
                 "otherName:1.3.6.1.4.1.311.20.2.3;UTF8:upn@example",
                 "-addext", "basicConstraints=critical,CA:FALSE"});
    const CertificateInfo info = inspect(dir / "san.pem");
    EXPECT_EQ(info.sans, (std::vector<std::string>{
                             "DNSName(a.example)", "DNSName(b.example)", "RFC822Name(x@example.org)",
                             "URI(https://example.org/p)", "IPAddress(c0:00:02:01)",
                             "IPAddress(20:01:0d:b8:00:00:00:00:00:00:00:00:00:00:00:01)",
                             "DirectoryName(C=DE, O=Directory Org, CN=Dir Name)", "RegisteredID(1.2.3.4)",
                             "OtherName(1.3.6.1.4.1.311.20.2.3, [...])"}));
    EXPECT_FALSE(info.is_ca);
    const std::string report = format_full_info(info);
    EXPECT_TRUE(
        report.ends_with("SANs:       DNSName(a.example), DNSName(b.example), RFC822Name(x@example.org), "
                         "URI(https://example.org/p), IPAddress(c0:00:02:01), "
                         "IPAddress(20:01:0d:b8:00:00:00:00:00:00:00:00:00:00:00:01), "
                         "DirectoryName(C=DE, O=Directory Org, CN=Dir Name), RegisteredID(1.2.3.4), "
                         "OtherName(1.3.6.1.4.1.311.20.2.3, [...])\n"))
        << report;
    // The eight fixed lines of a full report plus one SANs line, so no other optional line appears
    // for this certificate.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 9);
}

TEST(Certificates, NamesSerialsAndDatesAsTheReportWritesThem) {
    ScratchDir dir;
    const struct {
        const char* name;
        std::string setup;
        // Cases name only "subject", "serial" or "not_after", or something else, which reads
        // `is_ca`.
        std::string field;  // which CertificateInfo field to look at
        std::string expected;
    } cases[] = {
        {"multi-valued RDN and registry names",
         "subject = x509.Name([x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.COMMON_NAME, 'a'),"
         " x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, 'b')]),"
         " x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.SURNAME, 'Doe')]),"
         " x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.SERIAL_NUMBER, '42')]),"
         " x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.STREET_ADDRESS, 'Main St 1')]),"
         " x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.GIVEN_NAME, 'Jane')]),"
         " x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.EMAIL_ADDRESS, 'j@example.org')])])",
         "subject",
         "CN=a + OU=b, surname=Doe, serialNumber=42, streetAddress=Main St 1, givenName=Jane, "
         "Email=j@example.org"},
        {"unknown attribute type",
         "subject = x509.Name([x509.NameAttribute(ObjectIdentifier('1.2.3.4.5'), 'v')])", "subject",
         "OID(1.2.3.4.5)=v"},
        {"BMPString and non-ASCII UTF-8",
         "subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'Жук ≠ bug', _ASN1Type.BMPString),"
         " x509.NameAttribute(NameOID.ORGANIZATION_NAME, 'Müller 😀')])",
         "subject", "CN=Жук ≠ bug, O=Müller 😀"},
        // A BIT STRING value (python3-cryptography writes the content octets as
        // given): openssl -subject shows #03090070B3D51F305F0001.
        {"BIT STRING value keeps its first content octet",
         "subject = x509.Name([x509.NameAttribute(NameOID.X500_UNIQUE_IDENTIFIER,"
         " bytes.fromhex('0070B3D51F305F0001'), _ASN1Type.BitString)])",
         "subject", "x500UniqueIdentifier=0070B3D51F305F0001"},
        {"serial of one octet", "serial = 1", "serial", "01"},
        {"serial with its top bit set", "serial = 0x80ff", "serial", "00:80:ff"},
        {"after 2049 (GeneralizedTime)", "not_after = datetime.datetime(2050, 1, 1, 0, 0, 0)", "not_after",
         "Sat, 01 Jan 2050 00:00:00 +0000"},
        {"the last UTCTime year", "not_after = datetime.datetime(2049, 12, 31, 23, 59, 59)", "not_after",
         "Fri, 31 Dec 2049 23:59:59 +0000"},
        {"a CA", "extensions = [(x509.BasicConstraints(ca=True, path_length=None), True)]", "is_ca", "true"},
    };
    for (const auto& c : cases) {
        const CertificateInfo info = inspect(python_certificate(dir, c.setup));
        // Any field name not matched here falls through to `is_ca`, shown as "true" or "false".
        const std::string value = c.field == "subject"      ? info.subject
                                  : c.field == "serial"     ? info.serial
                                  : c.field == "not_before" ? info.not_before
                                  : c.field == "not_after"  ? info.not_after
                                                            : (info.is_ca ? "true" : "false");
        EXPECT_EQ(value, c.expected) << c.name;
    }
}

namespace {

// A certificate put together here, so that its validity can hold any time
// encoding (the signature is never checked, so it is zeros).
std::vector<std::uint8_t> certificate_with_validity(std::uint8_t time_tag, std::string_view not_before,
                                                    std::string_view not_after) {
    // Encodes one tag-length-value element through the program's own DER writer. The result is
    // copied out of SecretBytes into a plain vector so that the pieces can be concatenated.
    auto tlv = [](std::uint8_t tag, std::span<const std::uint8_t> content) {
        SecretBytes out;
        der_append(out, tag, content);
        return std::vector<std::uint8_t>(out.begin(), out.end());
    };
    // Joins already encoded elements in order, with no extra framing. Each enclosing element comes
    // from `tlv`.
    auto cat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto text = [](std::string_view t) { return std::vector<std::uint8_t>(t.begin(), t.end()); };
    const std::vector<std::uint8_t> ed25519 = {0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70};
    const auto name =
        tlv(0x30, tlv(0x31, tlv(0x30, cat({{0x06, 0x03, 0x55, 0x04, 0x03}, tlv(0x0c, text("old"))}))));
    // The key and the signature below are zero-filled bit strings. The parser only has to read
    // their structure.
    std::vector<std::uint8_t> key(33, 0);
    // The serial element holds the single octet 7, which the report shows as "07". Both validity
    // times use the caller's tag and raw text, so they may be any encoding, valid or not.
    const auto tbs =
        tlv(0x30, cat({{0xa0, 0x03, 0x02, 0x01, 0x02},
                       {0x02, 0x01, 0x07},
                       ed25519,
                       name,
                       tlv(0x30, cat({tlv(time_tag, text(not_before)), tlv(time_tag, text(not_after))})),
                       name,
                       tlv(0x30, cat({ed25519, tlv(0x03, key)}))}));
    std::vector<std::uint8_t> signature(65, 0);
    return tlv(0x30, cat({tbs, ed25519, tlv(0x03, signature)}));
}

}  // namespace

TEST(Certificates, DatesBefore1950AndBefore1900) {
    ScratchDir dir;
    const struct {
        std::uint8_t tag;
        const char* not_before;
        const char* not_after;
        std::string shown_before, shown_after;
    } cases[] = {
        {0x18, "19200229010203Z", "20500101000000Z", "Sun, 29 Feb 1920 01:02:03 +0000",
         "Sat, 01 Jan 2050 00:00:00 +0000"},
        {0x18, "18991231235959Z", "99991231235959Z", "unknown", "Fri, 31 Dec 9999 23:59:59 +0000"},
        {0x17, "500101000000Z", "491231235959Z", "Sun, 01 Jan 1950 00:00:00 +0000",
         "Fri, 31 Dec 2049 23:59:59 +0000"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file before it is parsed.
        write_file(dir / "old.der", certificate_with_validity(c.tag, c.not_before, c.not_after));
        const auto info = inspect_certificate_file(dir / "old.der");
        ASSERT_TRUE(info.ok()) << info.error();
        EXPECT_EQ(info.value().not_before, c.shown_before) << c.not_before;
        EXPECT_EQ(info.value().not_after, c.shown_after) << c.not_after;
        EXPECT_EQ(info.value().subject, "CN=old");
        EXPECT_EQ(info.value().serial, "07");
    }
}
