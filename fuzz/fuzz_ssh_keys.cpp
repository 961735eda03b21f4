// SSH key texts come from outside: every reader (key lines, authorized_keys
// and known_hosts files, RFC 4716 blocks, allowed_signers, OpenSSH private
// key files, blobs) must answer with a key or a reason, whatever the bytes.
// Inputs starting with a printable character are texts as they stand;
// others are binary: read as a key blob and as the inside of an OpenSSH
// private key file, so that the fuzzer mutates the structures and not their Base64.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "actions/ssh_keys.h"
#include "crypto/codec.h"
#include "crypto/ssh_files.h"
#include "crypto/ssh_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;  // larger files only make each run slower
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (size > 0 && data[0] >= 0x20 && data[0] < 0x7f) {
        (void)tessara::inspect_ssh_text(text);
        (void)tessara::read_ssh_public_text(text);
        (void)tessara::convert_ssh_key(text, tessara::SshConvertTarget::Rfc4716, "");
        (void)tessara::parse_allowed_signers(text);
        (void)tessara::parse_rfc4716(text);
        (void)tessara::parse_ssh_time(text.substr(0, 20));
        (void)tessara::ssh_match_pattern_list(text.substr(0, size / 2), text.substr(size / 2));
        return 0;
    }
    (void)tessara::ssh_public_from_blob(std::span(data, size));
    const std::string file = "-----BEGIN OPENSSH PRIVATE KEY-----\n" +
                             tessara::base64_encode(std::span(data, size)) +
                             "\n-----END OPENSSH PRIVATE KEY-----\n";
    (void)tessara::inspect_ssh_text(file);
    (void)tessara::read_openssh_private(file, "passphrase");
    return 0;
}
