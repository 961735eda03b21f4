/*
 * Reads the files that travel with certificates: PKCS#10 requests, key files checked against a
 * certificate or request, and PKCS#12 files. Requests are parsed as DER first, then as PEM, and
 * described field by field for format_request. key_matches takes the public key out of the
 * certificate or request file and compares it with the key read from PEM. read_pkcs12 first reads
 * what needs no password: the MAC and encryption iteration counts and any weak cipher names. It
 * refuses counts above kMaxPkcs12Iterations, then opens the file, with a LegacyScope active only
 * when weak ciphers were seen.
 */
#include "crypto/cert_files.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <chrono>
#include <optional>

#include "crypto/certs.h"
#include "crypto/key_codec.h"
#include "crypto/x509_text.h"

namespace tessara {

namespace {

using RequestPtr = std::unique_ptr<X509_REQ, OsslFree<X509_REQ_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, OsslFree<PKCS12_free>>;

// Deleters for OpenSSL stacks that own their elements: pop_free frees each element and then the
// stack, so a unique_ptr holding one releases the whole decoded list.
struct ExtensionsFree {
    void operator()(STACK_OF(X509_EXTENSION) * stack) const { sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free); }
};
struct Pkcs7StackFree {
    void operator()(STACK_OF(PKCS7) * stack) const { sk_PKCS7_pop_free(stack, PKCS7_free); }
};
struct BagsFree {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * stack) const { sk_PKCS12_SAFEBAG_pop_free(stack, PKCS12_SAFEBAG_free); }
};

// A read-only memory BIO over the caller's bytes, so the bytes must outlive it. The size is
// clamped to INT32_MAX because the BIO takes an int length; a larger input is read only up to that
// bound.
BioPtr memory_bio(std::span<const std::uint8_t> bytes) {
    return BioPtr(BIO_new_mem_buf(bytes.data(), int(std::min<std::size_t>(bytes.size(), INT32_MAX))));
}

// Key files handed to us are never decrypted: no passphrase is asked for.
int no_passphrase(char*, int, int, void*) { return -1; }

// The whole input is tried as DER first. Only if that fails is it read as PEM, which takes the
// first request block anywhere in the text.
RequestPtr request_from(std::span<const std::uint8_t> bytes) {
    const unsigned char* p = bytes.data();
    RequestPtr request(d2i_X509_REQ(nullptr, &p, long(std::min<std::size_t>(bytes.size(), INT32_MAX))));
    if (request) return request;
    // The failed DER attempt leaves errors queued; clearing them keeps them out of the message
    // built if PEM also fails.
    ERR_clear_error();
    // PEM_read_bio_X509_REQ passes over every block of another kind.
    BioPtr bio = memory_bio(bytes);
    if (bio) request.reset(PEM_read_bio_X509_REQ(bio.get(), nullptr, no_passphrase, nullptr));
    return request;
}

}  // namespace

// Only a request that cannot be parsed is an error. A field that cannot be read becomes "?" or
// empty and does not fail the whole parse.
Result<RequestInfo> parse_request(std::span<const std::uint8_t> bytes) {
    ErrorQueueGuard guard;
    RequestPtr request = request_from(bytes);
    if (!request) return fail("Failed to parse request: " + openssl_error("not a PKCS#10 certificate request"));
    RequestInfo info;
    info.subject = name_text(X509_REQ_get_subject_name(request.get()));
    // The key stays owned by the request (get0), so it is used here and in the verify below
    // without being freed.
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
    // A request is signed with its own key, so verifying against the embedded key tests the
    // self-signature. A missing key, or any result other than 1, counts as not holding.
    info.signature_holds = key != nullptr && X509_REQ_verify(request.get(), key) == 1;
    // A failed verify leaves errors queued that would leak into later messages; its outcome is
    // already kept in signature_holds.
    ERR_clear_error();
    // X509_REQ_get_extensions returns a new stack, or null when there is none, which
    // ExtensionsFree releases; the loop condition covers the null case.
    std::unique_ptr<STACK_OF(X509_EXTENSION), ExtensionsFree> extensions(X509_REQ_get_extensions(request.get()));
    for (int i = 0; extensions && i < sk_X509_EXTENSION_num(extensions.get()); ++i) {
        X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions.get(), i);
        const ASN1_OBJECT* id = X509_EXTENSION_get_object(extension);
        // Subject alternative names get their own fields: each name goes to sans and the printed
        // form to alt_names. If the extension does not decode, it falls through and is listed with
        // the other extensions.
        if (OBJ_obj2nid(id) == NID_subject_alt_name) {
            if (auto* names = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(extension))) {
                for (int n = 0; n < sk_GENERAL_NAME_num(names); ++n)
                    info.sans.push_back(general_name_text(sk_GENERAL_NAME_value(names, n)));
                GENERAL_NAMES_free(names);
                info.alt_names = extension_text(extension);
                continue;
            }
        }
        // Every other extension becomes "long name (critical): printed value", for example "X509v3
        // Key Usage (critical): Digital Signature". An identifier with no registered name is shown
        // dotted.
        const int nid = OBJ_obj2nid(id);
        const char* name = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
        info.extensions.push_back((name ? std::string(name) : oid_text(id)) +
                                  (X509_EXTENSION_get_critical(extension) ? " (critical)" : "") + ": " +
                                  extension_text(extension));
    }
    return info;
}

// Lines come in a fixed order. SANs and Alt Names appear only when present, there is one Extension
// line for each extension, and the signature verdict is always last.
std::string format_request(const RequestInfo& info) {
    std::string out;
    out += field_line("Subject", info.subject);
    out += field_line("Key", info.key_text);
    out += field_line("Key Algo", info.key_algo);
    out += field_line("Signature", info.signature);
    if (!info.sans.empty()) out += field_line("SANs", sans_text(info.sans));
    if (!info.alt_names.empty()) out += field_line("Alt Names", info.alt_names);
    for (const std::string& extension : info.extensions) out += field_line("Extension", extension);
    out += info.signature_holds ? "✅ The request's self-signature holds\n"
                                : "❌ The request's self-signature does not hold\n";
    return out;
}

namespace {

// Returns an owned public key, trying a certificate (the first one) before a request. A
// certificate that parses but whose key cannot be read fails at once, without the file being tried
// as a request.
Result<PkeyPtr> public_side_of(std::span<const std::uint8_t> bytes) {
    if (auto file = read_certificates(bytes)) {
        // read_certificates succeeds only with at least one certificate, so front() always has an
        // element here.
        X509Ptr certificate = x509_from_der(file.value().certificates.front());
        if (certificate) {
            // X509_get_pubkey, unlike get0, hands back a reference of its own, which PkeyPtr then
            // owns.
            if (EVP_PKEY* key = X509_get_pubkey(certificate.get())) return PkeyPtr(key);
            return fail("Failed to parse certificate: " + openssl_error("its key cannot be read"));
        }
    }
    // Clears what the certificate attempt left queued, so the request attempt starts clean.
    ERR_clear_error();
    if (RequestPtr request = request_from(bytes)) {
        if (EVP_PKEY* key = X509_REQ_get_pubkey(request.get())) return PkeyPtr(key);
    }
    ERR_clear_error();
    return fail("Failed to parse certificate: the file holds neither a certificate nor a certificate request");
}

// A private key is sought first, then a public key. At each stage the Ed25519 and RSA readers run
// before OpenSSL's generic PEM reader, and the first key found is returned owned.
Result<PkeyPtr> key_of(std::string_view pem) {
    // The text ENCRYPTED anywhere in the file refuses it before any reader runs.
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
    // A fresh BIO over the same bytes is needed because the private-key read has already moved the
    // first one past the text it consumed.
    bio = memory_bio(bytes);
    if (bio) {
        if (EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, no_passphrase, nullptr)) return PkeyPtr(key);
    }
    ERR_clear_error();
    return fail("Read key: no PEM private or public key in the file");
}

}  // namespace

// Both sides are read before comparing, and either failure is returned as it is. EVP_PKEY_eq gives
// 1 only for equal public keys, so any other result, including a type mismatch, answers false.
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

// Records the long name of a weak algorithm once, however many parts use it. A null or non-weak
// algorithm is ignored.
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

// The iteration count of a password-based encryption (PKCS#12's own PBE or
// PBES2 with PBKDF2); 0 when it has none we read.
std::int64_t iterations_of(const X509_ALGOR* algorithm) {
    if (algorithm == nullptr) return 0;
    const ASN1_OBJECT* object = nullptr;
    int type = 0;
    const void* value = nullptr;
    X509_ALGOR_get0(&object, &type, &value, algorithm);
    if (type != V_ASN1_SEQUENCE || value == nullptr) return 0;
    const auto* parameters = static_cast<const ASN1_STRING*>(value);
    std::int64_t iterations = 0;
    // For PBES2 the count sits two levels deep: the PBE2PARAM, then its PBKDF2 parameters. Any
    // other algorithm is unpacked as a plain PBEPARAM, and parameters that fail to unpack leave 0.
    if (OBJ_obj2nid(object) == NID_pbes2) {
        auto* pbes2 = static_cast<PBE2PARAM*>(ASN1_item_unpack(parameters, ASN1_ITEM_rptr(PBE2PARAM)));
        if (pbes2 && pbes2->keyfunc && OBJ_obj2nid(pbes2->keyfunc->algorithm) == NID_id_pbkdf2) {
            auto* kdf = static_cast<PBKDF2PARAM*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbes2->keyfunc->parameter));
            if (kdf) iterations = ASN1_INTEGER_get(kdf->iter);
            PBKDF2PARAM_free(kdf);
        }
        PBE2PARAM_free(pbes2);
    } else if (auto* pbe = static_cast<PBEPARAM*>(ASN1_item_unpack(parameters, ASN1_ITEM_rptr(PBEPARAM)))) {
        iterations = ASN1_INTEGER_get(pbe->iter);
        PBEPARAM_free(pbe);
    }
    // Failed unpacks leave errors queued; a result of 0 is the answer, not an error.
    ERR_clear_error();
    // A count that does not fit a long reads as -1: as costly as any.
    return iterations < 0 ? INT64_MAX : iterations;
}

// What can be read of a file without its password: the algorithms its
// parts are sealed with and the largest iteration count they ask for.
struct Sealing {
    std::vector<std::string> weak;
    std::int64_t iterations = 0;
};

// Walks the authenticated safe without a password. An encrypted part shows only its own algorithm,
// while a plain data part is unpacked to reach each shrouded key bag's algorithm. Every algorithm
// seen feeds both the weak list and the running maximum count.
Sealing sealing_of(PKCS12* p12) {
    Sealing sealing;
    auto note = [&](const X509_ALGOR* algorithm) {
        note_weak(algorithm, sealing.weak);
        sealing.iterations = std::max(sealing.iterations, iterations_of(algorithm));
    };
    std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackFree> safes(PKCS12_unpack_authsafes(p12));
    for (int i = 0; safes && i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        if (PKCS7_type_is_encrypted(safe) && safe->d.encrypted && safe->d.encrypted->enc_data) {
            note(safe->d.encrypted->enc_data->algorithm);
        } else if (PKCS7_type_is_data(safe)) {
            std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagsFree> bags(PKCS12_unpack_p7data(safe));
            for (int b = 0; bags && b < sk_PKCS12_SAFEBAG_num(bags.get()); ++b) {
                const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), b);
                if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
                const X509_ALGOR* algorithm = nullptr;
                X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
                note(algorithm);
            }
        }
    }
    ERR_clear_error();
    return sealing;
}

std::int64_t mac_iterations_of(const PKCS12* p12) {
    const ASN1_INTEGER* count = nullptr;
    // Only the count is asked for; the MAC value, salt and digest are not needed for the bound.
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &count, p12);
    // An absent count is 1 (RFC 7292).
    if (count == nullptr) return 1;
    const long iterations = ASN1_INTEGER_get(count);
    ERR_clear_error();
    return iterations < 0 ? INT64_MAX : iterations;
}

// How long this machine takes for that many iterations of the key
// derivation, judged from a short run of it.
double seconds_for(std::int64_t iterations) {
    // Times 20000 iterations and scales linearly. If they took 0.01 s, 2^31 - 1 iterations are
    // estimated at 0.01 / 20000 * 2147483647, about 1074 s. A failed derivation gives 0.
    constexpr int kSample = 20000;
    unsigned char key[20];
    const auto start = std::chrono::steady_clock::now();
    const unsigned char salt[8] = {};
    if (PKCS12_key_gen_utf8("x", 1, const_cast<unsigned char*>(salt), sizeof salt, PKCS12_MAC_ID, kSample,
                            sizeof key, key, EVP_sha1()) != 1) {
        ERR_clear_error();
        return 0;
    }
    const double sample = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return sample / kSample * double(iterations);
}

// Rounds down to whole units and changes unit at twice its size. 0.3 s reads "about 1 s", 1074 s
// reads "about 17 minutes", 7200 s reads "about 2 hours" and 172800 s reads "about 2 days".
std::string duration_words(double seconds) {
    const auto whole = [](double v) { return std::to_string(std::int64_t(v)); };
    if (seconds < 120) return "about " + whole(seconds < 1 ? 1 : seconds) + " s";
    if (seconds < 2 * 3600) return "about " + whole(seconds / 60) + " minutes";
    if (seconds < 2 * 86400) return "about " + whole(seconds / 3600) + " hours";
    return "about " + whole(seconds / 86400) + " days";
}

// The bound is inclusive: exactly kMaxPkcs12Iterations passes and one more is refused. The timing
// sample runs only on refusal, to say how long the count would take on this machine.
Status iterations_within_bound(std::string_view what, std::int64_t iterations) {
    if (iterations <= kMaxPkcs12Iterations) return ok_status();
    return fail("PKCS#12 refused: its " + std::string(what) + " asks for " + std::to_string(iterations) +
                " iterations of key derivation (" + duration_words(seconds_for(iterations)) +
                " here), more than the " + std::to_string(kMaxPkcs12Iterations) +
                " taken; openssl writes 2048");
}

// The legacy provider, for this thread and this one file only: a private
// library context that holds it beside the default provider is made the
// thread's default while the file is read, so no other work of the process
// ever reaches RC2 or single DES through it.
class LegacyScope {
public:
    // Loads both providers into the new context, then makes it the thread's default, keeping the
    // default it replaced in previous_.
    LegacyScope() : context_(OSSL_LIB_CTX_new()) {
        if (context_ == nullptr) return;
        legacy_ = OSSL_PROVIDER_load(context_, "legacy");
        default_ = OSSL_PROVIDER_load(context_, "default");
        ERR_clear_error();
        previous_ = OSSL_LIB_CTX_set0_default(context_);
    }
    ~LegacyScope() {
        if (context_ == nullptr) return;
        // The old default is restored before the providers are unloaded and the context freed, so
        // the thread is never left with a freed context as its default.
        OSSL_LIB_CTX_set0_default(previous_);
        if (legacy_) OSSL_PROVIDER_unload(legacy_);
        if (default_) OSSL_PROVIDER_unload(default_);
        OSSL_LIB_CTX_free(context_);
    }
    LegacyScope(const LegacyScope&) = delete;
    LegacyScope& operator=(const LegacyScope&) = delete;

private:
    // Null when the context could not be made; the constructor and destructor then do nothing.
    OSSL_LIB_CTX* context_ = nullptr;
    OSSL_LIB_CTX* previous_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
};

// Keys sealed inside an encrypted part ask for their own count, seen only
// once that part is open: checked before the reader derives their key.
Status nested_iterations_within_bound(PKCS12* p12, const char* pass, int length) {
    // Opens each encrypted part with the password to reach the shrouded key bags inside; its own
    // count was already bounded by sealing_of. A part that will not open gives no bags and is
    // passed over. Plain data parts were already checked in sealing_of.
    std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackFree> safes(PKCS12_unpack_authsafes(p12));
    for (int i = 0; safes && i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        if (!PKCS7_type_is_encrypted(safe)) continue;
        std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagsFree> bags(PKCS12_unpack_p7encdata(safe, pass, length));
        for (int b = 0; bags && b < sk_PKCS12_SAFEBAG_num(bags.get()); ++b) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), b);
            if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
            const X509_ALGOR* algorithm = nullptr;
            X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
            // The first key bag over the bound ends the search with its refusal.
            if (auto within = iterations_within_bound("key", iterations_of(algorithm)); !within)
                return within;
        }
    }
    ERR_clear_error();
    return ok_status();
}

// The file opened with the password as it was sealed: the password, or for
// an empty one, no password at all. Without a MAC the password is only
// tried on the contents.
Result<Pkcs12Contents> open_pkcs12(PKCS12* p12, const SecretString& password, bool has_mac) {
    const char* pass = password.c_str();
    if (has_mac) {
        // When the password fails the MAC, an empty one is tried once more as no password; if that
        // verifies, pass becomes null for the rest of the reading. A non-empty password that fails
        // is wrong at once.
        if (PKCS12_verify_mac(p12, pass, int(password.size())) != 1) {
            ERR_clear_error();
            if (!password.empty() || PKCS12_verify_mac(p12, nullptr, 0) != 1)
                return fail("Wrong PKCS#12 password");
            pass = nullptr;
        }
    } else if (PKCS12_set_mac(p12, pass, int(password.size()), nullptr, 0, 1, EVP_sha256()) != 1) {
        // OpenSSL's reader insists on a MAC: one made here with the same
        // password lets it open a file sealed without one (-nomac).
        return fail("Failed to read PKCS#12: " + openssl_error("cannot open its contents"));
    }
    // Runs after the MAC check, with the form of the password that verified, and before
    // PKCS12_parse derives any key.
    if (auto within = nested_iterations_within_bound(p12, pass, pass ? int(password.size()) : 0); !within)
        return within.failure();
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    // Without a MAC nothing has tested the password yet, so a parse failure is reported as a wrong
    // password. With a MAC the password is already known good, so the failure is about the
    // contents.
    if (PKCS12_parse(p12, pass, &key, &certificate, &others) != 1) {
        if (!has_mac) {
            ERR_clear_error();
            return fail(
                "Wrong PKCS#12 password: its contents do not open with it (the file carries no MAC "
                "that could tell)");
        }
        return fail("Failed to read PKCS#12: " + openssl_error("cannot open its contents"));
    }
    Pkcs12Contents contents;
    // Only whether a private key was present is kept; the key itself is freed at once.
    contents.has_private_key = key != nullptr;
    EVP_PKEY_free(key);
    // PKCS12_parse hands ownership of the certificate and the stack to the caller; these holders
    // free them when the function returns.
    const X509Ptr owned(certificate);
    const X509StackPtr owned_others(others);
    // Each certificate is stored as its DER encoding; one that fails to encode is left out.
    auto add = [&](X509* x) {
        unsigned char* der = nullptr;
        const int length = i2d_X509(x, &der);
        if (length <= 0) return;
        contents.certificates.emplace_back(der, der + length);
        OPENSSL_free(der);
    };
    // The certificate that goes with the key comes first, then the rest in the file's order.
    if (certificate) add(certificate);
    for (int i = 0; others && i < sk_X509_num(others); ++i) add(sk_X509_value(others, i));
    return contents;
}

}  // namespace

// The steps run in a fixed order: MAC count, encryption counts, legacy provider, then opening, so
// every count is bounded before any key derivation.
Result<Pkcs12Contents> read_pkcs12(std::span<const std::uint8_t> bytes, const SecretString& password) {
    ErrorQueueGuard guard;
    const unsigned char* p = bytes.data();
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, long(std::min<std::size_t>(bytes.size(), INT32_MAX))));
    if (!p12) return fail("Failed to read PKCS#12: " + openssl_error("not a PKCS#12 file"));
    // The counts are read before anything is derived: a crafted one
    // (2^31 - 1) would hold the reader for hours.
    const bool has_mac = PKCS12_mac_present(p12.get()) == 1;
    if (has_mac) {
        if (auto within = iterations_within_bound("MAC", mac_iterations_of(p12.get())); !within)
            return within.failure();
    }
    const Sealing sealing = sealing_of(p12.get());
    if (auto within = iterations_within_bound("encryption", sealing.iterations); !within)
        return within.failure();
    // The scope lives until the function returns, so it covers open_pkcs12 only. It is never made
    // when no weak cipher was seen.
    std::optional<LegacyScope> legacy;
    if (!sealing.weak.empty()) legacy.emplace();
    auto contents = open_pkcs12(p12.get(), password, has_mac);
    if (!contents) return contents;
    // The weak list and the MAC flag come from the inspection done before opening, and are set
    // only when opening succeeded.
    contents.value().weak_encryption = sealing.weak;
    contents.value().has_mac = has_mac;
    return contents;
}

}  // namespace tessara
