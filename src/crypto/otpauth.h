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

enum class OtpKind : std::uint8_t { Totp, Hotp };

struct OtpauthLink {
    OtpKind kind = OtpKind::Totp;
    // Upper-case unpadded Base32, as totp_code_at takes it.
    SecretString secret;
    unsigned digits = 6;
    std::uint64_t period = 30;
    // The next counter of an hotp link.
    std::uint64_t counter = 0;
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
// totp and hotp links with 6 or 8 digits, SHA1, SHA256 or SHA512, a period of
// 30 or 60 (totp) and a decimal counter (hotp, required) are taken; unknown
// parameters are ignored, a known one given twice is not.
Result<OtpauthLink> parse_otpauth(std::string_view text);

// The link that parse_otpauth reads back as the same account: the label
// "Issuer:account" and the issuer parameter percent-encoded, every parameter
// written out.
SecretString otpauth_link_text(const OtpauthLink& link);

}  // namespace tessara
