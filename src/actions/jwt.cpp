/*
 * Turns JWT decode, verify and sign requests into actions. Each action checks for missing inputs
 * in a fixed order, calls the crypto/jwt.h routine and formats the result as text. Verifying with
 * a key first loads a public key set from pasted text or from a size-limited file, and signing
 * with an asymmetric algorithm first reads and parses a private key file. Times come from the
 * caller's now, which jwt_now supplies from the system clock.
 */
#include "actions/jwt.h"

#include <chrono>

#include "actions/sign.h"
#include "base/sizes.h"
#include "base/text.h"
#include "platform/files.h"

namespace tessara {

ActionResult jwt_decode_text(std::string_view token) {
    return guard_memory([&]() -> ActionResult {
        if (token.empty()) return missing("Token required");
        auto decoded = jwt_decode(token);
        if (!decoded) return decoded.failure();
        // The decode holds all three parts of the token: a credential.
        return ActionOutput{.text = SecretString(format_decoded_jwt(decoded.value())), .secret = true};
    });
}

ActionResult jwt_verify_text(std::string_view token, std::string_view secret) {
    return guard_memory([&]() -> ActionResult {
        if (token.empty()) return missing("Token required");
        if (secret.empty()) return missing("Secret required");
        auto verified = jwt_verify(token, secret);
        if (!verified) return verified.failure();
        return ActionOutput{
            .text = SecretString("✅ Signature VALID\n\n" + format_decoded_jwt(verified.value())),
            .secret = true};
    });
}

namespace {

// A key file is a few kilobytes, a JWKS of an identity provider some tens.
constexpr std::size_t kMaxKeyFileBytes = kMiB;

// The longest exp offset taken: about 1900 years, far from overflowing.
constexpr std::uint64_t kMaxExpMinutes = 1'000'000'000;

}  // namespace

// Whole seconds since the Unix epoch, the unit of the iat and exp claims.
std::int64_t jwt_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ActionResult jwt_verify_text(std::string_view token, std::string_view secret, const ClaimChecks& checks,
                             std::int64_t now) {
    // With no issuer or audience to check, the plain form gives exactly the same output, and the
    // claim lines are left out.
    if (checks.issuer.empty() && checks.audience.empty()) return jwt_verify_text(token, secret);
    return guard_memory([&]() -> ActionResult {
        if (token.empty()) return missing("Token required");
        if (secret.empty()) return missing("Secret required");
        auto verified = jwt_verify(token, secret);
        if (!verified) return verified.failure();
        return ActionOutput{.text = SecretString("✅ Signature VALID\n" +
                                                 format_claim_lines(verified.value().payload, now, checks) +
                                                 "\n" + format_decoded_jwt(verified.value())),
                            .secret = true};
    });
}

// A key counts as pasted when its trimmed text starts with '{' (a JSON key or key set) or holds
// PEM armour anywhere.
bool is_pasted_key(std::string_view field) {
    const std::string_view trimmed = trim_unicode_whitespace(field);
    return trimmed.starts_with('{') || trimmed.find("-----BEGIN") != std::string_view::npos;
}

ActionResult jwt_verify_key_text(const JwtKeyVerify& request) {
    return guard_memory([&]() -> ActionResult {
        if (request.token.empty()) return missing("Token required");
        if (request.key.empty()) return missing("Key required");
        Result<PublicKeys> keys = fail("");
        if (request.key_is_text) {
            keys = read_public_keys(as_bytes(request.key));
        } else {
            const std::string path(request.key);
            // Read errors and key-parse errors from a file name the path; a pasted key's parse
            // errors are returned unprefixed at the check below.
            auto bytes = read_regular_file(path, kMaxKeyFileBytes);
            if (!bytes) return fail("Read key: '" + path + "': " + bytes.error());
            keys = read_public_keys(as_bytes(bytes.value()));
            if (!keys) return keys.failure().prefixed("Key '" + path + "': ");
        }
        if (!keys) return keys.failure();
        // When require_jwks is set, only a key set passes; a single key, pasted or read, is
        // refused here before any verification.
        if (request.require_jwks && keys.value().form != KeyForm::Jwks) {
            return fail("Not a JWKS: the key file holds no \"keys\" array");
        }
        auto verified = jwt_verify_with_keys(request.token, keys.value(), request.kid);
        if (!verified) return verified.failure();
        return ActionOutput{
            .text = SecretString(format_key_verified_jwt(verified.value(), request.now, request.checks)),
            .secret = true};
    });
}

ActionResult jwt_sign_text(const JwtSign& request) {
    return guard_memory([&]() -> ActionResult {
        if (request.payload.empty()) return missing("Payload required");
        const bool hmac = jws_alg_is_hmac(request.alg);
        if (hmac && request.secret.empty()) return missing("Secret required");
        if (!hmac && request.key_path.empty()) return missing("Key file required");
        // The cap keeps now + minutes × 60 far inside int64: 10⁹ minutes is 6 × 10¹⁰ seconds.
        if (request.exp_minutes && *request.exp_minutes > kMaxExpMinutes) {
            return fail("Expiry too far: at most " + std::to_string(kMaxExpMinutes) + " minutes");
        }
        PkeyPtr key;
        // The private key file is read only for the non-HMAC algorithms; an HMAC signature uses
        // the secret, with the key left null.
        if (!hmac) {
            auto pem = read_key_file(request.key_path);
            if (!pem) return pem.failure();
            auto parsed = read_signing_key(pem.value());
            if (!parsed) return parsed.failure();
            key = std::move(parsed).value();
        }
        JwtSignRequest sign{
            .alg = request.alg, .payload = request.payload, .kid = request.kid, .iat = {}, .exp = {}};
        // Both times come from the request's now: with now 1000 and 15 minutes, iat is 1000 and
        // exp is 1900.
        if (request.add_iat) sign.iat = request.now;
        if (request.exp_minutes) sign.exp = request.now + std::int64_t(*request.exp_minutes) * 60;
        auto token = jwt_sign(sign, as_bytes(request.secret), key.get());
        if (!token) return token.failure();
        // A token made with a shared secret is marked secret; one signed with a private key is
        // not.
        return ActionOutput{.text = SecretString(token.value()), .secret = hmac};
    });
}

}  // namespace tessara
