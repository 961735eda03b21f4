/*
 * Reads OTP accounts out of QR codes and makes QR codes from OTP settings. Scanning goes from a
 * file or image bytes to a grayscale image, then to the decoded QR texts, then to accounts that
 * each carry an otpauth link or a reason it cannot be used. Making goes from settings to a checked
 * otpauth link, then to a QR matrix, and from there to terminal text, PNG bytes or a saved file.
 * Allocation failures become OutOfMemory failures through guarded or guard_memory.
 */
#include "actions/otp_scan.h"

#include "crypto/migration.h"
#include "crypto/totp.h"
#include "platform/files.h"

namespace tessara {
namespace {

// Joins issuer and account with " — " when both are set, uses whichever one is set alone, or "(no
// name)" when neither is, then adds the HOTP or TOTP mark.
std::string label_of(const OtpauthLink& link) {
    std::string label;
    if (!link.issuer.empty() && !link.account.empty()) {
        label = link.issuer + " — " + link.account;
    } else if (link.issuer.empty() && link.account.empty()) {
        label = "(no name)";
    } else {
        label = link.issuer + link.account;
    }
    return label + (link.kind == OtpKind::Hotp ? " · HOTP" : " · TOTP");
}

// Runs body and turns a bad_alloc into an OutOfMemory failure of body's own Result type.
template <class Body>
auto guarded(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::OutOfMemory, "Out of memory");
    }
}

}  // namespace

Result<std::vector<OtpAccount>> otp_accounts_in(std::span<const SecretString> texts) {
    return guarded([&]() -> Result<std::vector<OtpAccount>> {
        if (texts.empty()) return fail(kNoQrCode);
        std::vector<OtpAccount> accounts;
        std::optional<Error> first_error;
        // Texts that are neither otpauth nor migration links are skipped without an error.
        for (const SecretString& text : texts) {
            if (is_otpauth_link(text)) {
                auto link = parse_otpauth(text);
                if (!link) {
                    // Only the first parse failure is kept, and it is reported only when no text
                    // gave an account; with no failure either, the codes held no OTP account.
                    if (!first_error) first_error = link.failure();
                    continue;
                }
                accounts.push_back({otpauth_link_text(link.value()), label_of(link.value()), {}});
            } else if (is_migration_link(text)) {
                auto links = parse_migration_link(text);
                if (!links) {
                    if (!first_error) first_error = links.failure();
                    continue;
                }
                for (const MigrationAccount& account : links.value()) {
                    // An unusable migration account is still listed, with no link and with the
                    // reason, so it can be shown through unusable_account_text.
                    if (!account.unusable.empty()) {
                        accounts.push_back({{}, label_of(account.link), account.unusable});
                    } else {
                        accounts.push_back({otpauth_link_text(account.link), label_of(account.link), {}});
                    }
                }
            }
        }
        if (accounts.empty()) return first_error ? *first_error : fail(kNoOtpInCode);
        return accounts;
    });
}

std::optional<OtpLinkSettings> otp_link_settings(std::string_view secret) {
    // Anything that is not a parseable otpauth link gives nothing rather than an error.
    if (!is_otpauth_link(secret)) return std::nullopt;
    auto parsed = parse_otpauth(secret);
    if (!parsed) return std::nullopt;
    const OtpauthLink& link = parsed.value();
    std::string caption = link.issuer.empty() || link.account.empty() ? link.issuer + link.account
                                                                      : link.issuer + " — " + link.account;
    return OtpLinkSettings{link.kind, link.digits, link.period, link.algo, link.counter, std::move(caption)};
}

std::string unusable_account_text(const OtpAccount& account, std::size_t number) {
    return "Account " + std::to_string(number) + " (" + account.label +
           ") cannot be used: " + account.unusable;
}

Result<std::vector<OtpAccount>> scan_otp_image(const GrayImage& image) {
    auto texts = find_qr_codes(image);
    if (!texts) return texts.failure();
    return otp_accounts_in(texts.value());
}

Result<std::vector<OtpAccount>> scan_otp_image_bytes(std::span<const std::uint8_t> bytes) {
    auto image = guarded([&] { return decode_image(bytes); });
    if (!image) return image.failure();
    return scan_otp_image(image.value());
}

Result<std::vector<OtpAccount>> scan_otp_file(const std::string& path) {
    // The read is capped at kMaxImageFileBytes, and its errors name the path.
    if (path.empty()) return fail(ErrorKind::MissingInput, "Image file required");
    auto bytes = read_regular_file(path, kMaxImageFileBytes);
    if (!bytes) return bytes.failure().prefixed("Failed to read image '" + path + "': ");
    return scan_otp_image_bytes({bytes.value().bytes(), bytes.value().size()});
}

Result<SecretString> otp_link_of(const OtpSettings& settings) {
    return guarded([&]() -> Result<SecretString> {
        if (settings.secret.empty()) return fail(ErrorKind::MissingInput, "Secret required");
        OtpauthLink link;
        // A pasted link keeps its secret, issuer and account, but every setting assigned below
        // replaces the link's own.
        if (is_otpauth_link(settings.secret)) {
            auto parsed = parse_otpauth(settings.secret);
            if (!parsed) return parsed.failure();
            link = std::move(parsed).value();
        } else {
            link.secret = SecretString(settings.secret);
        }
        // A code of the secret is what proves it usable, the same checks as
        // Generate Code.
        if (auto code = hotp_code(link.secret, 6, TotpAlgo::Sha1, 0); !code) return code.failure();
        link.kind = settings.kind;
        link.digits = settings.digits;
        link.period = settings.period;
        link.algo = settings.algo;
        link.counter = settings.counter;
        return otpauth_link_text(link);
    });
}

Result<QrMatrix> otp_qr(const OtpSettings& settings) {
    auto link = otp_link_of(settings);
    if (!link) return link.failure();
    return guarded([&] { return encode_qr(link.value()); });
}

ActionResult otp_qr_text(const OtpSettings& settings) {
    return guard_memory([&]() -> ActionResult {
        auto code = otp_qr(settings);
        if (!code) return code.failure();
        // Each side gets a light border four modules wide, and each output line packs two module
        // rows into one half-block character per column.
        constexpr int kQuiet = 4;
        const QrMatrix& qr = code.value();
        const int side = qr.size + 2 * kQuiet;
        const auto light = [&](int x, int y) {
            if (y >= side) return true;  // past the last row: light, as qrencode draws it
            const int cx = x - kQuiet;
            const int cy = y - kQuiet;
            if (cx < 0 || cy < 0 || cx >= qr.size || cy >= qr.size) return true;
            return !qr.at(cx, cy);
        };
        SecretString out;
        // An upper bound: each cell takes at most three UTF-8 bytes, plus a newline per line; a
        // 21-module code gives side 29, so 15 lines of 88 bytes.
        out.reserve(std::size_t((side + 1) / 2) * std::size_t(side * 3 + 1));
        for (int y = 0; y < side; y += 2) {
            for (int x = 0; x < side; ++x) {
                const bool top = light(x, y);
                const bool bottom = light(x, y + 1);
                // Light modules are drawn as filled block parts and dark ones as blanks, so the
                // code shows light on dark.
                out.append(top && bottom ? "█" : top ? "▀" : bottom ? "▄" : " ");
            }
            out.push_back('\n');
        }
        return ActionOutput{.text = std::move(out), .secret = true};
    });
}

Result<SecretString> otp_qr_png(const OtpSettings& settings) {
    auto code = otp_qr(settings);
    if (!code) return code.failure();
    return guarded([&] { return qr_png(code.value()); });
}

Status save_otp_qr_png(const OtpSettings& settings, const std::string& path, Existing existing) {
    auto png = otp_qr_png(settings);
    if (!png) return png.failure();
    // Written as a secret file, since the image holds the link and with it the OTP secret.
    return write_file({.path = path, .bytes = png.value().view(), .secrecy = Secrecy::Secret}, existing);
}

}  // namespace tessara
