#include "crypto/certs.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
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

namespace tessara {

namespace {

using X509Ptr = std::unique_ptr<X509, OsslFree<X509_free>>;
using BioPtr = std::unique_ptr<BIO, OsslFree<BIO_free>>;

constexpr char kInvalidName[] = "<X509Error: Invalid X.509 name>";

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

std::string upper_hex(std::span<const std::uint8_t> bytes) {
    std::string hex = hex_encode(bytes);
    for (char& c : hex) c = char(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// UTF-16 big-endian to UTF-8; nothing for unpaired surrogates.
std::optional<std::string> from_utf16be(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t unit = char32_t(bytes[i]) << 8 | bytes[i + 1];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            const char32_t low = char32_t(bytes[i + 2]) << 8 | bytes[i + 3];
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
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
            const std::string_view text = as_text(content);
            if (!is_valid_utf8(text)) return std::nullopt;
            return std::string(text);
        }
        case V_ASN1_BMPSTRING:
            return from_utf16be(content);
        default:
            return upper_hex(content);
    }
}

// Relative distinguished names in certificate order joined by ", ", the
// attributes of one joined by " + ", written type=value without quoting.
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
        out += *value;
    }
    return out;
}

struct OpensslMemoryFree {
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

// The serial's content octets as encoded: a positive serial whose top bit is
// set keeps the zero octet in front that its encoding carries.
std::string serial_text(const ASN1_INTEGER* serial) {
    unsigned char* der = nullptr;
    const int length = i2d_ASN1_INTEGER(serial, &der);
    if (length <= 0) return "";
    const std::unique_ptr<unsigned char, OpensslMemoryFree> owner(der);
    Der in{der, std::size_t(length)};
    Der content;
    if (!der_read(in, kDerInteger, content)) return "";
    return hex_pairs(content.bytes());
}

std::string time_text(const ASN1_TIME* time) {
    std::tm parts{};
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
    auto ia5 = [](const ASN1_IA5STRING* text) {
        return utf8_lossy(as_text({ASN1_STRING_get0_data(text), std::size_t(ASN1_STRING_length(text))}));
    };
    switch (name->type) {
        case GEN_DNS:
            return "DNSName(" + ia5(name->d.dNSName) + ")";
        case GEN_EMAIL:
            return "RFC822Name(" + ia5(name->d.rfc822Name) + ")";
        case GEN_URI:
            return "URI(" + ia5(name->d.uniformResourceIdentifier) + ")";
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
            return "OtherName(" + oid_text(name->d.otherName->type_id) + ", [...])";
        case GEN_X400:
            return "X400Address(<unparsed>)";
        case GEN_EDIPARTY:
            return "EDIPartyName(<unparsed>)";
        default:
            return "";
    }
}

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

Result<CertificateInfo> parse_certificate(std::span<const std::uint8_t> bytes) {
    ErrorQueueGuard guard;
    std::vector<std::uint8_t> pem_der;
    std::span<const std::uint8_t> der = bytes;
    if (bytes.size() >= 10 && std::memcmp(bytes.data(), "-----BEGIN", 10) == 0) {
        // The first block, whatever its label.
        BioPtr bio(BIO_new_mem_buf(bytes.data(), int(std::min<std::size_t>(bytes.size(), INT32_MAX))));
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        const int read = bio ? PEM_read_bio(bio.get(), &name, &header, &data, &length) : 0;
        OPENSSL_free(name);
        OPENSSL_free(header);
        const std::unique_ptr<unsigned char, OpensslMemoryFree> owner(data);
        if (read != 1)
            return fail("Failed to parse PEM certificate: " + openssl_error("cannot read the PEM block"));
        pem_der.assign(data, data + length);
        der = pem_der;
    }
    const unsigned char* p = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &p, long(std::min<std::size_t>(der.size(), INT32_MAX))));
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
    ASN1_OBJECT* key_object = nullptr;
    X509_PUBKEY_get0_param(&key_object, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(certificate.get()));
    info.key_algo = key_object ? oid_text(key_object) : "?";
    if (auto constraints = single_extension<BASIC_CONSTRAINTS>(certificate.get(), NID_basic_constraints,
                                                               BASIC_CONSTRAINTS_free)) {
        info.is_ca = constraints->ca != 0;
    }
    if (auto names =
            single_extension<GENERAL_NAMES>(certificate.get(), NID_subject_alt_name, GENERAL_NAMES_free)) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
            info.sans.push_back(general_name_text(sk_GENERAL_NAME_value(names.get(), i)));
        }
    }
    return info;
}

std::string format_full_info(const CertificateInfo& info) {
    std::string out;
    out += "Subject:    " + info.subject + "\n";
    out += "Issuer:     " + info.issuer + "\n";
    out += "Serial:     " + info.serial + "\n";
    out += "Not Before: " + info.not_before + "\n";
    out += "Not After:  " + info.not_after + "\n";
    out += "Sig Algo:   " + info.sig_algo + "\n";
    out += "Key Algo:   " + info.key_algo + "\n";
    out += std::string("Is CA:      ") + (info.is_ca ? "true" : "false") + "\n";
    if (!info.sans.empty()) {
        out += "SANs:       ";
        for (std::size_t i = 0; i < info.sans.size(); ++i) out += (i > 0 ? ", " : "") + info.sans[i];
        out += "\n";
    }
    return out;
}

std::string format_expiry_only(const CertificateInfo& info) {
    return "Not Before: " + info.not_before + "\nNot After:  " + info.not_after + "\n";
}

}  // namespace tessara
