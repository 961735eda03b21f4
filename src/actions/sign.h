// The Sign page's actions and `tess sign`/`verify`: data signed or checked with
// a key read from a file through the file layer (crypto/signatures.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/action.h"
#include "base/secure.h"
#include "crypto/signatures.h"

namespace tessara {

inline constexpr char kSignatureValid[] = "✅ VALID — Signature verified";
inline constexpr char kSignatureInvalid[] = "❌ INVALID — Signature mismatch";

enum class SignAlgo : std::uint8_t { Ed25519 = 0, Rsa = 1 };

// A key file, read whole (at most 1 MiB, regular files only) as UTF-8 text:
// "Read key: 'PATH': <reason>".
Result<SecretString> read_key_file(const std::string& path);

// Whether empty data is a missing input (the window's Sign page asks for
// some) or data like any other (tess, where an empty file or standard input
// has a signature as every message does).
enum class EmptyData : std::uint8_t { Missing, IsData };

// The Sign action: "Data required", "Key file required", then the hex
// signature made with the key in the file.
ActionResult sign_data(SignAlgo algo, std::string_view data, const std::string& key_path,
                       EmptyData empty = EmptyData::Missing);

// The Verify action: "Data required", "Key file required", "Signature
// required", then the VALID or INVALID text. A key file that cannot be read
// is reported before a bad signature hex.
ActionResult verify_data(SignAlgo algo, std::string_view data, const std::string& key_path,
                         std::string_view signature_hex, EmptyData empty = EmptyData::Missing);

}  // namespace tessara
