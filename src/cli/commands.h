// The command table, one list per subject; main.cpp joins them. A command is
// its CommandSpec plus one function from Args to Output.
#pragma once

#include <string_view>
#include <vector>

#include "cli/args.h"

namespace tessara::cli {

// How the commands that take a text say where it comes from, in their help.
inline constexpr std::string_view kTextNote =
    "The text is the argument, or standard input when it is \"-\" or absent; it is used\n"
    "as bytes, exactly.";

std::vector<CommandSpec> crypto_commands();    // encrypt, decrypt, strength, hex encode, hex decode
std::vector<CommandSpec> key_commands();       // sign, verify, keygen
std::vector<CommandSpec> token_commands();     // jwt decode, jwt verify, jwt sign, hmac, totp
std::vector<CommandSpec> password_commands();  // password hash, password verify
std::vector<CommandSpec> cert_commands();      // cert
std::vector<CommandSpec> file_commands();      // fingerprint, wipe
std::vector<CommandSpec> checksum_commands();  // checksum
std::vector<CommandSpec> age_commands();       // age encrypt, age decrypt, age keygen, age recipient
std::vector<CommandSpec> ssh_commands();       // ssh keygen, inspect, convert, passphrase, sign, verify, find-principals

// --algo over every digest the Fingerprint tool offers, sha256 first.
OptionSpec digest_choice();

}  // namespace tessara::cli
