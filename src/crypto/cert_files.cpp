#include "crypto/cert_files.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <mutex>

#include "crypto/certs.h"
#include "crypto/key_codec.h"
#include "crypto/x509_text.h"

namespace tessara {

namespace {

using RequestPtr = std::unique_ptr<X509_REQ, OsslFree<X509_REQ_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, OsslFree<PKCS12_free>>;

struct ExtensionsFree {
    void operator()(STACK_OF(X509_EXTENSION) * stack) const { sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free); }
};
struct Pkcs7StackFree {
    void operator()(STACK_OF(PKCS7) * stack) const { sk_PKCS7_pop_free(stack, PKCS7_free); }
};
struct BagsFree {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * stack) const { sk_PKCS12_SAFEBAG_pop_free(stack, PKCS12_SAFEBAG_free); }
};

BioPtr memory_bio(std::span<const std::uint8_t> bytes) {
    return BioPtr(BIO_new_mem_buf(bytes.data(), int(std::min<std::size_t>(bytes.size(), INT32_MAX))));
}

// Key files handed to us are never decrypted: no passphrase is asked for.
int no_passphrase(char*, int, int, void*) { return -1; }

RequestPtr request_from(std::span<const std::uint8_t> bytes) {
    const unsigned char* p = bytes.data();
    RequestPtr request(d2i_X509_REQ(nullptr, &p, long(std::min<std::size_t>(bytes.size(), INT32_MAX))));
    if (request) return request;
    ERR_clear_error();
    // PEM_read_bio_X509_REQ passes over every block of another kind.
    BioPtr bio = memory_bio(bytes);
    if (bio) request.reset(PEM_read_bio_X509_REQ(bio.get(), nullptr, no_passphrase, nullptr));
    return request;
}

std::string extension_value(X509_EXTENSION* extension) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return "?";
    if (X509V3_EXT_print(bio.get(), extension, 0, 0) != 1) {
        ERR_clear_error();
        const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(extension);
        return "<unparsed " + std::to_string(ASN1_STRING_length(data)) + " bytes>";
    }
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    std::string value(text, std::size_t(length));
    for (std::size_t at; (at = value.find('\n')) != std::string::npos;) value.replace(at, 1, "; ");
    while (value.ends_with("; ")) value.resize(value.size() - 2);
    return value;
}

}  // namespace

Result<RequestInfo> parse_request(std::span<const std::uint8_t> bytes) {
    ErrorQueueGuard guard;
    RequestPtr request = request_from(bytes);
    if (!request) return fail("Failed to parse request: " + openssl_error("not a PKCS#10 certificate request"));
    RequestInfo info;
    info.subject = name_text(X509_REQ_get_subject_name(request.get()));
    EVP_PKEY* key = X509_REQ_get0_pubkey(request.get());
    info.key_text = key_in_words(key);
    if (X509_PUBKEY* public_key = X509_REQ_get_X509_PUBKEY(request.get())) {
        ASN1_OBJECT* object = nullptr;
        X509_PUBKEY_get0_param(&object, nullptr, nullptr, nullptr, public_key);
        info.key_algo = object ? oid_text(object) : "?";
    }
    const X509_ALGOR* algorithm = nullptr;
    X509_REQ_get0_signature(request.get(), nullptr, &algorithm);
    const ASN1_OBJECT* object = nullptr;
    if (algorithm) X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    info.signature = object ? algorithm_text(object) : "?";
    info.signature_holds = key != nullptr && X509_REQ_verify(request.get(), key) == 1;
    ERR_clear_error();
    std::unique_ptr<STACK_OF(X509_EXTENSION), ExtensionsFree> extensions(X509_REQ_get_extensions(request.get()));
    for (int i = 0; extensions && i < sk_X509_EXTENSION_num(extensions.get()); ++i) {
        X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions.get(), i);
        const ASN1_OBJECT* id = X509_EXTENSION_get_object(extension);
        if (OBJ_obj2nid(id) == NID_subject_alt_name) {
            if (auto* names = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(extension))) {
                for (int n = 0; n < sk_GENERAL_NAME_num(names); ++n)
                    info.sans.push_back(general_name_text(sk_GENERAL_NAME_value(names, n)));
                GENERAL_NAMES_free(names);
                continue;
            }
        }
        const int nid = OBJ_obj2nid(id);
        const char* name = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
        info.extensions.push_back((name ? std::string(name) : oid_text(id)) +
                                  (X509_EXTENSION_get_critical(extension) ? " (critical)" : "") + ": " +
                                  extension_value(extension));
    }
    return info;
}

std::string format_request(const RequestInfo& info) {
    std::string out;
    out += "Subject:    " + info.subject + "\n";
    out += "Key:        " + info.key_text + "\n";
    out += "Key Algo:   " + info.key_algo + "\n";
    out += "Signature:  " + info.signature + "\n";
    if (!info.sans.empty()) out += "SANs:       " + sans_text(info.sans) + "\n";
    for (const std::string& extension : info.extensions) out += "Extension:  " + extension + "\n";
    out += info.signature_holds ? "✅ The request's self-signature holds\n"
                                : "❌ The request's self-signature does not hold\n";
    return out;
}

namespace {

Result<PkeyPtr> public_side_of(std::span<const std::uint8_t> bytes) {
    if (auto file = read_certificates(bytes)) {
        X509Ptr certificate = x509_from_der(file.value().certificates.front());
        if (certificate) {
            if (EVP_PKEY* key = X509_get_pubkey(certificate.get())) return PkeyPtr(key);
            return fail("Failed to parse certificate: " + openssl_error("its key cannot be read"));
        }
    }
    ERR_clear_error();
    if (RequestPtr request = request_from(bytes)) {
        if (EVP_PKEY* key = X509_REQ_get_pubkey(request.get())) return PkeyPtr(key);
    }
    ERR_clear_error();
    return fail("Failed to parse certificate: the file holds neither a certificate nor a certificate request");
}

Result<PkeyPtr> key_of(std::string_view pem) {
    if (pem.find("ENCRYPTED") != std::string_view::npos)
        return fail("Read key: encrypted keys are not read; decrypt it first");
    // Our own readers first: they wipe what they decode.
    if (auto key = parse_ed25519_private(pem)) return std::move(key.value());
    if (auto key = parse_rsa_private(pem)) return std::move(key.value());
    ERR_clear_error();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size());
    BioPtr bio = memory_bio(bytes);
    if (bio) {
        if (EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr)) return PkeyPtr(key);
    }
    ERR_clear_error();
    if (auto key = parse_ed25519_public(pem)) return std::move(key.value());
    if (auto key = parse_rsa_public(pem)) return std::move(key.value());
    bio = memory_bio(bytes);
    if (bio) {
        if (EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, no_passphrase, nullptr)) return PkeyPtr(key);
    }
    ERR_clear_error();
    return fail("Read key: no PEM private or public key in the file");
}

}  // namespace

Result<bool> key_matches(std::span<const std::uint8_t> certificate_or_request, std::string_view key_pem) {
    ErrorQueueGuard guard;
    auto public_key = public_side_of(certificate_or_request);
    if (!public_key) return public_key.failure();
    auto key = key_of(key_pem);
    if (!key) return key.failure();
    return EVP_PKEY_eq(public_key.value().get(), key.value().get()) == 1;
}

namespace {

// RC2, RC4, single DES and 3DES: what files from before OpenSSL 3 and from
// older Windows are sealed with, and what the legacy provider still opens.
bool weak_pbe(int nid) {
    switch (nid) {
        case NID_pbe_WithSHA1And128BitRC4:
        case NID_pbe_WithSHA1And40BitRC4:
        case NID_pbe_WithSHA1And3_Key_TripleDES_CBC:
        case NID_pbe_WithSHA1And2_Key_TripleDES_CBC:
        case NID_pbe_WithSHA1And128BitRC2_CBC:
        case NID_pbe_WithSHA1And40BitRC2_CBC:
        case NID_pbeWithMD2AndDES_CBC:
        case NID_pbeWithMD5AndDES_CBC:
        case NID_pbeWithSHA1AndDES_CBC:
        case NID_pbeWithMD2AndRC2_CBC:
        case NID_pbeWithMD5AndRC2_CBC:
        case NID_pbeWithSHA1AndRC2_CBC:
            return true;
        default:
            return false;
    }
}

void note_weak(const X509_ALGOR* algorithm, std::vector<std::string>& weak) {
    if (algorithm == nullptr) return;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    const int nid = object ? OBJ_obj2nid(object) : NID_undef;
    if (!weak_pbe(nid)) return;
    const std::string name = OBJ_nid2ln(nid);
    for (const std::string& seen : weak) {
        if (seen == name) return;
    }
    weak.push_back(name);
}

// The algorithms a file is sealed with can be read without its password.
std::vector<std::string> weak_encryption_of(PKCS12* p12) {
    std::vector<std::string> weak;
    std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackFree> safes(PKCS12_unpack_authsafes(p12));
    for (int i = 0; safes && i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        if (PKCS7_type_is_encrypted(safe) && safe->d.encrypted && safe->d.encrypted->enc_data) {
            note_weak(safe->d.encrypted->enc_data->algorithm, weak);
        } else if (PKCS7_type_is_data(safe)) {
            std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagsFree> bags(PKCS12_unpack_p7data(safe));
            for (int b = 0; bags && b < sk_PKCS12_SAFEBAG_num(bags.get()); ++b) {
                const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), b);
                if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
                const X509_ALGOR* algorithm = nullptr;
                X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
                note_weak(algorithm, weak);
            }
        }
    }
    ERR_clear_error();
    return weak;
}

// Loaded once, for the rest of the process, and unloaded at its end before
// OpenSSL's own clean-up, so that nothing of it is left behind.
struct LegacyProvider {
    OSSL_PROVIDER* provider = nullptr;
    ~LegacyProvider() {
        if (provider) OSSL_PROVIDER_unload(provider);
    }
};

void load_legacy_provider() {
    static LegacyProvider legacy;
    static std::once_flag once;
    // Keeping the fallbacks keeps the default provider for everything else.
    std::call_once(once, [] {
        legacy.provider = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
        if (legacy.provider == nullptr) ERR_clear_error();
    });
}

}  // namespace

Result<Pkcs12Contents> read_pkcs12(std::span<const std::uint8_t> bytes, const SecretString& password) {
    ErrorQueueGuard guard;
    const unsigned char* p = bytes.data();
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, long(std::min<std::size_t>(bytes.size(), INT32_MAX))));
    if (!p12) return fail("Failed to read PKCS#12: " + openssl_error("not a PKCS#12 file"));
    Pkcs12Contents contents;
    contents.weak_encryption = weak_encryption_of(p12.get());
    if (!contents.weak_encryption.empty()) load_legacy_provider();
    // An empty password may have been sealed as no password at all.
    const char* pass = password.c_str();
    if (PKCS12_mac_present(p12.get())) {
        if (PKCS12_verify_mac(p12.get(), pass, int(password.size())) != 1) {
            ERR_clear_error();
            if (!password.empty() || PKCS12_verify_mac(p12.get(), nullptr, 0) != 1)
                return fail("Wrong PKCS#12 password");
            pass = nullptr;
        }
    }
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    if (PKCS12_parse(p12.get(), pass, &key, &certificate, &others) != 1)
        return fail("Failed to read PKCS#12: " + openssl_error("cannot open its contents"));
    contents.has_private_key = key != nullptr;
    EVP_PKEY_free(key);
    const X509Ptr owned(certificate);
    const X509StackPtr owned_others(others);
    auto add = [&](X509* x) {
        unsigned char* der = nullptr;
        const int length = i2d_X509(x, &der);
        if (length <= 0) return;
        contents.certificates.emplace_back(der, der + length);
        OPENSSL_free(der);
    };
    if (certificate) add(certificate);
    for (int i = 0; others && i < sk_X509_num(others); ++i) add(sk_X509_value(others, i));
    return contents;
}

}  // namespace tessara
