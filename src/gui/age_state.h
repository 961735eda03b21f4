// What the window keeps for the age format: the Encrypt page's Format choice
// and its age fields, and the Keys page's identity whose recipient is shown.
#pragma once

#include <cstdint>
#include <string>

#include "base/secure.h"
#include "gui/jobs.h"

namespace tessara {

enum class EncryptFormat : std::uint8_t { Tessara, Age };
// Who a file is for (encrypting) or what opens it (decrypting).
enum class AgeKeyMode : std::uint8_t { Keys, Passphrase };
enum class AgeInputKind : std::uint8_t { Text, File };

struct AgeFields {
    EncryptFormat format = EncryptFormat::Tessara;
    AgeKeyMode key_mode = AgeKeyMode::Keys;
    AgeInputKind input_kind = AgeInputKind::Text;
    std::string recipients;       // typed or pasted, one per line
    std::string recipients_path;  // a recipients file (authorized_keys, NAME.keys)
    SecretString identities;      // pasted AGE-SECRET-KEY-1... lines
    std::string identity_path;    // an identity file
    SecretString key_passphrase;  // of a protected OpenSSH private key
    bool show_key_passphrase = false;
    SecretString passphrase;
    bool show_passphrase = false;
    bool armor = false;
    SecretString input;  // the text, or the armored file to open
    std::string in_path;
    std::string out_path;
    PageJob job;
    // Keys page: an identity file's text, to show its recipient.
    SecretString key_identity;
};

}  // namespace tessara
