// The text files SSH keys live in besides their own: lines of .pub,
// authorized_keys (with options) and known_hosts (with host names, maybe
// hashed) files; RFC 4716 public key blocks; allowed_signers files
// (ssh-keygen(1), ALLOWED SIGNERS) and the pattern lists and times they
// hold; and PEM or PKCS#8 key files, read and written through OpenSSL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secure.h"
#include "crypto/ssh_keys.h"

namespace tessara {

struct SshKeyLine {
    SshPublicKey key;
    std::string marker;   // "@cert-authority" or "@revoked" (known_hosts), else empty
    std::string prefix;   // the options (authorized_keys) or host names (known_hosts) before the key
    bool prefix_is_options = false;  // the prefix reads as authorized_keys options
    bool hashed_hosts = false;       // host names hashed ("|1|salt|hash")
    std::string comment;  // after the key, as ssh-keygen keeps it (only the line end removed)
};

// One line holding a key, bare or after options, host names or a marker.
// Blank lines and "#" comments fail with kind MissingInput; others with why
// they are no key.
Result<SshKeyLine> parse_ssh_key_line(std::string_view line);

// What `ssh-keygen -l` shows beside the fingerprint: the comment, or else
// the options or host names.
std::string_view ssh_key_line_label(const SshKeyLine& line);

// An RFC 4716 block ("---- BEGIN SSH2 PUBLIC KEY ----"): the key and its
// Comment header (unquoted; empty when none).
struct Rfc4716Key {
    SshPublicKey key;
    std::string comment;
};
bool is_rfc4716(std::string_view text);
Result<Rfc4716Key> parse_rfc4716(std::string_view text);
// The block with a quoted Comment header when the comment is not empty,
// Base64 in lines of 70, LF line ends.
std::string write_rfc4716(const SshPublicKey& key, std::string_view comment);

// OpenSSH's pattern lists: comma-separated patterns with "*" and "?",
// each maybe negated by "!". True when one pattern matches and no negated one does.
bool ssh_match_pattern_list(std::string_view text, std::string_view patterns);

// YYYYMMDD, YYYYMMDDHHMM or YYYYMMDDHHMMSS, in UTC when followed by "Z",
// else local time; seconds since the epoch.
std::optional<std::int64_t> parse_ssh_time(std::string_view text);
// "2020-01-01T00:00:00", local time, as ssh-keygen prints times.
std::string format_ssh_time(std::int64_t seconds);

struct AllowedSigner {
    std::size_t line = 0;
    std::string principals;  // as written: a pattern list
    std::optional<std::string> namespaces;
    std::optional<std::int64_t> valid_after;
    std::optional<std::int64_t> valid_before;
    bool cert_authority = false;
    SshPublicKey key;
};

struct AllowedSigners {
    std::vector<AllowedSigner> signers;
    // "line 3: unknown option 'x'": lines that were left out, and why.
    std::vector<std::string> problems;
};

AllowedSigners parse_allowed_signers(std::string_view text);

// PEM and PKCS#8 files, as OpenSSL and `ssh-keygen -m PEM|PKCS8` write
// them: private keys ("PRIVATE KEY", "ENCRYPTED PRIVATE KEY", "RSA PRIVATE
// KEY", "EC PRIVATE KEY", with or without a passphrase) and public ones
// ("PUBLIC KEY", "RSA PUBLIC KEY").
bool is_pem_private(std::string_view text);
bool is_pem_private_encrypted(std::string_view text);
bool is_pem_public(std::string_view text);
// An encrypted file with an empty passphrase fails with kind MissingInput;
// a wrong passphrase with kind Refused.
Result<PkeyPtr> read_pem_private(std::string_view text, std::string_view passphrase);
Result<PkeyPtr> read_pem_public(std::string_view text);
// PKCS#8 ("PRIVATE KEY", or "ENCRYPTED PRIVATE KEY" with AES-256-CBC and
// PBKDF2 when there is a passphrase).
Result<SecretString> write_pkcs8_private(EVP_PKEY* key, std::string_view passphrase);
// The traditional form ssh-keygen -m PEM writes ("RSA PRIVATE KEY", "EC
// PRIVATE KEY", AES-128-CBC with a passphrase); Ed25519 has none and is
// written as PKCS#8.
Result<SecretString> write_traditional_private(EVP_PKEY* key, std::string_view passphrase);
// "PUBLIC KEY" (SubjectPublicKeyInfo), or "RSA PUBLIC KEY" (PKCS#1) when
// pkcs1 and the key is RSA.
Result<std::string> write_pem_public(EVP_PKEY* key, bool pkcs1);

}  // namespace tessara
