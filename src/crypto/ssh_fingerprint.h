// SSH key fingerprints and the "randomart" picture ssh-keygen draws of
// them, byte for byte as `ssh-keygen -l -v` prints them.
#pragma once

#include <string>

#include "base/result.h"
#include "crypto/ssh_keys.h"

namespace tessara {

enum class SshFingerprintHash : std::uint8_t { Sha256, Md5 };

// "SHA256:" and the unpadded Base64 of the blob's SHA-256, or "MD5:" and
// the lower-case hex pairs of its MD5.
Result<std::string> ssh_fingerprint(const SshPublicKey& key, SshFingerprintHash hash = SshFingerprintHash::Sha256);

// The 17 x 9 picture in its frame, each of its 11 lines ended by a line
// feed: "+--[ED25519 256]--+" ... "+----[SHA256]-----+".
Result<std::string> ssh_randomart(const SshPublicKey& key, SshFingerprintHash hash = SshFingerprintHash::Sha256);

// "256 SHA256:... COMMENT (ED25519)", as `ssh-keygen -l` lists a key; an
// empty comment shows as "no comment". No line end.
Result<std::string> ssh_fingerprint_line(const SshPublicKey& key, std::string_view comment,
                                         SshFingerprintHash hash = SshFingerprintHash::Sha256);

}  // namespace tessara
