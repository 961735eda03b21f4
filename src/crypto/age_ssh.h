// age's SSH recipient types: ssh-ed25519 (the Ed25519 key as X25519, tweaked
// by the public key) and ssh-rsa (RSA-OAEP with SHA-256). Recipients are the
// public key lines of .pub files, authorized_keys and GitHub's NAME.keys;
// identities are OpenSSH private keys, plain or passphrase-protected.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "base/secure.h"
#include "crypto/age_keys.h"
#include "crypto/ssh_keys.h"

namespace tessara {

// A recipient for an ssh-ed25519 or ssh-rsa public key; other types (and
// RSA keys under 2048 bits, which age refuses) fail naming the type.
Result<std::unique_ptr<AgeRecipient>> ssh_recipient(SshPublicKey key);

// Asked for the passphrase of a protected private key only when a stanza is
// addressed to it, as age asks.
using KeyPassphrase = std::function<Result<SecretString>()>;

// An identity for an OpenSSH private key file's text. A protected one is
// opened on first use with the passphrase `ask` gives: a wrong one fails the
// decryption with kind Refused.
Result<std::unique_ptr<AgeIdentity>> ssh_identity(std::string_view private_key_file, KeyPassphrase ask);

}  // namespace tessara
