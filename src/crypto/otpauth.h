// otpauth:// key links, as authenticator set-up QR codes carry them:
// otpauth://totp/Issuer:account?secret=BASE32&issuer=...&digits=...&period=...&algorithm=...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secure.h"
#include "crypto/totp.h"

namespace tessara {

struct OtpauthLink {
    // Upper-case unpadded Base32, as totp_code_at takes it.
    SecretString secret;
    unsigned digits = 6;
    std::uint64_t period = 30;
    TotpAlgo algo = TotpAlgo::Sha1;
    // UTF-8 without control characters; either may be empty.
    std::string issuer;
    std::string account;
};

// Whether the text, whitespace around it aside, starts with "otpauth://" in
// any case. Anything else is a plain secret.
bool is_otpauth_link(std::string_view text);

// The link's secret and parameters: "Invalid otpauth link: ..." saying what
// is wrong (never quoting the secret), or the usual "Invalid TOTP secret: ..."
// for a secret that is not Base32 even in upper case and without padding.
// Only totp links with 6 or 8 digits, a period of 30 or 60 and SHA1 or SHA256
// are taken; unknown parameters are ignored, a known one given twice is not.
Result<OtpauthLink> parse_otpauth(std::string_view text);

}  // namespace tessara
