/*
 * Signs and checks SSH signatures over a message given as text, an open stream or a file.
 * check_signature parses the armored signature and digests the message with the signature's own
 * hash. It then compares namespaces and calls sshsig_verify, so a bad signature becomes a Negative
 * verdict rather than a failure. ssh_verify_allowed and ssh_find_principals match the signing
 * key's blob against allowed_signers lines, and refusal_of applies each line's time window and
 * namespace list at clock_now, which lets tests fix the instant. Each public action runs inside
 * guard_memory.
 */
#include "actions/ssh_sign.h"

#include <ctime>

#include "actions/ssh_keys.h"
#include "crypto/ssh_files.h"
#include "crypto/ssh_fingerprint.h"
#include "platform/files.h"

namespace tessara {

namespace {

// Gives "TYPE key SHA256:..." for reports; a failed fingerprint shows as "?" so a verdict can
// still name the key.
std::string key_words(const SshPublicKey& key) {
    auto fp = ssh_fingerprint(key);
    return std::string(ssh_key_type_label(key.type)) + " key " + (fp ? fp.value() : std::string("?"));
}

// The verdict text is carried as a SecretString with Positive or Negative.
ActionOutput verdict(bool good, std::string text) {
    return ActionOutput{.text = SecretString(text), .verdict = good ? Verdict::Positive : Verdict::Negative};
}

// No escaping is done: a quote inside s is copied as is.
std::string quoted(std::string_view s) {
    std::string out(1, '"');
    out.append(s).push_back('"');
    return out;
}

// Keeps the parsed signature even when it fails, so a Negative verdict can still name the key that
// made it.
struct Checked {
    SshSignature sig;
    std::optional<std::string> bad;  // why the signature itself fails
};

// Parses the signature and checks it over the message's digest.
Result<Checked> check_signature(std::string_view ns, std::string_view signature_text, const SshMessage& message,
                                const Progress& progress) {
    // Input checks and parsing come before the digest, so a missing or malformed signature fails
    // without reading a possibly large message.
    if (ns.empty()) return missing("Namespace required");
    if (signature_text.find_first_not_of(" \t\r\n") == std::string_view::npos) return missing("Signature required");
    auto sig = parse_sshsig(signature_text);
    if (!sig) return fail("Invalid SSH signature: " + sig.error());
    // The digest uses the hash named in the signature, so the message can only be read after
    // parsing.
    auto digest = ssh_message_digest(message, sig.value().hash, progress);
    if (!digest) return digest.failure();
    Checked out{std::move(sig.value()), std::nullopt};
    // A namespace mismatch is reported without calling sshsig_verify, although the message has
    // already been digested.
    if (out.sig.ns != ns) {
        out.bad = "the signature is for namespace " + quoted(out.sig.ns) + ", not " + quoted(ns);
        return out;
    }
    if (Status ok = sshsig_verify(out.sig, ns, digest.value()); !ok) {
        // A Status that is not a refusal is passed on as a failure; a refusal becomes the reason,
        // with "incorrect signature" reworded.
        if (!ok.refused()) return ok.failure();
        out.bad = ok.error() == "incorrect signature" ? "the signature does not match the data" : ok.error();
    }
    return out;
}

Result<AllowedSigners> read_allowed_signers(const std::string& path) {
    // An empty path is missing input; read errors from read_ssh_key_file already carry "Read
    // 'PATH': ...".
    if (path.empty()) return missing("Allowed signers file required");
    auto text = read_ssh_key_file(path);
    if (!text) return text.failure();
    return parse_allowed_signers(text.value());
}

// Why a signer line does not allow the signature now, or nothing.
std::optional<std::string> refusal_of(const AllowedSigner& s, std::string_view ns, std::int64_t now) {
    // Certificate-authority lines are refused before the time window and namespaces are looked at.
    if (s.cert_authority) return "the line is a certificate authority (certificates are not read)";
    // The bounds are inclusive: with valid-before 1000, now 1000 is allowed and 1001 has expired;
    // valid-after works the same way below.
    if (s.valid_before && now > *s.valid_before) return "the key has expired (valid-before " + format_ssh_time(*s.valid_before) + ")";
    if (s.valid_after && now < *s.valid_after) return "the key is not yet valid (valid-after " + format_ssh_time(*s.valid_after) + ")";
    // An empty ns skips the namespaces= check; ssh_find_principals passes one, so that option
    // never restricts it.
    if (!ns.empty() && s.namespaces && !ssh_match_pattern_list(ns, *s.namespaces))
        return "namespace " + quoted(ns) + " is not allowed for this key (namespaces=" + quoted(*s.namespaces) + ")";
    return std::nullopt;
}

// Seconds since the epoch, from the caller's instant or from std::time.
std::int64_t clock_now(std::optional<std::int64_t> now) { return now ? *now : std::int64_t(std::time(nullptr)); }

}  // namespace

// The sources are tried in order text, fd, path, so a text wins if several are set; with none set
// this is "Data required".
Result<std::vector<std::uint8_t>> ssh_message_digest(const SshMessage& message, SshSigHash hash,
                                                     const Progress& progress) {
    DigestStream digest(sshsig_digest(hash));
    // A digest that cannot be set up for this hash fails before anything is read.
    if (!digest.state()) return digest.state().failure();
    if (message.text) {
        digest.update({reinterpret_cast<const std::uint8_t*>(message.text->data()), message.text->size()});
        return digest.finish();
    }
    // A stream gets no progress reports and cannot be cancelled.
    if (message.fd >= 0) {
        const Status fed = read_stream_chunks(message.fd, [&](std::span<const std::uint8_t> c) { digest.update(c); });
        if (!fed) return fed.failure().prefixed("Failed to read standard input: ");
        return digest.finish();
    }
    if (message.path.empty()) return missing("Data required");
    std::uint64_t size = 0, done = 0;
    bool stopped = false;
    const Status fed = read_regular_file_chunks(message.path, size, [&](std::span<const std::uint8_t> chunk) {
        digest.update(chunk);
        done += chunk.size();
        // The total is max(size, done), so a file that grows while read never reports more done
        // than total: size 100, done 150 gives progress(150, 150).
        if (progress) stopped = !progress(done, std::max(size, done));
        return !stopped;
    });
    // A read error is returned even when progress had asked to stop.
    if (!fed) return fed.failure().prefixed("Failed to read '" + message.path + "': ");
    if (stopped) return cancelled("Cancelled after reading " + std::to_string(done) + " bytes");
    return digest.finish();
}

// Both inputs are checked, and the key is read and decrypted, before the message is digested. A
// wrong passphrase therefore fails without reading a large file.
ActionResult ssh_sign(const std::string& key_path, std::string_view passphrase, std::string_view ns, SshSigHash hash,
                      const SshMessage& message, const Progress& progress) {
    return guard_memory([&]() -> ActionResult {
        if (key_path.empty()) return missing("Key file required");
        if (ns.empty()) return missing("Namespace required");
        auto text = read_ssh_key_file(key_path);
        if (!text) return text.failure();
        auto key = read_ssh_private_text(text.value(), passphrase);
        if (!key) return key.failure();
        auto digest = ssh_message_digest(message, hash, progress);
        if (!digest) return digest.failure();
        auto sig = sshsig_sign(key.value(), ns, hash, digest.value());
        if (!sig) return sig.failure();
        return ActionOutput{.text = SecretString(sig.value())};
    });
}

ActionResult ssh_verify_allowed(const std::string& allowed_signers_path, std::string_view principal,
                                std::string_view ns, std::string_view signature_text, const SshMessage& message,
                                std::optional<std::int64_t> now, const Progress& progress) {
    return guard_memory([&]() -> ActionResult {
        // The principal and the allowed signers file are checked before the message is read.
        if (principal.empty()) return missing("Principal required");
        auto allowed = read_allowed_signers(allowed_signers_path);
        if (!allowed) return allowed.failure();
        auto checked = check_signature(ns, signature_text, message, progress);
        if (!checked) return checked.failure();
        const SshSignature& sig = checked.value().sig;
        const std::string who = key_words(sig.key);
        // A bad signature is reported before any allowed_signers line is consulted.
        if (checked.value().bad) return verdict(false, "❌ Bad " + quoted(ns) + " signature with " + who + ": " + *checked.value().bad);
        std::optional<std::string> reason;
        // The first line whose key and principal pattern match and that has no refusal gives Good;
        // otherwise the reason of the first refused matching line is kept.
        for (const AllowedSigner& s : allowed.value().signers) {
            if (s.key.blob != sig.key.blob || !ssh_match_pattern_list(principal, s.principals)) continue;
            auto refusal = refusal_of(s, ns, clock_now(now));
            if (!refusal) {
                return verdict(true, "✅ Good " + quoted(ns) + " signature for " + std::string(principal) + " with " + who);
            }
            if (!reason) reason = "line " + std::to_string(s.line) + ": " + *refusal;
        }
        // No line matched both the key and the principal.
        if (!reason) reason = "the key is not allowed for " + std::string(principal) + " in the allowed signers";
        return verdict(false, "❌ Not allowed: " + quoted(ns) + " signature for " + std::string(principal) + " with " +
                                  who + ": " + *reason);
    });
}

ActionResult ssh_verify_key(const std::string& key_path, std::string_view ns, std::string_view signature_text,
                            const SshMessage& message, const Progress& progress) {
    return guard_memory([&]() -> ActionResult {
        std::optional<SshPublicKey> expected;
        if (!key_path.empty()) {
            auto text = read_ssh_key_file(key_path);
            if (!text) return text.failure();
            auto key = read_ssh_public_text(text.value());
            // read_ssh_key_file already prefixes its own errors; only parse errors are prefixed
            // here.
            if (!key) return key.failure().prefixed("Read '" + key_path + "': ");
            expected = std::move(key.value());
        }
        auto checked = check_signature(ns, signature_text, message, progress);
        if (!checked) return checked.failure();
        const SshSignature& sig = checked.value().sig;
        const std::string who = key_words(sig.key);
        if (checked.value().bad) return verdict(false, "❌ Bad " + quoted(ns) + " signature with " + who + ": " + *checked.value().bad);
        // A bad signature is reported before a key mismatch; without a key path any valid
        // signature is Good.
        if (expected && expected->blob != sig.key.blob)
            return verdict(false, "❌ Not allowed: " + quoted(ns) + " signature with " + who +
                                      ": it was made by another key than " + key_words(*expected));
        return verdict(true, "✅ Good " + quoted(ns) + " signature with " + who);
    });
}

ActionResult ssh_find_principals(const std::string& allowed_signers_path, std::string_view signature_text,
                                 std::optional<std::int64_t> now) {
    return guard_memory([&]() -> ActionResult {
        auto allowed = read_allowed_signers(allowed_signers_path);
        if (!allowed) return allowed.failure();
        // No message is read: only the signature's key is matched, and the signature is not
        // checked against any data.
        if (signature_text.find_first_not_of(" \t\r\n") == std::string_view::npos) return missing("Signature required");
        auto sig = parse_sshsig(signature_text);
        if (!sig) return fail("Invalid SSH signature: " + sig.error());
        std::string out;
        for (const AllowedSigner& s : allowed.value().signers) {
            // Each matching line's principals field is appended whole, so a line listing several
            // names prints them on one line as written.
            if (s.key.blob != sig.value().key.blob || refusal_of(s, {}, clock_now(now))) continue;
            out.append(s.principals).append("\n");
        }
        if (out.empty()) return verdict(false, "❌ No principal matched " + key_words(sig.value().key));
        return verdict(true, out);
    });
}

}  // namespace tessara
