// One-time-code accounts read from QR codes (an image file, image bytes, the
// screen's pixels) and the current account drawn as one. The texts of QR
// codes that hold no one-time-code link are never shown: they may be secrets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/action.h"
#include "base/result.h"
#include "base/secure.h"
#include "crypto/otpauth.h"
#include "platform/files.h"
#include "platform/qr_images.h"

namespace tessara {

inline constexpr char kNoOtpInCode[] = "This QR code holds no one-time-code link";
inline constexpr char kNoQrCode[] = "No QR code found in the image";

struct OtpAccount {
    // An otpauth:// link that parse_otpauth takes; empty when unusable.
    SecretString link;
    // "Issuer — account", "Issuer", "account" or "(no name)", then " · TOTP"
    // or " · HOTP"; control characters in the names made visible.
    std::string label;
    // Why an account of a migration export cannot be used ("it uses MD5,
    // which is not supported"); empty for one that can.
    std::string unusable;
};

// "Account 2 (Bank — dave · TOTP) cannot be used: it uses MD5, which is not
// supported": what choosing an unusable account says, by its place in the list.
std::string unusable_account_text(const OtpAccount& account, std::size_t number);

// The accounts the codes' texts hold, in their order: an otpauth link is one,
// a migration export as many as it lists, those it cannot use included and
// marked, so that the others keep their places and can be picked. A code holding anything else is
// passed over; when nothing is left that is the error (kNoOtpInCode, or the
// link's own error when one looked like a link and was not valid). No texts
// at all is kNoQrCode.
Result<std::vector<OtpAccount>> otp_accounts_in(std::span<const SecretString> texts);

// The same from an image's pixels, an image file's bytes and a file by path
// ("Image file required" for an empty path).
Result<std::vector<OtpAccount>> scan_otp_image(const GrayImage& image);
Result<std::vector<OtpAccount>> scan_otp_image_bytes(std::span<const std::uint8_t> bytes);
Result<std::vector<OtpAccount>> scan_otp_file(const std::string& path);

// What an otpauth link in a secret field says, for the page's chips and
// caption and for tess's defaults: nothing when the text is no link or not a
// valid one (the code's own action says why).
struct OtpLinkSettings {
    OtpKind kind = OtpKind::Totp;
    unsigned digits = 6;
    std::uint64_t period = 30;
    TotpAlgo algo = TotpAlgo::Sha1;
    std::uint64_t counter = 0;
    // "Issuer — account", or whichever of the two it names; may be empty.
    std::string caption;
};
std::optional<OtpLinkSettings> otp_link_settings(std::string_view secret);

// What the page's fields and chips (or tess's options) describe.
struct OtpSettings {
    std::string_view secret;  // Base32, or an otpauth link whose names are kept
    OtpKind kind = OtpKind::Totp;
    unsigned digits = 6;
    std::uint64_t period = 30;
    TotpAlgo algo = TotpAlgo::Sha1;
    std::uint64_t counter = 0;
};

// The otpauth link of the settings: "Secret required", or the secret's error.
Result<SecretString> otp_link_of(const OtpSettings& settings);
// That link as a QR code.
Result<QrMatrix> otp_qr(const OtpSettings& settings);
// The code for a terminal, two rows a line in half blocks, light modules
// drawn (terminals are mostly light text on dark), as qrencode -t UTF8.
ActionResult otp_qr_text(const OtpSettings& settings);
// As a PNG, and written into a file readable by the owner only, through the
// file layer's staged write; an existing name is kept unless told to replace it.
Result<SecretString> otp_qr_png(const OtpSettings& settings);
Status save_otp_qr_png(const OtpSettings& settings, const std::string& path,
                       Existing existing = Existing::Refuse);

}  // namespace tessara
