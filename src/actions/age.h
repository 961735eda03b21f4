// The age format's actions, shared by the Encrypt and Keys pages and `tess
// age`: recipients and identities read from texts and files, files and
// streams encrypted and decrypted in constant memory (an output file appears
// only once its last chunk verified), texts armored, identities generated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/action.h"
#include "base/streams.h"
#include "crypto/age.h"
#include "crypto/age_ssh.h"
#include "platform/files.h"

namespace tessara {

// Recipients, one per line (age1..., ssh-ed25519 ..., ssh-rsa ...), as typed
// or in an authorized_keys file or a GitHub .keys download: blank lines and
// "#" comments are skipped; anything else is refused with its line number
// ("line 3: unsupported key type 'ecdsa-sha2-nistp256'"). `where` names the
// file in errors ("'keys.txt' line 3: ..."); empty for a typed text.
Result<AgeRecipients> parse_age_recipients(std::string_view lines, std::string_view where = {});
// The same read from a file.
Result<AgeRecipients> read_age_recipients(const std::string& path);

// An identity file: AGE-SECRET-KEY-1... lines (comments and blank lines
// skipped), as age-keygen writes it, or an OpenSSH private key (ssh-ed25519
// or ssh-rsa), whose passphrase, if it has one, `ask` gives when a stanza is
// addressed to it. Errors never repeat a key.
Result<AgeIdentities> parse_age_identities(std::string_view text, std::string_view where = {},
                                           KeyPassphrase ask = {});
Result<AgeIdentities> read_age_identities(const std::string& path, KeyPassphrase ask = {});

// "-r" and "-R" and the window's field together; at least one recipient.
struct AgeRecipientInputs {
    std::vector<std::string> texts;  // each one or more lines
    std::vector<std::string> files;
};
Result<AgeRecipients> gather_age_recipients(const AgeRecipientInputs& inputs);

// Where the bytes come from: a path (a FIFO too where `readable` allows),
// or an open descriptor (standard input) when `fd` is set.
struct AgeInputFile {
    std::string path;
    int fd = -1;
    Readable readable = Readable::RegularFile;
};

// Where they go: a path, written beside its name and taking it only when
// everything is done (a failure or Cancel leaves no file, and a symbolic
// link is never written through), 0600 for plaintexts; or an open
// descriptor (standard output) when `fd` is set.
struct AgeOutputFile {
    std::string path;
    int fd = -1;
    Existing existing = Existing::Refuse;
};

// The output text names the files and the bytes written. A decryption that
// fails after writing to a descriptor says that the output is truncated.
ActionResult age_encrypt_file(const AgeRecipients& recipients, const AgeInputFile& in, bool armor,
                              const AgeOutputFile& out, const Progress& progress = {});
ActionResult age_decrypt_file(const AgeIdentities& identities, const AgeInputFile& in,
                              const AgeOutputFile& out, const Progress& progress = {});

// A text in, the armored file out (the window's text mode).
ActionResult age_encrypt_text(const AgeRecipients& recipients, std::string_view text);
// An armored (or binary) file's bytes in, the plaintext out.
ActionResult age_decrypt_text(const AgeIdentities& identities, std::string_view file);

// The identity file age-keygen writes, "# created: ..." in local time.
ActionResult age_generate_identity();
// The recipient of each identity in an identity file, one per line, as
// age-keygen -y prints them.
ActionResult age_recipients_of(std::string_view identity_file);
ActionResult age_recipients_of_file(const std::string& path);

}  // namespace tessara
