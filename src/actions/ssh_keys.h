// The SSH parts of the Keys page and `tess ssh keygen|inspect|convert|
// passphrase`: SSH keys made, read, converted and re-protected as ssh-keygen
// does (crypto/ssh_keys.h, crypto/ssh_files.h, crypto/ssh_fingerprint.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/action.h"
#include "crypto/ssh_keys.h"

namespace tessara {

// Key files and lists are read up to this size (a large authorized_keys
// file of many thousand keys fits); a report lists at most kMaxSshReportKeys keys.
inline constexpr std::size_t kMaxSshKeyFileBytes = 64u << 20;
inline constexpr std::size_t kMaxSshReportKeys = 10000;

// "ed25519", "ecdsa", "rsa", as the command line and the chips name them.
struct SshKeyChoice {
    SshKeyType type = SshKeyType::Ed25519;
    unsigned bits = 256;
};
// The type from its family and bits: ecdsa 256/384/521 (default 256), rsa
// 3072/4096 (default 3072; 2048 to 16384 taken, below 2048 refused),
// ed25519 (bits must be absent or 256). Fails with the reason.
Result<SshKeyChoice> ssh_key_choice(std::string_view family, std::optional<std::uint64_t> bits);

// "user@host" of the running program, as ssh-keygen's default comment.
std::string default_ssh_comment();

struct SshKeygenRequest {
    SshKeyChoice choice;
    std::string comment;
    std::string_view passphrase;  // empty: no passphrase
    std::uint32_t rounds = kDefaultSshKdfRounds;
};

struct SshGeneratedKey {
    SecretString private_text;  // the OpenSSH private key file
    std::string public_line;    // the .pub line with its line feed
    std::string fingerprint;    // "256 SHA256:... comment (ED25519)"
};

Result<SshGeneratedKey> generate_ssh_keypair(const SshKeygenRequest& request);
// The Keys page's text of a generated key: fingerprint, public line, private file.
SecretString ssh_keypair_text(const SshGeneratedKey& key);

// PATH (0600) and PATH.pub (0644), both or neither; a path that exists is
// refused unless replace is set, and a symbolic link is refused always (a
// key is never written where a link points). "Write 'PATH': <reason>".
Status save_ssh_keypair(const SshGeneratedKey& key, const std::string& private_path, bool replace);

// The report of any SSH-related key text: OpenSSH private (encrypted ones
// without their passphrase), PEM or PKCS#8 private and public keys, RFC 4716
// blocks and files of key lines (.pub, authorized_keys, known_hosts), one
// entry per key with its line number, and the lines that are not keys with
// their reason. Each key shows its type, size, comment and what
// `ssh-keygen -l -v` and `ssh-keygen -l -E md5 -v` print for it.
// `pub_comment` is the comment of a matching .pub file beside a private key,
// used where the private file's own is not readable (ssh-keygen does the same).
ActionResult inspect_ssh_text(std::string_view text, std::string_view pub_comment = {});
// The same for a file: "Read 'PATH': <reason>"; PATH.pub lends its comment to
// an encrypted private key.
ActionResult inspect_ssh_file(const std::string& path);

enum class SshConvertTarget : std::uint8_t { OpenSsh, Pkcs8, Pem, Rfc4716, Public };
std::optional<SshConvertTarget> ssh_convert_target_named(std::string_view name);

// A key text in another form: private keys keep their protection (the same
// passphrase, which reading a protected key needs); a public key asked for a
// private form is refused. "Key required", "The key is protected by a passphrase"...
ActionResult convert_ssh_key(std::string_view text, SshConvertTarget to, std::string_view passphrase);

// The key file under a new passphrase (empty: none), keeping its format
// (OpenSSH, PKCS#8 or traditional PEM) and comment.
Result<SecretString> change_ssh_passphrase(std::string_view text, std::string_view old_passphrase,
                                           std::string_view new_passphrase,
                                           std::uint32_t rounds = kDefaultSshKdfRounds);
// The same in place, staged and 0600: "Passphrase added", "changed" or "removed".
ActionResult change_ssh_passphrase_file(const std::string& path, std::string_view old_passphrase,
                                        std::string_view new_passphrase);

// A private key from any text holding one (OpenSSH or PEM/PKCS#8), for
// signing and converting. "The key is protected by a passphrase" (kind
// MissingInput) when one is needed and empty.
Result<SshPrivateKey> read_ssh_private_text(std::string_view text, std::string_view passphrase);
// A public key from any key text: a key line, an RFC 4716 block, a PEM
// public key, or the public part of a private key (never decrypted).
Result<SshPublicKey> read_ssh_public_text(std::string_view text);
// Whether a private key text needs a passphrase to be read.
bool ssh_private_text_encrypted(std::string_view text);

// A key file read whole through the file layer: "Read 'PATH': <reason>".
Result<SecretString> read_ssh_key_file(const std::string& path);

}  // namespace tessara
