// The accounts of an authenticator app's "export accounts" QR code:
// otpauth-migration://offline?data=BASE64, whose data is a protocol buffers
// message (MigrationPayload: repeated OtpParameters otp_parameters = 1, then
// version, batch size, index and id as varints). Each OtpParameters holds
//   1 secret (bytes), 2 name, 3 issuer (strings), 4 algorithm (1 SHA1,
//   2 SHA256, 3 SHA512, 4 MD5), 5 digits (1 six, 2 eight), 6 type (1 HOTP,
//   2 TOTP), 7 counter (varint);
// 0 in an enum means "unspecified" and reads as SHA1, six digits, TOTP.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/otpauth.h"

namespace tessara {

// Whether the text, whitespace around it aside, starts with
// "otpauth-migration://" in any case.
bool is_migration_link(std::string_view text);

// One account of an export, as an otpauth link would give it (the period is
// always 30: the format has none). One that cannot be used (MD5, a name with
// control characters, no secret, a field cut short...) says why, "it uses
// MD5, which is not supported", and has no secret; its names are still read
// where they could be, with any control characters made visible, so that it
// can be named. One bad account leaves the others usable.
struct MigrationAccount {
    OtpauthLink link;
    std::string unusable;  // empty when the account can be used
};

// The link's accounts in their order. "Invalid migration export: ..." for
// what spoils the whole export (not Base64, cut short between accounts, no
// accounts), never quoting a secret.
Result<std::vector<MigrationAccount>> parse_migration_link(std::string_view text);

// The same for the payload's bytes.
Result<std::vector<MigrationAccount>> parse_migration_payload(std::span<const std::uint8_t> payload);

}  // namespace tessara
