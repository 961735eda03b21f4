/*
 * Turns certificates and the parts inside them into text for reports. read_certificates takes raw
 * bytes, tries DER and then every PEM block, and when no certificate is found names what the file
 * holds instead. certificate_info decodes one certificate's DER into CertificateInfo fields. The
 * text helpers for names, times, alternative names, keys and extensions are shared with the
 * request and PKCS#12 code. format_full_info, format_more_info and validity_status lay those
 * fields out as report lines.
 */
#include "crypto/certs.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "base/text.h"
#include "crypto/codec.h"
#include "crypto/dates.h"
#include "crypto/der.h"
#include "crypto/ossl.h"
#include "crypto/x509_text.h"

namespace tessara {

// OBJ_obj2txt returns the full length even when it truncates, so text that does not fit in 128
// bytes is written again into a buffer of that length plus the terminator. For example, a
// 200-character identifier gets a 201-byte string, then is resized to 200. The last argument 1
// always asks for the dotted form.
std::string oid_text(const ASN1_OBJECT* object) {
    char buffer[128];
    const int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    if (length <= 0) return "?";
    if (std::size_t(length) < sizeof buffer) return std::string(buffer, std::size_t(length));
    std::string long_text(std::size_t(length) + 1, '\0');
    OBJ_obj2txt(long_text.data(), int(long_text.size()), object, 1);
    long_text.resize(std::size_t(length));
    return long_text;
}

namespace {

// Returned as the whole name whenever any attribute value fails to decode.
constexpr char kInvalidName[] = "<X509Error: Invalid X.509 name>";

struct OpensslMemoryFree {
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

// The eight common attribute types by their abbreviation, any other by the
// name the object registry knows it by, an unknown one by its identifier.
std::string attribute_type(const ASN1_OBJECT* object) {
    static constexpr std::array<std::pair<const char*, const char*>, 8> kAbbreviations = {{
        {"2.5.4.3", "CN"},
        {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "ST"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"0.9.2342.19200300.100.1.25", "DC"},
        {"1.2.840.113549.1.9.1", "Email"},
    }};
    // The abbreviation table is matched on dotted text; only identifiers outside it fall back to
    // the registry's long name.
    const std::string oid = oid_text(object);
    for (const auto& [dotted, abbreviation] : kAbbreviations) {
        if (oid == dotted) return abbreviation;
    }
    const int nid = OBJ_obj2nid(object);
    if (nid != NID_undef) {
        if (const char* name = OBJ_nid2ln(nid)) return name;
    }
    return "OID(" + oid + ")";
}

// hex_encode's output is upper-cased for attribute values that are shown as hex.
std::string upper_hex(std::span<const std::uint8_t> bytes) {
    std::string hex = hex_encode(bytes);
    for (char& c : hex) c = char(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// UTF-16 big-endian to UTF-8; nothing for unpaired surrogates.
std::optional<std::string> from_utf16be(std::span<const std::uint8_t> bytes) {
    // An odd byte count cannot be UTF-16 and gives nothing.
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t unit = char32_t(bytes[i]) << 8 | bytes[i + 1];
        // A high surrogate needs a low one in the next two bytes. For example, D8 3D DE 00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four UTF-8 bytes.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            const char32_t low = char32_t(bytes[i + 2]) << 8 | bytes[i + 3];
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
        // UTF-8 lengths: one byte below 0x80, two below 0x800, three below 0x10000, four above.
        if (unit < 0x80) {
            out += char(unit);
        } else if (unit < 0x800) {
            out += char(0xC0 | (unit >> 6));
            out += char(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            out += char(0xE0 | (unit >> 12));
            out += char(0x80 | ((unit >> 6) & 0x3F));
            out += char(0x80 | (unit & 0x3F));
        } else {
            out += char(0xF0 | (unit >> 18));
            out += char(0x80 | ((unit >> 12) & 0x3F));
            out += char(0x80 | ((unit >> 6) & 0x3F));
            out += char(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

// Gives nothing only for text that is not valid UTF-8, or BMP text that is not valid UTF-16. Every
// other type is shown as upper-case hex of its content.
std::optional<std::string> attribute_value(const ASN1_STRING* value) {
    const std::span<const std::uint8_t> content(ASN1_STRING_get0_data(value),
                                                std::size_t(ASN1_STRING_length(value)));
    switch (ASN1_STRING_type(value)) {
        case V_ASN1_UTF8STRING:
        case V_ASN1_NUMERICSTRING:
        case V_ASN1_PRINTABLESTRING:
        case V_ASN1_T61STRING:
        case V_ASN1_VIDEOTEXSTRING:
        case V_ASN1_IA5STRING:
        case V_ASN1_GRAPHICSTRING:
        case V_ASN1_VISIBLESTRING:
        case V_ASN1_GENERALSTRING: {
            // Every textual string type is taken as UTF-8 bytes; anything that is not valid UTF-8
            // invalidates the whole name.
            const std::string_view text = as_text(content);
            if (!is_valid_utf8(text)) return std::nullopt;
            return std::string(text);
        }
        case V_ASN1_BMPSTRING:
            return from_utf16be(content);
        case V_ASN1_BIT_STRING: {
            // OpenSSL keeps the unused-bits count apart from the bits; the
            // content octets start with it.
            unsigned char* der = nullptr;
            // Re-encoding gives TLV whose content begins with that count octet, so the hex starts
            // with it, for example 00 followed by the bits. If re-encoding or reading fails, the
            // raw bits are shown.
            const int length = i2d_ASN1_BIT_STRING(const_cast<ASN1_STRING*>(value), &der);
            if (length <= 0) return upper_hex(content);
            const std::unique_ptr<unsigned char, OpensslMemoryFree> owner(der);
            Der in{der, std::size_t(length)};
            Der octets;
            if (!der_read(in, kDerBitString, octets)) return upper_hex(content);
            return upper_hex(octets.bytes());
        }
        default:
            return upper_hex(content);
    }
}

}  // namespace

// Entries print in stored order, with ", " between sets and " + " inside a multi-valued set. For
// example, two entries in set 0 and one in set 1 give "CN=a + O=b, C=c". Any undecodable value
// replaces the whole result with kInvalidName.
std::string name_text(const X509_NAME* name) {
    std::string out;
    int previous_set = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const auto value = attribute_value(X509_NAME_ENTRY_get_data(entry));
        if (!value) return kInvalidName;
        const int set = X509_NAME_ENTRY_set(entry);
        if (i > 0) out += set == previous_set ? " + " : ", ";
        previous_set = set;
        out += attribute_type(X509_NAME_ENTRY_get_object(entry));
        out += '=';
        // A name is anyone's to choose: no control in it may move the
        // cursor, break the line or hide what follows.
        out += visible_controls(*value);
    }
    return out;
}

// With several CNs the last one is used: the loop keeps searching after each hit until none is
// left. A name without a CN falls back to the full name_text.
std::string short_name(const X509_NAME* name) {
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at < 0) return name_text(name);
    int last = at;
    for (int next = at; (next = X509_NAME_get_index_by_NID(name, NID_commonName, next)) >= 0;) last = next;
    const auto value = attribute_value(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, last)));
    return value ? visible_controls(*value) : kInvalidName;
}

namespace {

// The serial's content octets as encoded: a positive serial whose top bit is
// set keeps the zero octet in front that its encoding carries.
std::string serial_text(const ASN1_INTEGER* serial) {
    unsigned char* der = nullptr;
    const int length = i2d_ASN1_INTEGER(serial, &der);
    // A serial that cannot be encoded reads as an empty string.
    if (length <= 0) return "";
    const std::unique_ptr<unsigned char, OpensslMemoryFree> owner(der);
    Der in{der, std::size_t(length)};
    Der content;
    if (!der_read(in, kDerInteger, content)) return "";
    return hex_pairs(content.bytes());
}

}  // namespace

std::string time_text(const ASN1_TIME* time) {
    std::tm parts{};
    // ASN1_TIME_to_tm counts years from 1900 and months from 0, so both are shifted before the
    // range check.
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return "unknown";
    const int year = parts.tm_year + 1900;
    const int month = parts.tm_mon + 1;
    // Outside the years 1900 to 9999 the report says "unknown".
    if (year < 1900 || year > 9999 || month < 1 || month > 12) return "unknown";
    return date_text({.year = year,
                      .month = unsigned(month),
                      .day = unsigned(parts.tm_mday),
                      .hour = unsigned(parts.tm_hour),
                      .minute = unsigned(parts.tm_min),
                      .second = unsigned(parts.tm_sec)},
                     DateStyle::Rfc2822);
}

std::string general_name_text(const GENERAL_NAME* name) {
    // IA5 content goes through visible_controls, like name values do.
    auto ia5 = [](const ASN1_IA5STRING* text) {
        return visible_controls(
            as_text({ASN1_STRING_get0_data(text), std::size_t(ASN1_STRING_length(text))}));
    };
    switch (name->type) {
        case GEN_DNS:
            return "DNSName(" + ia5(name->d.dNSName) + ")";
        case GEN_EMAIL:
            return "RFC822Name(" + ia5(name->d.rfc822Name) + ")";
        case GEN_URI:
            return "URI(" + ia5(name->d.uniformResourceIdentifier) + ")";
        // An IP address is shown as its raw address octets in hex pairs (four for IPv4, sixteen
        // for IPv6), not in dotted or colon notation.
        case GEN_IPADD:
            return "IPAddress(" +
                   hex_pairs({ASN1_STRING_get0_data(name->d.iPAddress),
                              std::size_t(ASN1_STRING_length(name->d.iPAddress))}) +
                   ")";
        case GEN_DIRNAME:
            return "DirectoryName(" + name_text(name->d.directoryName) + ")";
        case GEN_RID:
            return "RegisteredID(" + oid_text(name->d.registeredID) + ")";
        case GEN_OTHERNAME:
            // Only the type identifier of an other-name is shown; its value is left out.
            return "OtherName(" + oid_text(name->d.otherName->type_id) + ", [...])";
        case GEN_X400:
            return "X400Address(<unparsed>)";
        case GEN_EDIPARTY:
            return "EDIPartyName(<unparsed>)";
        // An unknown name type gives an empty string.
        default:
            return "";
    }
}

namespace {

// An extension counts only when the certificate holds it exactly once and it
// decodes; OpenSSL says -2 for one that occurs twice.
template <class T>
std::unique_ptr<T, void (*)(T*)> single_extension(X509* certificate, int nid, void (*release)(T*)) {
    int critical = 0;
    void* decoded = X509_get_ext_d2i(certificate, nid, &critical, nullptr);
    std::unique_ptr<T, void (*)(T*)> owned(static_cast<T*>(decoded), release);
    if (critical == -2) owned.reset();
    return owned;
}

}  // namespace

// Key families with a fixed size print their name alone; RSA, RSA-PSS and DSA add their bit count.
std::string key_in_words(const EVP_PKEY* key) {
    if (key == nullptr) return "unreadable key";
    const int bits = EVP_PKEY_get_bits(key);
    switch (EVP_PKEY_get_base_id(key)) {
        case EVP_PKEY_RSA:
            return "RSA " + std::to_string(bits) + " bits";
        case EVP_PKEY_RSA_PSS:
            return "RSA-PSS " + std::to_string(bits) + " bits";
        case EVP_PKEY_DSA:
            return "DSA " + std::to_string(bits) + " bits";
        case EVP_PKEY_ED25519:
            return "Ed25519";
        case EVP_PKEY_ED448:
            return "Ed448";
        case EVP_PKEY_X25519:
            return "X25519";
        case EVP_PKEY_X448:
            return "X448";
        case EVP_PKEY_EC: {
            char group[80] = {};
            std::size_t length = 0;
            // The group is read as a short name, then mapped to its NIST name where one exists:
            // group prime256v1 prints "EC P-256". A curve with no NIST name prints its own group
            // name. If the group cannot be read, the bit count is shown instead.
            if (EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &length) != 1)
                return "EC " + std::to_string(bits) + " bits";
            const int nid = OBJ_sn2nid(group);
            const char* nist = nid != NID_undef ? EC_curve_nid2nist(nid) : nullptr;
            return std::string("EC ") + (nist ? nist : group);
        }
        default: {
            const char* name = EVP_PKEY_get0_type_name(key);
            // Any other key type uses OpenSSL's type name, with the bit count only when it is
            // positive.
            return std::string(name ? name : "unknown key") + (bits > 0 ? " " + std::to_string(bits) + " bits" : "");
        }
    }
}

std::string extension_text(X509_EXTENSION* extension) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return "?";
    // If printing fails, the extension's raw length is reported instead of its content.
    if (X509V3_EXT_print(bio.get(), extension, 0, 0) != 1) {
        ERR_clear_error();
        const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(extension);
        return "<unparsed " + std::to_string(ASN1_STRING_length(data)) + " bytes>";
    }
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    std::string value(text, std::size_t(length));
    // Multi-line output is folded onto one line: each newline becomes "; " and trailing separators
    // are removed, so "A\nB\n" becomes "A; B".
    for (std::size_t at; (at = value.find('\n')) != std::string::npos;) value.replace(at, 1, "; ");
    while (value.ends_with("; ")) value.resize(value.size() - 2);
    return visible_controls(value);
}

std::string field_line(std::string_view label, std::string_view value) {
    std::string out(label);
    out += ':';
    // The label and its colon are padded to 11 characters, then one space is added. "SANs:" (5
    // characters) gets 6 spaces, so for every label of up to 10 letters the value starts after 12
    // characters.
    if (out.size() < 11) out.append(11 - out.size(), ' ');
    out += ' ';
    out += value;
    out += '\n';
    return out;
}

std::string algorithm_text(const ASN1_OBJECT* object) {
    const std::string dotted = oid_text(object);
    const int nid = OBJ_obj2nid(object);
    const char* name = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
    // With no known long name, or a long name that is just the dotted form, the dotted text alone
    // is returned; otherwise the result is "name (dotted)".
    if (name == nullptr || dotted == name) return dotted;
    return std::string(name) + " (" + dotted + ")";
}

X509Ptr x509_from_der(std::span<const std::uint8_t> der) {
    const unsigned char* p = der.data();
    // d2i takes a long, so the size is clamped to INT32_MAX. Only one certificate at the start is
    // decoded.
    return X509Ptr(d2i_X509(nullptr, &p, long(std::min<std::size_t>(der.size(), INT32_MAX))));
}

namespace {

std::optional<std::int64_t> unix_time(const ASN1_TIME* time) {
    if (time == nullptr) return std::nullopt;
    using AsnTimePtr = std::unique_ptr<ASN1_TIME, OsslFree<ASN1_TIME_free>>;
    // ASN1_TIME_set(nullptr, 0) makes the epoch, and the difference from it in days and seconds
    // gives Unix time: 1 day and 3600 seconds give 90000. Times before the epoch come out
    // negative.
    const AsnTimePtr epoch(ASN1_TIME_set(nullptr, 0));
    int days = 0;
    int seconds = 0;
    if (!epoch || ASN1_TIME_diff(&days, &seconds, epoch.get(), time) != 1) return std::nullopt;
    return std::int64_t(days) * 86400 + seconds;
}

std::string digest_pairs(const X509* certificate, const EVP_MD* md) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A missing digest, or a digest that fails, prints "unknown".
    if (md == nullptr || X509_digest(certificate, md, digest, &length) != 1) return "unknown";
    return hex_pairs({digest, length});
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool contains(std::span<const std::uint8_t> bytes, std::string_view needle) {
    return as_text(bytes).find(needle) != std::string_view::npos;
}

// What a block or a file that is no certificate holds, in words; empty when
// it is nothing we know.
std::string_view kind_of_label(std::string_view label) {
    // Labels are matched exactly, except that any label ending in PRIVATE KEY or PUBLIC KEY
    // counts, so RSA and EC key labels are covered as well.
    if (label == "CERTIFICATE REQUEST" || label == "NEW CERTIFICATE REQUEST") return "a certificate request";
    if (label.ends_with("PRIVATE KEY")) return "a private key";
    if (label.ends_with("PUBLIC KEY")) return "a public key";
    if (label == "PKCS7" || label == "CMS") return "a PKCS#7 bundle";
    if (label == "X509 CRL") return "a certificate revocation list";
    return {};
}

// Tries each parser on the whole input in turn, resetting p before each because every d2i call
// advances it. The first parser that succeeds decides, so a request is named before a PKCS#12
// file, a bundle or a key.
std::string_view kind_of_der(std::span<const std::uint8_t> der) {
    const long length = long(std::min<std::size_t>(der.size(), INT32_MAX));
    const unsigned char* p = der.data();
    if (X509_REQ* request = d2i_X509_REQ(nullptr, &p, length)) {
        X509_REQ_free(request);
        return "a certificate request";
    }
    p = der.data();
    if (PKCS12* p12 = d2i_PKCS12(nullptr, &p, length)) {
        PKCS12_free(p12);
        return "a PKCS#12 file";
    }
    p = der.data();
    if (PKCS7* p7 = d2i_PKCS7(nullptr, &p, length)) {
        PKCS7_free(p7);
        return "a PKCS#7 bundle";
    }
    p = der.data();
    if (EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, length)) {
        EVP_PKEY_free(key);
        return "a public key";
    }
    p = der.data();
    if (EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, length)) {
        EVP_PKEY_free(key);
        return "a private key";
    }
    return {};
}

Error holds_instead(std::string_view kind) {
    return fail("Failed to parse certificate: the file holds " + std::string(kind) + ", not a certificate");
}

// Every PEM block, wherever it stands: PEM_read_bio passes over the lines
// outside blocks, as openssl's own commands do.
Result<CertificateFile> read_pem_certificates(std::span<const std::uint8_t> bytes) {
    BioPtr bio(BIO_new_mem_buf(bytes.data(), int(std::min<std::size_t>(bytes.size(), INT32_MAX))));
    if (!bio) return fail("Failed to parse PEM certificate: " + openssl_error("out of memory"));
    CertificateFile file;
    std::optional<Error> first_failure;
    std::string_view other_kind;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        // Each call returns the next block's label, headers and decoded body; all three are owned
        // here and freed on every path.
        const int read = PEM_read_bio(bio.get(), &name, &header, &data, &length);
        const std::string label = name ? name : "";
        OPENSSL_free(name);
        OPENSSL_free(header);
        const std::unique_ptr<unsigned char, OpensslMemoryFree> owner(data);
        if (read != 1) {
            const unsigned long code = ERR_peek_last_error();
            // PEM_R_NO_START_LINE as the last error means there is no further block. That is the
            // normal end of reading, not a failure.
            const bool at_end = ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE;
            if (at_end) {
                ERR_clear_error();
                break;
            }
            // A broken block ends the reading: what comes after it cannot be trusted to line up.
            const std::string reason = openssl_error("cannot read the PEM block");
            // Once certificates have been read, a broken block only counts as unreadable; before
            // that, it becomes the error returned.
            if (!file.certificates.empty()) {
                ++file.unreadable_blocks;
                break;
            }
            if (!first_failure) first_failure = fail("Failed to parse PEM certificate: " + reason);
            break;
        }
        const std::span<const std::uint8_t> der(data, std::size_t(length));
        // Whatever its label, a block that holds a certificate is one.
        if (x509_from_der(der)) {
            file.certificates.emplace_back(der.begin(), der.end());
            continue;
        }
        const std::string reason = openssl_error("not an X.509 certificate");
        // A block of a known non-certificate kind, such as a key beside the certificates, is
        // skipped. Its kind is remembered for the message only if no certificate is found.
        const std::string_view kind = kind_of_label(label);
        if (!kind.empty()) {
            if (other_kind.empty()) other_kind = kind;
            continue;
        }
        // An unknown block that is not a certificate counts as unreadable after a certificate, or
        // becomes the first failure before any.
        if (!file.certificates.empty()) {
            ++file.unreadable_blocks;
        } else if (!first_failure) {
            first_failure = fail("Failed to parse certificate: " + reason);
        }
    }
    // Outcomes in order of precedence: any certificate wins, then the first read failure, then the
    // kind of other block seen, then the no-block message.
    if (!file.certificates.empty()) return file;
    if (first_failure) return *first_failure;
    if (!other_kind.empty()) return holds_instead(other_kind);
    return fail("Failed to parse certificate: no PEM block in the file");
}

}  // namespace

// Bytes that start with "-----BEGIN" go straight to PEM. Other input is first tried as one DER
// certificate; if that fails but a PEM start line appears anywhere, it is read as PEM after its
// leading text. Only bytes with no PEM marker at all are classified by kind_of_der.
Result<CertificateFile> read_certificates(std::span<const std::uint8_t> bytes) {
    ErrorQueueGuard guard;
    const bool pem_first = starts_with(bytes, "-----BEGIN");
    if (!pem_first) {
        if (x509_from_der(bytes)) return CertificateFile{.certificates = {{bytes.begin(), bytes.end()}}};
        // The reason is taken now, before kind_of_der's attempts queue errors of their own.
        const std::string reason = openssl_error("not an X.509 certificate");
        if (!contains(bytes, "-----BEGIN")) {
            const std::string_view kind = kind_of_der(bytes);
            ERR_clear_error();
            if (!kind.empty()) return holds_instead(kind);
            return fail("Failed to parse certificate: " + reason);
        }
    }
    return read_pem_certificates(bytes);
}

// Each field is filled on its own. Only a DER parse failure is an error; parts that cannot be read
// show as "?" or "unknown", or stay empty.
Result<CertificateInfo> certificate_info(std::span<const std::uint8_t> der) {
    ErrorQueueGuard guard;
    X509Ptr certificate = x509_from_der(der);
    if (!certificate)
        return fail("Failed to parse certificate: " + openssl_error("not an X.509 certificate"));

    CertificateInfo info;
    info.subject = name_text(X509_get_subject_name(certificate.get()));
    info.issuer = name_text(X509_get_issuer_name(certificate.get()));
    info.serial = serial_text(X509_get0_serialNumber(certificate.get()));
    info.not_before = time_text(X509_get0_notBefore(certificate.get()));
    info.not_after = time_text(X509_get0_notAfter(certificate.get()));
    const X509_ALGOR* signature_algorithm = nullptr;
    X509_get0_signature(nullptr, &signature_algorithm, certificate.get());
    const ASN1_OBJECT* object = nullptr;
    if (signature_algorithm) X509_ALGOR_get0(&object, nullptr, nullptr, signature_algorithm);
    info.sig_algo = object ? oid_text(object) : "?";
    // sig_name is set only for a registered identifier; format_more_info uses it to choose between
    // "name (dotted)" and the dotted form alone.
    if (object) {
        const int nid = OBJ_obj2nid(object);
        if (const char* name = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr) info.sig_name = name;
    }
    ASN1_OBJECT* key_object = nullptr;
    X509_PUBKEY_get0_param(&key_object, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(certificate.get()));
    info.key_algo = key_object ? oid_text(key_object) : "?";
    info.key_text = key_in_words(X509_get0_pubkey(certificate.get()));
    // is_ca keeps its default unless basic constraints occur exactly once and decode.
    if (auto constraints = single_extension<BASIC_CONSTRAINTS>(certificate.get(), NID_basic_constraints,
                                                               BASIC_CONSTRAINTS_free)) {
        info.is_ca = constraints->ca != 0;
    }
    if (auto names =
            single_extension<GENERAL_NAMES>(certificate.get(), NID_subject_alt_name, GENERAL_NAMES_free)) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
            info.sans.push_back(general_name_text(sk_GENERAL_NAME_value(names.get(), i)));
        }
        // The printed form comes from the first subject alternative name extension, found after
        // the single-occurrence check has passed.
        const int at = X509_get_ext_by_NID(certificate.get(), NID_subject_alt_name, -1);
        if (at >= 0) info.alt_names = extension_text(X509_get_ext(certificate.get(), at));
    }
    info.sha256 = digest_pairs(certificate.get(), EVP_sha256());
    info.sha1 = digest_pairs(certificate.get(), EVP_sha1());
    // These Unix times drive validity_status. Either stays empty if its time cannot be converted,
    // and validity_status then prints nothing.
    info.valid_from = unix_time(X509_get0_notBefore(certificate.get()));
    info.valid_until = unix_time(X509_get0_notAfter(certificate.get()));
    return info;
}

Result<CertificateInfo> parse_certificate(std::span<const std::uint8_t> bytes) {
    auto file = read_certificates(bytes);
    if (!file) return file.failure();
    // read_certificates succeeds only with at least one certificate, so the first is always
    // present; any later ones are ignored here.
    return certificate_info(file.value().certificates.front());
}

// Joins with ", "; an empty list gives an empty string.
std::string sans_text(const std::vector<std::string>& sans) {
    std::string out;
    for (std::size_t i = 0; i < sans.size(); ++i) {
        if (i > 0) out += ", ";
        out += sans[i];
    }
    return out;
}

std::string format_full_info(const CertificateInfo& info) {
    std::string out;
    out += field_line("Subject", info.subject);
    out += field_line("Issuer", info.issuer);
    out += field_line("Serial", info.serial);
    // The two validity lines sit between Serial and Sig Algo.
    out += format_expiry_only(info);
    out += field_line("Sig Algo", info.sig_algo);
    out += field_line("Key Algo", info.key_algo);
    out += field_line("Is CA", info.is_ca ? "true" : "false");
    if (!info.sans.empty()) out += field_line("SANs", sans_text(info.sans));
    return out;
}

std::string format_expiry_only(const CertificateInfo& info) {
    return field_line("Not Before", info.not_before) + field_line("Not After", info.not_after);
}

}  // namespace tessara

namespace tessara {

namespace {

// 1 gives "1 day", and 5 with more gives "5 more days". Only exactly 1 is singular, so 0 reads "0
// days".
std::string count_of_days(std::int64_t days, bool more = false) {
    std::string out = std::to_string(days);
    if (more) out.append(" more");
    out.append(days == 1 ? " day" : " days");
    return out;
}

}  // namespace

std::string format_more_info(const CertificateInfo& info) {
    std::string out;
    out += field_line("Key", info.key_text);
    // Shows "name (dotted)" when the identifier is registered, and the dotted form alone
    // otherwise.
    out += field_line("Signature",
                      info.sig_name.empty() ? info.sig_algo : info.sig_name + " (" + info.sig_algo + ")");
    out += field_line("SHA-256", info.sha256);
    out += field_line("SHA-1", info.sha1);
    if (!info.alt_names.empty()) out += field_line("Alt Names", info.alt_names);
    return out;
}

std::string validity_status(const CertificateInfo& info, std::int64_t now) {
    // Certificates soon due for renewal get a warning a month ahead.
    constexpr std::int64_t kWarnDays = 30;
    constexpr std::int64_t kDay = 86400;
    // Without both bounds as Unix times, no status line is given.
    if (!info.valid_from || !info.valid_until) return "";
    if (now < *info.valid_from) return "⏳ Not valid until " + info.not_before + "\n";
    if (now > *info.valid_until) {
        // Whole days, rounded down: 36 hours past expiry reads "Expired 1 day ago", and anything
        // under 24 hours has its own wording.
        const std::int64_t days = (now - *info.valid_until) / kDay;
        if (days == 0) return "❌ Expired less than a day ago\n";
        return "❌ Expired " + count_of_days(days) + " ago\n";
    }
    // Remaining days round down. 45 days and 3 hours reads "Valid for 45 more days", 29 days and
    // 23 hours reads "Expires in 29 days", and exactly 30 days is already past the warning.
    const std::int64_t days = (*info.valid_until - now) / kDay;
    if (days == 0) return "⚠️ Expires in less than a day\n";
    if (days < kWarnDays) return "⚠️ Expires in " + count_of_days(days) + "\n";
    return "✅ Valid for " + count_of_days(days, true) + "\n";
}

}  // namespace tessara
