// The pieces of certificate reports that requests, chains and PKCS#12 files
// share: names, dates, alternative names and keys as the reports write them.
#pragma once

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/ossl.h"

namespace tessara {

using X509Ptr = std::unique_ptr<X509, OsslFree<X509_free>>;
using BioPtr = std::unique_ptr<BIO, OsslFree<BIO_free>>;
struct X509StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

// Relative distinguished names in certificate order joined by ", ", the
// attributes of one joined by " + ", written type=value without quoting.
std::string name_text(const X509_NAME* name);
// The last commonName of a name, or the whole name when it has none.
std::string short_name(const X509_NAME* name);
// RFC 2822 in UTC, or "unknown".
std::string time_text(const ASN1_TIME* time);
// "DNSName(a.example)", "IPAddress(c0:00:02:01)", ...
std::string general_name_text(const GENERAL_NAME* name);
// "RSA 2048 bits", "EC P-256", "Ed25519"; "unreadable key" for none.
std::string key_in_words(const EVP_PKEY* key);
// The registry's name of an algorithm and its dotted identifier:
// "sha256WithRSAEncryption (1.2.840.113549.1.1.11)".
std::string algorithm_text(const ASN1_OBJECT* object);
std::string oid_text(const ASN1_OBJECT* object);
// The alternative names joined by ", ", as the reports' SANs line holds them.
std::string sans_text(const std::vector<std::string>& sans);
// An extension's value as openssl prints it, its lines joined by "; " and
// its controls made visible: the alternative names read "DNS:a.example, IP
// Address:192.0.2.7". "<unparsed N bytes>" for one openssl cannot print.
std::string extension_text(X509_EXTENSION* extension);
// One line of a report: the label and its colon in a column of eleven, a
// space, the value: "Not Before: ...", "Subject:    ...".
std::string field_line(std::string_view label, std::string_view value);

X509Ptr x509_from_der(std::span<const std::uint8_t> der);

}  // namespace tessara
