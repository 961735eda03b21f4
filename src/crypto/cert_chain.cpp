/*
 * Builds certificate paths with OpenSSL's X509 store and verifier and explains the outcome in
 * plain words. verify_chain puts the DER roots into a store and the remaining certificates on a
 * stack of intermediates, and sets the validation time. With a host, it also sets the TLS-server
 * purpose and the host or IP check, then runs X509_verify_cert. failure_text turns the verifier's
 * error and depth into a reason. choose_leaf picks which certificate of a file goes first, using
 * only issuer links and the CA flag.
 */
#include "crypto/cert_chain.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "base/text.h"
#include "crypto/x509_text.h"

namespace tessara {

namespace {

using StorePtr = std::unique_ptr<X509_STORE, OsslFree<X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, OsslFree<X509_STORE_CTX_free>>;


std::string subject_of(const X509* certificate) { return short_name(X509_get_subject_name(certificate)); }

// Error and depth are read from the verifier after a failed run. When it names no current
// certificate, the one at that depth in the built chain is used, and "?" appears when neither
// exists.
std::string failure_text(X509_STORE_CTX* ctx, std::string_view host) {
    const int error = X509_STORE_CTX_get_error(ctx);
    const int depth = X509_STORE_CTX_get_error_depth(ctx);
    X509* certificate = X509_STORE_CTX_get_current_cert(ctx);
    if (certificate == nullptr) {
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
        if (chain && depth >= 0 && depth < sk_X509_num(chain)) certificate = sk_X509_value(chain, depth);
    }
    const std::string name = certificate ? subject_of(certificate) : "?";
    // Depth counts from 0 at the leaf, so depth 1 is written as certificate 2.
    const std::string which = "certificate " + std::to_string(depth + 1) + " (" + name + "): ";
    // The verifier names the certificate of each of these; without it, its date is not known.
    auto date = [&](const ASN1_TIME* (*field)(const X509*)) {
        return certificate ? time_text(field(certificate)) : std::string("unknown");
    };
    switch (error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return which + "expired on " + date(X509_get0_notAfter);
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return which + "not valid until " + date(X509_get0_notBefore);
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            // These errors mean an issuer was not found, so only the certificate lacking one is
            // named, without its place.
            return "no trusted root for '" + name + "'";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return which + "self-signed and not a trusted root";
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
            return which + "its signature does not verify with its issuer's key";
        case X509_V_ERR_INVALID_CA:
            return which + "not a CA certificate, so it cannot issue certificates";
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
            return which + "its path length limit is exceeded";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            // The host is passed through visible_controls before it is quoted in the reason.
            return "host name '" + visible_controls(host) + "' not in the certificate";
        case X509_V_ERR_INVALID_PURPOSE:
            return which + "not meant for TLS servers";
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
            return which + "not trusted for TLS servers";
        default:
            return which + X509_verify_cert_error_string(error);
    }
}

}  // namespace

LeafChoice choose_leaf(const DerList& certificates) {
    ErrorQueueGuard guard;
    std::vector<X509Ptr> parsed;
    // Unparsable entries stay as null so that indexes still match the file. They are never chosen
    // and issue nothing.
    for (const auto& der : certificates) parsed.push_back(x509_from_der(der));
    auto issues_another = [&](std::size_t i) {
        for (std::size_t j = 0; j < parsed.size(); ++j) {
            // X509_check_issued(i, j) succeeds when i is the issuer of j. A certificate is never
            // compared with itself, so a self-signed root does not count as issuing another.
            if (j != i && parsed[i] && parsed[j] &&
                X509_check_issued(parsed[i].get(), parsed[j].get()) == X509_V_OK)
                return true;
        }
        return false;
    };
    std::vector<std::size_t> end_entities, lowest;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        if (!parsed[i] || issues_another(i)) continue;
        lowest.push_back(i);
        if (X509_check_ca(parsed[i].get()) == 0) end_entities.push_back(i);
    }
    // The issuer and CA checks can leave entries on OpenSSL's error queue. They are cleared so no
    // later error text picks them up.
    ERR_clear_error();
    // With fewer than two certificates there is no choice: the result is index 0 with no reason.
    if (parsed.size() < 2) return {};
    auto place = [](std::size_t i) { return "certificate " + std::to_string(i + 1); };
    // For a root, an intermediate and a leaf in that order, only index 2 issued nothing and is no
    // CA. So 2 is returned, named as certificate 3.
    if (end_entities.size() == 1) {
        const std::size_t at = end_entities.front();
        if (at == 0) return {};
        return {at, "the leaf is " + place(at) +
                        ", the file's end-entity certificate (it is no CA and issued "
                        "none of the others)"};
    }
    if (end_entities.empty() && lowest.size() == 1) {
        const std::size_t at = lowest.front();
        if (at == 0) return {};
        return {at, "the leaf is " + place(at) +
                        ": the file holds no end-entity certificate, and it is the one "
                        "that issued none of the others"};
    }
    // Several end-entity certificates, or none with zero or several lowest ones, fall back to the
    // first certificate.
    if (end_entities.size() > 1) {
        return {0, "the leaf is taken to be certificate 1: the file holds " +
                       std::to_string(end_entities.size()) + " end-entity certificates"};
    }
    return {0,
            "the leaf is taken to be certificate 1: which certificate is the file's end-entity one cannot be "
            "told"};
}

Result<ChainVerdict> verify_chain(const DerList& certificates, const DerList& roots, std::string_view host,
                                  std::int64_t now) {
    ErrorQueueGuard guard;
    if (certificates.empty()) return fail("No certificate to verify");
    StorePtr store(X509_STORE_new());
    X509StackPtr untrusted(sk_X509_new_null());
    if (!store || !untrusted) return fail("Chain check failed: " + openssl_error("out of memory"));
    for (const auto& der : roots) {
        X509Ptr root = x509_from_der(der);
        // A roots file may hold what is no certificate (a bundle's comments
        // are outside the blocks; anything else is passed over).
        if (root && X509_STORE_add_cert(store.get(), root.get()) != 1) ERR_clear_error();
    }
    X509Ptr leaf = x509_from_der(certificates.front());
    if (!leaf) return fail("Failed to parse certificate: " + openssl_error("not an X.509 certificate"));
    for (std::size_t i = 1; i < certificates.size(); ++i) {
        X509Ptr other = x509_from_der(certificates[i]);
        if (!other) continue;
        // After a successful push the stack holds the certificate, so release keeps other from
        // freeing it.
        if (!sk_X509_push(untrusted.get(), other.get())) return fail("Chain check failed: out of memory");
        other.release();
    }
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return fail("Chain check failed: " + openssl_error("cannot set up the verifier"));
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_time(param, time_t(now));
    if (!host.empty()) {
        if (X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER) != 1)
            return fail("Chain check failed: " + openssl_error("cannot ask for the TLS-server purpose"));
        // An address is looked for among the certificate's IP names, as openssl's -verify_ip does.
        const std::string name(host);
        // a2i_IPADDRESS is used only to tell an IPv4 or IPv6 literal from a name. Its result is
        // freed at once and its error cleared.
        ASN1_OCTET_STRING* address = a2i_IPADDRESS(name.c_str());
        ERR_clear_error();
        const bool is_address = address != nullptr;
        ASN1_OCTET_STRING_free(address);
        const int set = is_address ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                                   : X509_VERIFY_PARAM_set1_host(param, host.data(), host.size());
        if (set != 1) return fail("Chain check failed: cannot use the host name '" + name + "'");
    }
    ChainVerdict verdict;
    // reason, error and depth are set only on failure. The path is recorded either way, as far as
    // the verifier got.
    verdict.verified = X509_verify_cert(ctx.get()) == 1;
    if (!verdict.verified) {
        verdict.reason = failure_text(ctx.get(), host);
        verdict.error = X509_STORE_CTX_get_error(ctx.get());
        verdict.depth = X509_STORE_CTX_get_error_depth(ctx.get());
    }
    if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get())) {
        for (int i = 0; i < sk_X509_num(chain); ++i) verdict.path.push_back(subject_of(sk_X509_value(chain, i)));
    }
    return verdict;
}

}  // namespace tessara
