/*
 * Generates key material for each KeyKind: random hex keys, passwords, passphrases, age
 * identities, and RSA or Ed25519 pairs, which key_pair_text joins into one PEM text. generate_key
 * settles the count, dispatches on the kind and marks the text secret. Passphrases and age
 * identities return outputs of their own.
 */
#include "actions/keygen.h"

#include <array>
#include <limits>

#include "actions/passphrase.h"
#include "actions/age.h"

namespace tessara {

SecretString key_pair_text(PemKeyPair&& pair) {
    // Moving the pair into a local ends its life inside this call, so its PEM texts go when it
    // returns.
    PemKeyPair released = std::move(pair);
    SecretString text;
    // The 64 spare bytes cover the two headers, 20 and 21 bytes long.
    text.reserve(released.private_pem.size() + released.public_pem.size() + 64);
    text.append("=== PRIVATE KEY ===\n");
    text.append(released.private_pem);
    text.append("\n\n=== PUBLIC KEY ===\n");
    text.append(released.public_pem);
    return text;
}

std::string_view key_kind_name(KeyKind kind) {
    // Indexed by the enumerator's value, so the names must keep the enum's order and count.
    static constexpr std::array<std::string_view, 8> kNames = {
        "AES-256", "AES-128", "RSA", "Ed25519", "Random Hex", "Password", "Passphrase", "age identity"};
    return kNames[static_cast<std::size_t>(kind)];
}

std::uint64_t default_key_count(KeyKind kind) {
    switch (kind) {
        case KeyKind::Rsa:
            return 2048;
        case KeyKind::RandomHex:
            return 32;
        case KeyKind::Password:
            return 24;
        default:
            return 0;
    }
}

Result<PemKeyPair> generate_key_pair(KeyKind kind, std::optional<std::uint64_t> bits) {
    if (kind == KeyKind::Rsa) return generate_rsa_keypair(bits.value_or(default_key_count(kind)));
    // Every kind but Rsa gets an Ed25519 pair and ignores bits.
    return generate_ed25519_keypair();
}

ActionResult generate_key(KeyKind kind, std::optional<std::uint64_t> count, bool no_lookalikes) {
    return guard_memory([&]() -> ActionResult {
        // The AES kinds use fixed sizes and ignore n; Passphrase and AgeIdentity return directly
        // with their own outputs.
        const std::uint64_t n = count.value_or(default_key_count(kind));
        Result<SecretString> text = SecretString();
        switch (kind) {
            case KeyKind::Aes256:
                text = random_hex(32);
                break;
            case KeyKind::Aes128:
                text = random_hex(16);
                break;
            case KeyKind::RandomHex:
                text = random_hex(n);
                break;
            case KeyKind::Password:
                text = generate_password(n, no_lookalikes);
                break;
            case KeyKind::Passphrase: {
                auto made = make_passphrase(PassphraseOptions{});
                if (!made) return made.failure();
                return passphrase_output(std::move(made).value());
            }
            case KeyKind::Rsa:
            case KeyKind::Ed25519: {
                auto pair = generate_key_pair(kind, n);
                if (!pair) return pair.failure();
                text = key_pair_text(std::move(pair).value());
                break;
            }
            case KeyKind::AgeIdentity:
                return age_generate_identity();
        }
        if (!text) return text.failure();
        return ActionOutput{.text = std::move(text).value(), .secret = true};
    });
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // Rejects a digit that would overflow: value × 10 + digit must not exceed the 64-bit
        // maximum, so "18446744073709551616" fails on its last digit.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace tessara
