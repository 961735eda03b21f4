// SSH keys as OpenSSH writes them: the public key blob (RFC 4253 section
// 6.6, RFC 5656 for ECDSA, RFC 8709 for Ed25519), the one-line public key of
// `.pub` files and authorized_keys, and the "openssh-key-v1" private key file
// (OpenSSH's PROTOCOL.key), plain or protected by a passphrase through
// bcrypt-pbkdf and a cipher. Keys come out as OpenSSL keys, Ed25519 also as
// its raw 32-byte seed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secure.h"
#include "crypto/ossl.h"

namespace tessara {

enum class SshKeyType : std::uint8_t { Ed25519, EcdsaP256, EcdsaP384, EcdsaP521, Rsa };

// "ssh-ed25519", "ecdsa-sha2-nistp256", ..., "ssh-rsa": the name in blobs and lines.
const char* ssh_key_type_name(SshKeyType type);
// "ED25519", "ECDSA", "RSA": as ssh-keygen labels keys in its listings.
const char* ssh_key_type_label(SshKeyType type);
std::optional<SshKeyType> ssh_key_type_named(std::string_view name);

// RSA moduli read: ssh-keygen's own bounds.
inline constexpr unsigned kMinSshRsaBits = 1024;
inline constexpr unsigned kMaxSshRsaBits = 16384;

struct SshPublicKey {
    SshKeyType type = SshKeyType::Ed25519;
    std::vector<std::uint8_t> blob;  // the key in wire format, what fingerprints hash
    PkeyPtr pkey;                    // the same key for OpenSSL
    unsigned bits = 0;               // 256 for Ed25519, the curve's or the modulus' size
};

// The 32 bytes of an Ed25519 public key (the end of its blob); empty for other types.
std::span<const std::uint8_t> ssh_ed25519_public_bytes(const SshPublicKey& key);

// Reads a blob: the type's name and its values, nothing after them. Texts
// say what is wrong ("unknown key type 'x'", "RSA key of 512 bits is below
// the minimum of 1024").
Result<SshPublicKey> ssh_public_from_blob(std::span<const std::uint8_t> blob);
// The blob of an OpenSSL key (Ed25519, ECDSA on P-256/384/521, RSA).
Result<SshPublicKey> ssh_public_from_pkey(EVP_PKEY* key);

struct SshPublicLine {
    SshPublicKey key;
    std::string comment;  // the rest of the line after the Base64, trimmed; may be empty
};

// "TYPE BASE64 [COMMENT]", as in a .pub file (no authorized_keys options;
// leading and trailing whitespace and a line end are ignored). The type word
// must match the blob's.
Result<SshPublicLine> parse_ssh_public_line(std::string_view line);
// "TYPE BASE64" and " COMMENT" when there is one; no line end.
std::string format_ssh_public_line(const SshPublicKey& key, std::string_view comment);

struct SshPrivateKey {
    SshPublicKey pub;
    PkeyPtr pkey;              // the private key for OpenSSL
    SecretBytes ed25519_seed;  // the 32-byte seed of an Ed25519 key; empty for other types
    std::string comment;
};

// What an OpenSSH private key file shows without its passphrase.
struct OpenSshPrivateInfo {
    SshPublicKey pub;
    std::string cipher;  // "none", "aes256-ctr", ...
    std::string kdf;     // "none" or "bcrypt"
    std::uint32_t rounds = 0;
    bool encrypted() const { return cipher != "none"; }
};

// True when the text holds a "-----BEGIN OPENSSH PRIVATE KEY-----" block.
bool is_openssh_private(std::string_view text);
// The public part and how the file is protected, without decrypting.
Result<OpenSshPrivateInfo> inspect_openssh_private(std::string_view text);
// The key, decrypted with the passphrase when the file has one (ignored when
// it has none). An encrypted file with an empty passphrase fails with kind
// MissingInput ("The key is protected by a passphrase"); a wrong passphrase
// with kind Refused ("Wrong passphrase, or the key file is damaged"); any
// other fault of the file with kind Failed and the reason. Rounds above
// kMaxBcryptPbkdfRounds are refused before any work.
Result<SshPrivateKey> read_openssh_private(std::string_view text, std::string_view passphrase);

// The ciphers read: none, aes128/192/256-ctr, aes128/192/256-cbc,
// aes128/256-gcm@openssh.com, chacha20-poly1305@openssh.com and 3des-cbc;
// written: the same.
bool ssh_cipher_supported(std::string_view name);
inline constexpr char kDefaultSshCipher[] = "aes256-ctr";
inline constexpr std::uint32_t kDefaultSshKdfRounds = 16;

// The "openssh-key-v1" file ssh-keygen writes: 70-character lines, a 16-byte
// salt, one key. An empty passphrase writes it unprotected.
Result<SecretString> write_openssh_private(const SshPrivateKey& key, std::string_view passphrase,
                                           std::uint32_t rounds = kDefaultSshKdfRounds,
                                           std::string_view cipher = kDefaultSshCipher);

// An SSH key from an OpenSSL private key (PKCS#8 and PEM files read by OpenSSL).
Result<SshPrivateKey> ssh_private_from_pkey(PkeyPtr key, std::string_view comment);

// A fresh key of the type; bits is the RSA modulus size (2048 to 16384,
// below 2048 refused) and is ignored for the other types.
Result<SshPrivateKey> generate_ssh_key(SshKeyType type, unsigned bits, std::string_view comment);

}  // namespace tessara
