// The Sign page's "SSH" chip and `tess ssh sign|verify|find-principals`:
// SSH signatures (crypto/sshsig.h) over texts, files and streams, checked
// against an allowed_signers file or a single public key, as
// `ssh-keygen -Y sign|verify|check-novalidate|find-principals` do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/action.h"
#include "crypto/sshsig.h"

namespace tessara {

inline constexpr char kDefaultSshNamespace[] = "file";

// What is signed or checked: a text, a file (read in chunks, any size) or
// an open stream such as standard input. Exactly one is set.
struct SshMessage {
    std::optional<std::string_view> text;
    std::string path;
    int fd = -1;
};

// The message's digest for the signature's hash: "Failed to read 'PATH': ...".
Result<std::vector<std::uint8_t>> ssh_message_digest(const SshMessage& message, SshSigHash hash,
                                                     const Progress& progress = {});

// "Key file required", "Namespace required", "The key is protected by a
// passphrase"; then the armored signature.
ActionResult ssh_sign(const std::string& key_path, std::string_view passphrase, std::string_view ns, SshSigHash hash,
                      const SshMessage& message, const Progress& progress = {});

// The check against allowed_signers and a principal: "✅ Good "NS" signature
// for PRINCIPAL with TYPE key SHA256:..." (Positive), or "❌ ..." with the
// reason (Negative): namespace, bad signature, key not allowed, namespaces=,
// valid-after/valid-before. `now` stands for the clock in tests.
ActionResult ssh_verify_allowed(const std::string& allowed_signers_path, std::string_view principal,
                                std::string_view ns, std::string_view signature_text, const SshMessage& message,
                                std::optional<std::int64_t> now = std::nullopt, const Progress& progress = {});

// The check against the key in a public key file (any form read_ssh_public_text
// reads): "✅ Good "NS" signature with TYPE key SHA256:..." or "❌ ...". With
// an empty key path, only the signature itself is checked, as
// `ssh-keygen -Y check-novalidate` does.
ActionResult ssh_verify_key(const std::string& key_path, std::string_view ns, std::string_view signature_text,
                            const SshMessage& message, const Progress& progress = {});

// The principals of the allowed_signers lines whose key made the signature
// and that are valid now, one line each (Positive); "❌ No principal matched"
// (Negative) when none.
ActionResult ssh_find_principals(const std::string& allowed_signers_path, std::string_view signature_text,
                                 std::optional<std::int64_t> now = std::nullopt);

}  // namespace tessara
