// What the window keeps for the SSH parts of the Keys and Sign pages: the
// chips chosen, the fields, the key pair generated last (until it is saved
// or replaced) and the pages' SSH jobs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "actions/ssh_keys.h"
#include "actions/ssh_sign.h"
#include "base/secure.h"
#include "gui/jobs.h"

namespace tessara {

enum class SshKeysMode : std::uint8_t { Generate, Inspect };
enum class SshFamily : std::uint8_t { Ed25519, Ecdsa, Rsa };
enum class SshVerifyBy : std::uint8_t { AllowedSigners, Key };

struct SshUiState {
    // Keys page: the "SSH key" kind.
    bool keys_active = false;
    SshKeysMode keys_mode = SshKeysMode::Generate;
    SshFamily family = SshFamily::Ed25519;
    std::uint64_t ecdsa_bits = 256;
    std::uint64_t rsa_bits = 3072;
    std::string comment;  // filled with user@host when first shown
    bool comment_set = false;
    SecretString passphrase;
    SecretString passphrase_repeat;
    bool show_passphrase = false;
    std::string rounds = "16";
    std::string save_path;
    std::string replace_armed;  // the path a second Save may replace
    // The pair shown; a job fills `pending`, taken when it is the newest.
    std::shared_ptr<SshGeneratedKey> generated;
    std::shared_ptr<SshGeneratedKey> pending;
    PageJob keygen_job;
    std::string inspect_path;
    std::string inspect_text;

    // Sign page: the "SSH" algorithm.
    bool sign_active = false;
    std::string key_path;
    SecretString sign_passphrase;
    bool show_sign_passphrase = false;
    std::string ns = kDefaultSshNamespace;
    SshSigHash hash = SshSigHash::Sha512;
    std::string data_path;  // a file to sign or check, in place of the text
    SshVerifyBy verify_by = SshVerifyBy::AllowedSigners;
    std::string allowed_path;
    std::string principal;
    std::string public_key_path;
    std::string signature;
    PageJob sign_job;
};

}  // namespace tessara
