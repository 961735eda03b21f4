// SSH signatures (OpenSSH's PROTOCOL.sshsig): the armored
// "-----BEGIN SSH SIGNATURE-----" block `ssh-keygen -Y sign` writes, over the
// SHA-512 (or SHA-256) digest of a message and a namespace ("file", "git").
// The message is digested by the caller, chunk by chunk, so a file of any
// size is signed without holding it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/digests.h"
#include "crypto/ssh_keys.h"

namespace tessara {

enum class SshSigHash : std::uint8_t { Sha512, Sha256 };

// "sha512" / "sha256", as in the signature; the digest that computes it.
const char* sshsig_hash_name(SshSigHash hash);
DigestAlgo sshsig_digest(SshSigHash hash);
std::optional<SshSigHash> sshsig_hash_named(std::string_view name);

struct SshSignature {
    SshPublicKey key;            // the signer's public key, carried in the signature
    std::string ns;              // namespace
    SshSigHash hash = SshSigHash::Sha512;
    std::string algorithm;       // "ssh-ed25519", "rsa-sha2-512", "ecdsa-sha2-nistp256"...
    std::vector<std::uint8_t> signature;  // the raw signature value inside the signature blob
};

// The armored block (text around it is ignored). Fails with the reason:
// "not an SSH signature", "unsupported signature version 2", ...
Result<SshSignature> parse_sshsig(std::string_view armored);

// The armored block (70-character lines, LF line ends) signing the digest
// of a message under the namespace. RSA keys sign with rsa-sha2-512, ECDSA
// keys with their curve's hash, as ssh-keygen does.
Result<std::string> sshsig_sign(const SshPrivateKey& key, std::string_view ns, SshSigHash hash,
                                std::span<const std::uint8_t> message_digest);

// Whether the signature is the key's over this digest and namespace: OK, or
// kind Refused with "namespace does not match" / "incorrect signature" /
// "signature algorithm X does not fit a Y key".
Status sshsig_verify(const SshSignature& signature, std::string_view ns,
                     std::span<const std::uint8_t> message_digest);

}  // namespace tessara
