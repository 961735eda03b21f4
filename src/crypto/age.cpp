/*
 * Encrypts and decrypts age files as streams. Encryption draws a random file key and wraps it once
 * per recipient into header stanzas. It then writes the header with its MAC and a random nonce,
 * and seals the payload under a key derived from the file key and the nonce, optionally through an
 * armor sink. Decryption detects or is told the armor setting, parses the header and tries each
 * identity on each stanza until one yields the file key. It then checks the header MAC, reads the
 * nonce and opens the payload, recording in an AgeFault which stage failed.
 */
#include "crypto/age.h"

#include <algorithm>

#include "base/random.h"
#include "crypto/age_armor.h"
#include "crypto/age_header.h"
#include "crypto/age_stream.h"

namespace tessara {

namespace {

constexpr std::size_t kNonceSize = 16;

// HKDF-SHA-256 of the file key, salted with the 16-byte nonce that sits right after the header,
// under the info label "payload".
Status payload_key(const AgeFileKey& file_key, std::span<const std::uint8_t> nonce, SecretArray<32>& key) {
    return hkdf_sha256(file_key.bytes, nonce, "payload", std::span<std::uint8_t, 32>(key.data(), 32));
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The output order is header text, then the raw nonce, then the sealed payload; decryption reads
// them back in this order. Failures in drawing randomness, wrapping or deriving return before
// anything is written.
Status encrypt_to(const AgeRecipients& recipients, ByteSource& in, ByteSink& out, const Progress& progress) {
    AgeFileKey file_key;
    if (auto drawn = random_bytes(file_key.bytes.data(), file_key.bytes.size()); !drawn) return drawn;
    std::vector<AgeStanza> stanzas;
    for (const auto& recipient : recipients) {
        auto stanza = recipient->wrap(file_key);
        if (!stanza) return stanza.failure();
        stanzas.push_back(std::move(stanza).value());
    }
    auto header = encode_age_header(stanzas, file_key);
    if (!header) return header.failure();
    std::array<std::uint8_t, kNonceSize> nonce{};
    if (auto drawn = random_bytes(nonce.data(), nonce.size()); !drawn) return drawn;
    SecretArray<32> key;
    if (auto derived = payload_key(file_key, nonce, key); !derived) return derived;
    if (auto w = out.write(as_bytes(header.value())); !w) return w;
    if (auto w = out.write(nonce); !w) return w;
    return age_payload_seal(std::span<const std::uint8_t, 32>(key.data(), 32), in, out, progress);
}

}  // namespace

Status age_encrypt(const AgeRecipients& recipients, ByteSource& in, ByteSink& out, bool armor,
                   const Progress& progress) {
    if (recipients.empty()) return missing("Recipient required");
    const bool passphrase =
        std::any_of(recipients.begin(), recipients.end(), [](const auto& r) { return r->is_passphrase(); });
    // A passphrase stanza has to stand alone, so mixing it with any other recipient is refused
    // before any key is drawn.
    if (passphrase && recipients.size() > 1)
        return fail("A passphrase cannot be combined with other recipients");
    if (!armor) return encrypt_to(recipients, in, out, progress);
    // With armor, the same bytes pass through ArmorSink. finish() must follow to flush the last
    // partial line and write the end line.
    ArmorSink armored(out);
    if (auto done = encrypt_to(recipients, in, armored, progress); !done) return done;
    return armored.finish();
}

Status age_decrypt(const AgeIdentities& identities, ByteSource& in, ByteSink& out, const Progress& progress,
                   AgeFault* fault, AgeInput input) {
    AgeFault ignored;
    // Callers may pass no fault pointer; the fault is then written to a local that is discarded.
    AgeFault& why = fault != nullptr ? *fault : ignored;
    why = AgeFault::None;
    if (identities.empty()) return missing("Identity required");

    BufferedSource raw(in);
    auto armored = looks_armored(raw);
    if (!armored) {
        why = AgeFault::Other;
        return armored.failure();
    }
    // The peek still runs first, so a read failure is reported, but an explicit caller choice
    // overrides the detected value.
    if (input != AgeInput::Detect) armored = Result<bool>(input == AgeInput::Armored);
    std::optional<ArmorSource> armor;
    std::optional<BufferedSource> decoded;
    // Armored input is layered as raw, then ArmorSource decoding Base64, then a second
    // BufferedSource so the header parser can take lines from the decoded bytes.
    if (armored.value()) {
        armor.emplace(raw);
        decoded.emplace(*armor);
    }
    BufferedSource& file = armored.value() ? *decoded : raw;
    // Broken armor surfaces downstream as a header or payload error. So whenever the armor reader
    // has flagged itself, the failure is blamed on the armor; otherwise the given fault kind and
    // prefix apply.
    auto refuse = [&](AgeFault fault_kind, const Error& error, std::string_view prefix) -> Status {
        if (armor && armor->failed()) {
            why = AgeFault::Armor;
            return fail("Invalid armor: " + error.text);
        }
        why = fault_kind;
        return error.prefixed(prefix);
    };

    auto header = parse_age_header(file);
    if (!header) return refuse(AgeFault::Header, header.failure(), "Invalid age header: ");
    const auto& stanzas = header.value().stanzas;
    const bool has_scrypt =
        std::any_of(stanzas.begin(), stanzas.end(), [](const AgeStanza& s) { return s.type == "scrypt"; });
    // Mirrors the encrypt side: an scrypt stanza next to any other stanza makes the header
    // invalid.
    if (has_scrypt && stanzas.size() != 1) {
        return refuse(AgeFault::Header, fail("a passphrase stanza must be the only one"),
                      "Invalid age header: ");
    }

    std::optional<AgeFileKey> file_key;
    // Identities are tried in order, each against every stanza, and the first unwrapped key ends
    // both loops. A malformed stanza or a hard failure stops at once; any other outcome moves on
    // to the next stanza.
    for (const auto& identity : identities) {
        for (const AgeStanza& stanza : stanzas) {
            UnwrapResult unwrapped = identity->unwrap(stanza);
            if (unwrapped.outcome == Unwrap::Malformed)
                return refuse(AgeFault::Header, fail(unwrapped.why), "Invalid age header: ");
            if (unwrapped.outcome == Unwrap::Failed) {
                why = unwrapped.error.kind == ErrorKind::Refused ? AgeFault::NoMatch : AgeFault::Other;
                return unwrapped.error;
            }
            if (unwrapped.outcome == Unwrap::Unwrapped) {
                file_key = unwrapped.key;
                break;
            }
        }
        if (file_key) break;
    }
    if (!file_key) {
        why = AgeFault::NoMatch;
        // The message depends on whether only passphrase identities were given and whether the
        // file holds an scrypt stanza. For example, passphrases against an X25519-only file give
        // "not encrypted with a passphrase".
        const bool by_passphrase = std::all_of(identities.begin(), identities.end(),
                                               [](const auto& i) { return i->is_passphrase(); });
        if (by_passphrase) {
            return refused(has_scrypt ? "Wrong passphrase" : "The file is not encrypted with a passphrase");
        }
        if (has_scrypt) return refused("The file is encrypted with a passphrase, not to an identity");
        return refused("No identity matched any of the file's recipients");
    }
    // The MAC is keyed from the file key, so it can be checked only after unwrapping. A mismatch
    // means the header text differs from what was written.
    if (!age_header_mac_matches(header.value(), *file_key)) {
        why = AgeFault::Hmac;
        return refused("The header's MAC does not match: the file was changed or damaged");
    }

    std::array<std::uint8_t, kNonceSize> nonce{};
    auto got = read_full(file, nonce);
    if (!got) return refuse(AgeFault::Other, got.failure(), "");
    // A short read means the input ended inside the nonce, which counts as a header fault.
    if (got.value() != nonce.size()) {
        return refuse(AgeFault::Header, fail("the payload nonce is truncated"), "Invalid age header: ");
    }
    SecretArray<32> key;
    if (auto derived = payload_key(*file_key, nonce, key); !derived) {
        why = AgeFault::Other;
        return derived;
    }
    auto opened = age_payload_open(std::span<const std::uint8_t, 32>(key.data(), 32), file, out, progress);
    if (!opened) {
        // Armor faults take precedence. A refused open means some payload chunk did not
        // authenticate.
        if (armor && armor->failed()) return refuse(AgeFault::Armor, opened.failure(), "");
        if (opened.refused()) {
            why = AgeFault::Payload;
            return opened.failure().prefixed("The payload does not verify: ");
        }
        why = AgeFault::Other;
        return opened;
    }
    return ok_status();
}

}  // namespace tessara
