/*
 * Builds and draws the help: a strip of topic buttons and, below it, a card holding the chosen
 * topic's lines. The text of every topic is built once, on the first call to help_content, as
 * vectors of HelpLine whose kind decides the style draw_line gives each line. The Start topic and
 * the last topic then get the full keyboard list spliced in after their Ctrl+L row. help_topics
 * gives the buttons' icons and names in the same order as the built topics, and app.help_topic is
 * the index shared by the strip and the card. Each drawn line is also noted as a label for the
 * accessibility tree, since the text is drawn by hand rather than as widgets.
 */
#include "gui/help.h"

#include <imgui.h>
#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "gui/a11y/tree.h"
#include "gui/app.h"
#include "gui/fonts.h"
#include "gui/keyboard.h"
#include "gui/layout.h"
#include "gui/probe.h"
#include "gui/scrolling.h"
#include "gui/theme.h"

namespace tessara {
namespace {

using K = HelpKind;

// Shorthands for the HelpLine kinds. The second field holds a row's icon or, for a shortcut, its
// key text, which is what with_keyboard_rows matches on.
HelpLine title(std::string t) { return {K::Title, {}, std::move(t)}; }
HelpLine body(std::string t) { return {K::Body, {}, std::move(t)}; }
HelpLine section(std::string t) { return {K::Section, {}, std::move(t)}; }
HelpLine row(std::string icon, std::string t) { return {K::Row, std::move(icon), std::move(t)}; }
HelpLine shortcut(std::string key, std::string t) { return {K::Shortcut, std::move(key), std::move(t)}; }
// A rule carries no text: draw_line gives it spacing above and below a line, and notes no label
// for it.
HelpLine rule_line() { return {K::Rule, {}, {}}; }

// The timing advisory on RSA decryption in OpenSSL (the "Marvin" family),
// fixed in 3.0.8; the window's RSA code is OpenSSL's.
constexpr char kRsaAdvisory[] = "CVE-2022-4304";
// Shown as plain text at the end of the Sign topic's advisory section; nothing here opens it.
constexpr char kRsaAdvisoryAddress[] = "https://www.openssl.org/news/secadv/20230207.txt";
// Named in both the Keys and About topics, so the type's name in the text comes from one place.
constexpr char kSelfWipingType[] = "SecretString";
// IMGUI_VERSION is joined in at compile time, so this gives the version of the toolkit headers
// built against, while the OpenSSL version shown elsewhere comes from the library at run time.
constexpr char kBuiltWith[] =
    "C++, Dear ImGui " IMGUI_VERSION ", GLFW, FreeType, fontconfig, OpenSSL, libargon2, ICU";

// The keys beyond the two above, listed after them.
std::vector<HelpLine> keyboard_rows() {
    // Returns a fresh vector on each call; with_keyboard_rows copies it into a topic, so the Start
    // and About topics list the same keys in the same order.
    return {
        shortcut("Ctrl+1…9", "Open a tool page, in sidebar order"),
        shortcut("Tab", "Next control (Shift+Tab: previous)"),
        shortcut("Arrows", "Move between the chips of a row"),
        shortcut("Space/Enter", "Press the focused button or chip"),
        shortcut("Ctrl+Shift+C", "Copy the output"),
        shortcut("Ctrl+S", "Save the output to a file"),
        shortcut("Ctrl+T", "Switch between dark and light theme"),
        shortcut("F1", "Open or close the help"),
        shortcut("Esc", "Close the help"),
        shortcut("Ctrl+plus/minus", "Zoom the window in or out (100% to 200%)"),
        shortcut("Ctrl+0", "Zoom back to 100%"),
    };
}

// The lines with the keyboard rows put after the line for this key.
std::vector<HelpLine> with_keyboard_rows(std::vector<HelpLine> lines, const std::string& after_key) {
    // Walks to the first shortcut whose key text equals after_key and inserts the rows right after
    // it; the break stops at that first match, so a key listed twice gets the rows only once. When
    // no line matches, the lines come back unchanged and the keyboard list is not added to that
    // topic at all.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == K::Shortcut && lines[i].icon == after_key) {
            const std::vector<HelpLine> rows = keyboard_rows();
            // i + 1 is at most lines.size(), so the insert position is valid even when the
            // matching shortcut is the topic's last line.
            lines.insert(lines.begin() + std::ptrdiff_t(i + 1), rows.begin(), rows.end());
            break;
        }
    }
    return lines;
}

// Asks the library loaded at run time, not the headers, for its version number. The result picks
// which of the two advisory sentences the Sign topic shows, and it is read only when the topics
// are built, once per process.
bool rsa_library_fixed() { return OpenSSL_version_num() >= 0x30000080L; }

std::vector<std::vector<HelpLine>> build_topics() {
    // One slot per topic, indexed as help_topics lists them; each slot below is then filled by
    // assignment.
    std::vector<std::vector<HelpLine>> t(kHelpTopicCount);
    t[0] = {
        title("🚀 Quick Start Guide"),
        body("Tessara is your offline Swiss Army knife for modern cryptography."),
        body("Everything runs 100% locally — your keys and data never leave your machine."),
        section("Getting Started"),
        row("1️⃣", "Pick a tool from the sidebar (Encrypt, Sign, Keys, etc.)"),
        row("2️⃣", "Choose your algorithm and mode using the colored chips"),
        row("3️⃣", "Enter your data in the input fields"),
        row("4️⃣", "Click the action button (Encrypt, Generate, etc.)"),
        row("5️⃣", "Copy to clipboard or Save to file"),
        section("Keyboard Shortcuts"),
        shortcut("Ctrl+Enter", "Execute the current action"),
        shortcut("Ctrl+L", "Clear the output panel"),
        section("Design Principles"),
        row("🔒", "Zero-trust: nothing is sent over the network, ever"),
        row("🧹", "All key material is zeroized from memory after use"),
        row("⚡", "Background threading for slow operations (RSA, Argon2)"),
        row("🎨", "Dark & Light themes — toggle with the button top-right"),
        row("📦", "Single binary, no installer, no config files needed"),
        rule_line(),
        section("Quick Reference"),
        row("🔒", "Encrypt — AES-256-GCM or ChaCha20-Poly1305"),
        row("✍️", "Sign — Ed25519 or RSA-PSS digital signatures"),
        row("🔑", "Keys — Generate AES, RSA, Ed25519, passwords"),
        row("📦", "JWT — Decode & verify JSON Web Tokens"),
        row("🛡️", "HMAC — SHA-256/512 message authentication"),
        row("🔐", "Passwords — bcrypt & Argon2id hashing"),
        row("⏰", "TOTP — 2FA code generation (SHA-1/SHA-256)"),
        row("📜", "Certs — X.509 certificate inspection"),
        row("🔧", "Tools — Strength checker, fingerprint, hex, wipe"),
    };
    t[1] = {
        title("🔒 Encryption & Decryption"),
        body("Symmetric authenticated encryption with passphrase-based key derivation."),
        section("AES-256-GCM"),
        row("✅", "NIST approved — US government standard"),
        row("📏", "256-bit key + 96-bit nonce + authentication tag"),
        row("⚡", "Hardware-accelerated AES-NI on modern CPUs"),
        body("Best for: general purpose encryption, file protection, maximum interop."),
        section("ChaCha20-Poly1305"),
        row("✅", "Designed by Daniel J. Bernstein — no timing side-channels"),
        row("📏", "256-bit key + 96-bit nonce + Poly1305 MAC"),
        row("📱", "Faster in software when AES-NI is unavailable"),
        body("Best for: mobile, embedded, ARM, or non-Intel platforms."),
        section("Key Derivation (Argon2id)"),
        row("🧠", "Memory-hard: 64 MiB RAM, 3 iterations, 4 parallel lanes"),
        row("🛡️", "Makes brute-force / GPU attacks extremely expensive"),
        row("🧂", "Random salt stored alongside ciphertext (safe)"),
        section("How It Works"),
        row("➡️", "Encrypt: passphrase → Argon2id → 256-bit key → cipher → Base64"),
        row("⬅️", "Decrypt: Base64 → extract salt + nonce → Argon2id → plaintext"),
        row("📋", "Envelopes broken over lines (as mail wraps them) decrypt as they are"),
        section("Passphrase Requirements"),
        row("📏", "Minimum 8 characters"),
        row("🔤", "At least 2 of: uppercase, lowercase, digits, symbols"),
        row("✅", "Or anything the Strength tool rates STRONG (16+ characters of any kind)"),
        body("Tip: use the Strength tool to evaluate passphrases before encrypting."),
        section("The age format (Format: age)"),
        row("✅", "Texts and files that age and age-keygen read and write, byte for byte"),
        row("🔑", "To age1… keys, SSH keys (ssh-ed25519, ssh-rsa) or a passphrase (scrypt)"),
        row("📏", "Files of any size in 64 KiB chunks; the output appears only once complete"),
    };
    // The advisory's title and sentences are assembled here, so the library name, its version and
    // the affected or not-affected sentence are those of the running process at the moment the
    // topics were first built.
    t[2] = {
        title("✍️ Digital Signatures"),
        body("Prove authorship and detect tampering without sharing secrets."),
        section("Ed25519 (Recommended)"),
        row("⚡", "Blazing fast: sign + verify in microseconds"),
        row("📏", "Fixed 256-bit keys, 64-byte signatures"),
        row("🔒", "Deterministic — same input always produces same signature"),
        body("Best for: general signing, SSH keys, software releases, APIs."),
        section("RSA-PSS with SHA-256"),
        row("🛡️", "IND-CCA2 secure — upgraded from legacy PKCS#1 v1.5"),
        row("📏", "2048–8192 bit keys, variable signature size"),
        row("🔄", "Randomized padding for extra security"),
        row("🧂", "Signs with a 32-byte salt; verifies signatures of any salt length"),
        body("Best for: legacy-system interop, enterprise requirements."),
        section("SSH signatures"),
        row("🔑", "Sign with an SSH private key and a namespace (file, or git for commits)"),
        row("✅", "Verify against allowed_signers and a principal, or a single public key"),
        row("📄", "The armored SSH SIGNATURE block ssh-keygen -Y writes and checks"),
        section("Workflow"),
        row("1️⃣", "Generate a key pair in the Keys tab"),
        row("2️⃣", "Paste the private key + your data → Sign"),
        row("3️⃣", "Share: data + signature + public key"),
        row("4️⃣", "Recipient: paste all three → Verify"),
        section(std::string("⚠️ RSA Advisory (") + kRsaAdvisory + ")"),
        body(rsa_library_fixed()
                 ? "The " + rsa_library_name_and_version() +
                       " in use is not affected: its timing side-channel (Marvin Attack) was fixed in 3.0.8."
                 : "The " + rsa_library_name_and_version() +
                       " has a known timing side-channel (Marvin Attack)."),
        body("Affects: RSA PKCS#1 v1.5 decryption only."),
        body("We mitigate by using PSS for signing and OAEP for encryption."),
        body(std::string("Tracking: ") + kRsaAdvisoryAddress),
    };
    t[3] = {
        title("🔑 Key Generation"),
        body("All keys are generated using OS-level CSPRNG (cryptographically secure)."),
        section("AES-128 / AES-256"),
        row("📏", "128-bit (32 hex) or 256-bit (64 hex) symmetric keys"),
        row("🔄", "Fresh random key each time — no two are ever the same"),
        body("Use for: encrypting data with AES-GCM in other tools or APIs."),
        section("RSA Key Pair"),
        row("📏", "2048, 3072, 4096, or 8192 bits"),
        row("📄", "PEM-encoded: PKCS#1 (private + public)"),
        row("⏳", "Generation runs in background thread (RSA is slow)"),
        body("Use for: asymmetric encryption, digital signatures."),
        section("Ed25519 Key Pair"),
        row("⚡", "Instant generation — always 256-bit"),
        row("📄", "PEM-encoded: PKCS#8 (private) + SPKI (public)"),
        body("Use for: signing, SSH keys, lightweight authentication."),
        section("SSH key"),
        row("⚡", "Ed25519, ECDSA P-256/384/521 or RSA 3072/4096, in OpenSSH's format"),
        row("🔒", "Optional passphrase: bcrypt-pbkdf (16 rounds) and aes256-ctr, as ssh-keygen"),
        row("📄", "Save as writes the private key (0600) and its .pub beside it"),
        row("🔍", "Inspect: any key file, authorized_keys or known_hosts, with ssh-keygen's fingerprints"),
        section("Random Hex"),
        row("🔢", "Any length from 1–128 bytes (2–256 hex chars)"),
        body("Use for: API keys, tokens, nonces, session IDs."),
        section("Password Generator"),
        row("🎲", "Crypto-random with guaranteed character diversity"),
        row("🔤", "Always includes: uppercase + lowercase + digit + symbol"),
        row("📏", "Configurable length (8–128 characters)"),
        row("🔍", "Optionally without look-alikes: 0 O o 1 l I | 5 S 2 Z 8 B"),
        body("Use for: account passwords, database credentials, secrets."),
        section("Passphrase"),
        row("🎲", "Words drawn uniformly from the EFF large list: 6 words from 7,776 give 77.5 bits"),
        row("📏", "4–20 words, joined by -, a space, ., _ or nothing"),
        row("🔤", "Optionally capitalised, with a digit and a symbol for sites with class rules"),
        body("Use for: passphrases people have to remember and type."),
        section("Security"),
        row("🧹", std::string("Private keys are wrapped in ") + kSelfWipingType),
        row("🔒", "Key buffers zeroized from memory immediately after use"),
    };
    t[4] = {
        title("📦 JSON Web Tokens (JWT)"),
        body("Inspect, decode, and verify JWTs used in APIs and authentication."),
        section("Decode (No Verification)"),
        row("🔍", "Splits token into header.payload.signature"),
        row("📋", "Pretty-prints JSON with indentation"),
        row("🔢", "Numbers shown exactly as the token writes them"),
        row("⚠️", "Does NOT check signature validity"),
        body("Use for: debugging tokens, inspecting claims and expiry."),
        section("Verify (HMAC-SHA256)"),
        row("✅", "Decodes AND validates the signature"),
        row("🔑", "Enter the shared secret used to sign the token"),
        row("✅❌", "Shows VALID or INVALID with decoded content"),
        body("Use for: validating tokens before trusting claims."),
        section("Verify with a key (RS, PS, ES, EdDSA)"),
        row("🔑", "Key source Key: a PEM public key, a certificate, a JWK or a JWKS"),
        row("🔍", "In a JWKS the token's kid, or the Key ID field, picks the key"),
        row("⚠️", "The key decides the algorithm: HS* and none never pass with a key"),
        row("⏰", "Expiry, not-before, issuer and audience are shown, never enforced"),
        section("Sign"),
        row("✍️", "Algorithm, JSON payload, then a secret (HS*) or a PEM private key"),
        section("What's in a JWT?"),
        row("📦", "Header: algorithm + token type (e.g., HS256)"),
        row("📋", "Payload: claims (sub, iat, exp, custom data)"),
        row("✍️", "Signature: HMAC or RSA proof of integrity"),
    };
    t[5] = {
        title("🛡️ HMAC Authentication"),
        body("Hash-based Message Authentication Code — prove a message is genuine."),
        section("Algorithms"),
        row("🔵", "SHA-256 — 256-bit MAC (64 hex chars)"),
        row("🟣", "SHA-512 — 512-bit MAC (128 hex chars)"),
        section("Sign (Compute)"),
        row("➡️", "Enter message + secret key → get hex MAC"),
        body("Share the MAC alongside your message for the recipient to verify."),
        section("Verify"),
        row("➡️", "Enter message + key + expected MAC hex"),
        row("✅", "VALID = MAC matches (message is authentic)"),
        row("❌", "INVALID = message was tampered or wrong key"),
        section("Security"),
        row("🛡️", "Comparison uses raw-byte constant-time equality (OpenSSL CRYPTO_memcmp)"),
        row("⏱️", "Prevents timing attacks — no information leaks from comparison speed"),
        body("Note: HMAC requires both parties to share the same secret key."),
    };
    t[6] = {
        title("🔐 Password Hashing"),
        body("One-way hashing for storing passwords securely. Cannot be reversed."),
        section("bcrypt"),
        row("📏", "Cost factor 4–31 (default 12 = ~250ms)"),
        row("🧂", "Built-in salt — same password gives different hash each time"),
        row("🏢", "Industry standard for web applications"),
        body("Best for: user login systems, web APIs."),
        section("Argon2id"),
        row("🧠", "Memory-hard: 64 MiB RAM, 3 iterations, 4 lanes"),
        row("🏆", "Winner of the Password Hashing Competition (2015)"),
        row("🛡️", "Resists GPU/ASIC brute-force attacks"),
        body("Best for: new projects, high-security applications."),
        section("Hash (Mode)"),
        row("➡️", "Enter password → get hashed output"),
        row("⏳", "Runs in background thread (won't freeze the UI)"),
        section("Verify (Mode)"),
        row("➡️", "Enter password + stored hash → MATCH or NO MATCH"),
        body("Tip: store the full hash output (including $2b$ or $argon2id$ prefix)."),
    };
    t[7] = {
        title("⏰ TOTP 2FA Codes"),
        body("Time-based One-Time Passwords for two-factor authentication."),
        section("What is TOTP?"),
        row("📱", "The 6/8 digit codes used by Google Authenticator, Authy, etc."),
        row("⏱️", "Code changes every 30 or 60 seconds"),
        row("🔑", "Based on a shared Base32 secret + current time"),
        section("Configuration"),
        row("🔢", "Digits: 6 (standard) or 8 (extra security)"),
        row("⏰", "Period: 30s (standard) or 60s"),
        row("🧮", "Hash: SHA-1 (most compatible) or SHA-256 (stronger)"),
        section("Usage"),
        row("1️⃣", "Enter your Base32 secret (from authenticator setup QR)"),
        row("2️⃣", "Choose digits, period, and hash algorithm"),
        row("3️⃣", "Click Generate Code → see current code + countdown"),
        section("SHA-1 vs SHA-256"),
        row("🟢", "SHA-1: maximum compatibility (Google, GitHub, etc.)"),
        row("🟣", "SHA-256: stronger hash, but not all services support it"),
        body("Tip: short secrets are automatically padded to meet the algorithm's minimum."),
        section("QR codes, HOTP and SHA-512"),
        row("📱", "Scan image…, Scan screen, Scan clipboard, or drop an image on the page: set-up codes and "
                  "authenticator exports (several accounts: pick one)"),
        row("🔑", "Show QR: the current secret as a QR code, gone after 60 s; Save PNG is readable by you only"),
        row("🔢", "HOTP: counter-based codes; Next moves the counter on"),
        row("🧮", "SHA-512: the third hash of RFC 6238"),
    };
    t[8] = {
        title("📜 X.509 Certificate Inspector"),
        body("Inspect TLS/SSL certificates without leaving the app."),
        section("Inspect (PEM File)"),
        row("📋", "Name a PEM certificate file (-----BEGIN CERTIFICATE-----)"),
        row("🔍", "Shows: subject, issuer, serial, validity dates"),
        row("📅", "Shows the validity window: Not Before and Not After"),
        section("Inspect (DER File)"),
        row("📂", "Browse to a .pem or .crt file"),
        row("📋", "Same output as a PEM file"),
        section("What You'll See"),
        row("👤", "Subject: who the cert is issued to (CN, O)"),
        row("🏢", "Issuer: the Certificate Authority"),
        row("📅", "Not Before / Not After: validity window"),
        row("🔢", "Serial number: unique cert identifier"),
        row("🛡️", "CA flag: whether it can sign other certificates"),
        section("Workbench"),
        row("📅", "Both reports end with the days left: ✅ valid, ⚠️ expiring, ❌ expired, ⏳ not yet valid"),
        row("🛡️", "Chain: every certificate of the file, its end-entity one the leaf wherever it stands, verified against the system's roots or a roots file, with an optional host name"),
        row("📄", "Request: a PKCS#10 request's subject, key, names and self-signature"),
        row("🔑", "Match: whether a private key belongs to the certificate or request"),
        row("📦", "PKCS#12: the certificates of a .p12/.pfx and whether a key is inside (never shown)"),
    };
    t[9] = {
        title("🔧 Utility Tools"),
        body("Additional crypto utilities for everyday development work."),
        section("Passphrase Strength Checker"),
        row("📊", "Real-time analysis as you type"),
        row("🎯", "Ratings: CRITICALLY WEAK → WEAK → FAIR → GOOD → STRONG → MILITARY-GRADE"),
        row("✅❌", "Shows checkmarks for: uppercase, lowercase, digits, symbols"),
        body("Based on length + character variety (same algorithm as the encryption guard)."),
        row("🎯", "Then an attacker's estimate (zxcvbn): guesses, time at 10/hour, 10⁴/s and 10¹⁰/s"),
        row("🔍", "Names the weakest pattern: common password, l33t word, keyboard walk, date..."),
        section("Key Fingerprint"),
        row("🤞", "SHA-256 hash of any data — use to identify keys or files"),
        row("📋", "Colon-separated hex format (AA:BB:CC:...)"),
        row("⏳", "Files are read in the background: a progress bar for large ones, and Cancel"),
        body("Use for: verifying public key identity, comparing file integrity."),
        section("Hex Encode / Decode"),
        row("➡️", "Encode: text → hex string (e.g., 48656c6c6f)"),
        row("⬅️", "Decode: hex string → text"),
        row("📋", "Bytes may be set apart by spaces, colons or line breaks"),
        body("Useful for inspecting binary data or preparing inputs for other tools."),
        section("Secure File Wipe"),
        row("⚠️", "IRREVERSIBLE — overwrites the file 3 times (zeros, ones, random)"),
        row("🗑️", "Then deletes the file from disk"),
        row("✅", "Requires confirmation checkbox before execution"),
        row("⏳", "Runs in the background; Cancel stops between writes and leaves the file, no longer the original"),
        body("Use for: destroying sensitive files (keys, certs, secrets)."),
    };
    // The Version and Credit lines take TESSARA_VERSION and TESSARA_CREDIT, which must be string
    // literals for the "v" prefix to join by concatenation. The Space line's fourth field, 6, is
    // the gap draw_line leaves.
    t[10] = {
        title("ℹ️ About Tessara"),
        {K::Version, {}, "v" TESSARA_VERSION},
        {K::Credit, {}, TESSARA_CREDIT},
        section("What is Tessara?"),
        body("A military-grade cryptographic toolkit that runs entirely offline."),
        body("Built in C++ on proven libraries — no network calls, no telemetry."),
        section("Feature Summary"),
        row("🔒", "AES-256-GCM & ChaCha20-Poly1305 encryption"),
        row("✍️", "Ed25519 & RSA-PSS (IND-CCA2) digital signatures"),
        row("🔑", "CSPRNG key generation (AES, RSA, Ed25519, passwords)"),
        row("📦", "JWT decode & HMAC-SHA256 verify"),
        row("🛡️", "HMAC-SHA256/512 with constant-time comparison"),
        row("🔐", "bcrypt & Argon2id password hashing"),
        row("⏰", "TOTP 2FA (SHA-1 & SHA-256)"),
        row("📜", "X.509 certificate inspection"),
        row("🔧", "Passphrase strength, fingerprint, hex, secure wipe"),
        section("Security Architecture"),
        row("🧹", std::string("Private keys wrapped in ") + kSelfWipingType),
        row("⏱️", "HMAC uses raw-byte constant-time comparison"),
        row("⚡", "Background threading for RSA keygen & password hashing"),
        row("⚠️",
            rsa_library_name_and_version() + " " + kRsaAdvisory + " — see Signing help for details"),
        rule_line(),
        {K::Space, {}, {}, 6},
        {K::Subheading, {}, "Command Line Interface"},
        body("Full CLI available: tess --help (same engine, terminal interface)."),
        section("Keyboard Shortcuts"),
        shortcut("Ctrl+Enter", "Execute current action"),
        shortcut("Ctrl+L", "Clear output"),
        section("License & Credits"),
        body(""),
        body(std::string("Built with: ") + kBuiltWith),
        section("Sister Project"),
        row("🔄", "Morphwell (mw) — Encode, Decode, Hash"),
    };
    // Both Start and About list Ctrl+Enter and Ctrl+L, and the remaining keys follow Ctrl+L. Each
    // vector is moved in and the longer one moved back.
    t[0] = with_keyboard_rows(std::move(t[0]), "Ctrl+L");
    // kHelpTopicCount - 1 is the last slot, the same one help_content falls back to for an index
    // out of range.
    t[kHelpTopicCount - 1] = with_keyboard_rows(std::move(t[kHelpTopicCount - 1]), "Ctrl+L");
    return t;
}

// The kind alone decides the colour, size and weight, with sizes given in points to text and
// vspace. The switch handles every kind, so each line draws something or at least leaves its gap.
void draw_line(const HelpLine& line) {
    const Palette& p = current_palette();
    switch (line.kind) {
        case K::Title:
            text(line.text, p.heading_text, 20, Weight::Bold);
            vspace(4);
            break;
        case K::Body:
            text(line.text, p.body_text, 12.5f);
            break;
        case K::Section:
            vspace(10);
            text(line.text, p.accent, 14, Weight::Bold);
            vspace(3);
            break;
        case K::Row:
            // Icon and text go out as one string with two-space gaps, so the icons line up along
            // the left without a table.
            text("  " + line.icon + "  " + line.text, p.body_text, 12.5f);
            break;
        case K::Shortcut:
            // The key, in brackets, monospaced, bold and in the accent colour, then the
            // description on the same line after SameLine.
            text("  [" + line.icon + "]", p.accent, 12, Weight::Bold, Family::Mono);
            ImGui::SameLine();
            text("— " + line.text, p.body_text, 12);
            break;
        case K::Version:
            text(line.text, p.body_text, 14);
            vspace(4);
            break;
        case K::Credit:
            text(line.text, p.accent, 16, Weight::Bold);
            break;
        case K::Subheading:
            text(line.text, p.heading_text, 13, Weight::Bold);
            vspace(2);
            break;
        case K::Rule:
            vspace(8);
            rule();
            vspace(8);
            break;
        case K::Space:
            // Only Space lines use the space field; every other kind leaves it at its default.
            vspace(line.space);
            break;
    }
    // The help's text is drawn by hand; a reader reads it line by line.
    if (line.kind == K::Shortcut) {
        // A shortcut reads as key then description, for example "Ctrl+S: Save the output to a
        // file". A row, by contrast, reads only its text, without the icon.
        a11y::note_label(line.icon + ": " + line.text);
    } else if (line.kind != K::Rule && line.kind != K::Space) {
        // Rules and spaces carry no text and are not noted; an empty body line is still noted,
        // with its empty text.
        a11y::note_label(line.text);
    }
}

}  // namespace

// OPENSSL_VERSION_STRING gives the version text without the library's name, so the name is put in
// front here. Both the Sign and About topics use this.
std::string rsa_library_name_and_version() {
    return std::string("OpenSSL ") + OpenSSL_version(OPENSSL_VERSION_STRING);
}

// Eleven entries, in the order build_topics fills its slots, so button i in the strip shows topic
// i's lines. The vector is built once and kept for the whole process.
const std::vector<HelpTopic>& help_topics() {
    static const std::vector<HelpTopic> topics = {
        {"🚀", "Start"}, {"🔒", "Encrypt"}, {"✍", "Sign"},      {"🔑", "Keys"},
        {"📦", "JWT"},   {"🛡", "HMAC"}, {"🔐", "Passwords"}, {"⏰", "TOTP"},
        {"📜", "Certs"}, {"🔧", "Tools"},   {"ℹ", "About"},
    };
    return topics;
}

const std::vector<HelpLine>& help_content(std::uint64_t topic) {
    // Built on the first call and kept, so the help's text, including the advisory sentence, does
    // not change while the window runs.
    static const std::vector<std::vector<HelpLine>> topics = build_topics();
    // An index at or past the count is clamped to the last topic, so an out-of-range help_topic
    // still shows a page rather than reading past the end.
    return topics[std::min(topic, kHelpTopicCount - 1)];
}

// Draws the topic strip and then the card. A click changes app.help_topic at once, so the card
// below shows the new topic in the same frame, while the strip's highlight follows on the next.
void help_panel(App& app) {
    const Palette& p = current_palette();
    const auto& topics = help_topics();
    // The strip wraps onto more rows when the card is narrow.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(4), px(4)));
    // Measured once before the buttons, so every button is checked against the same right edge of
    // the card's content.
    const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < topics.size(); ++i) {
        const std::string label = std::string(topics[i].icon) + " " + topics[i].name;
        const bool selected = app.help_topic == i;
        ImFont* f = font(12);
        // display_text turns the label into what is actually drawn; the width and the glyph note
        // are both taken from that shown text.
        const std::string shown = display_text(label);
        // Characters the font lacks are reported, so the shell can add them and draw the frame
        // again before showing it.
        note_glyphs(f, shown);
        // The width the button will take: its text at the 12-point font plus the frame padding on
        // both sides. It is measured before drawing so the wrap can be decided first.
        const float width =
            f->CalcTextSizeA(f->FontSize, 1e9f, 0, shown.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
        // The first button starts the strip; each later one goes on the same line unless its right
        // edge would pass right_edge. For example, a button starting at x 480 with width 140 would
        // end at 620; with right_edge at 600, it starts a new row.
        if (i > 0) {
            ImGui::SameLine();
            if (ImGui::GetCursorScreenPos().x + width > right_edge) ImGui::NewLine();
        }
        ImGui::PushFont(f);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(selected ? p.accent : p.body_text));
        // Unselected buttons get a transparent fill, so only the chosen topic looks pressed.
        ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(selected ? p.idle_fill : Rgba8{0, 0, 0, 0}));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(6));
        // The help opens with the focus on its topic.
        if (selected) take_help_focus();
        // ##topic keeps the shown label unchanged while giving the button an ID of its own.
        const bool clicked = ImGui::Button((shown + "##topic").c_str());
        // Pops happen in reverse order of the pushes just above: the rounding, the two colours,
        // then the font. The ItemSpacing push stays in place until the strip ends.
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
        ImGui::PopFont();
        // The plain name, without the icon, is what the accessibility tree gets for the button.
        report_item(topics[i].name);
        // A selected topic is marked as such for a screen reader, in addition to its visual
        // highlight.
        if (selected) a11y::note_selected();
        if (clicked) app.help_topic = i;
    }
    ImGui::PopStyleVar();
    vspace(12);
    // Everything in the lambda is drawn inside the card named help_card.
    standard_card(
        [&] {
            // Long topics scroll inside the card, which never grows past 500:
            // the child takes the height its content had last frame.
            ImGuiStorage* storage = ImGui::GetStateStorage();
            // The key lives in the window's state storage and holds the content height measured on
            // the previous frame.
            const ImGuiID key = ImGui::GetID("help_topic_height");
            // With no value yet, the height is 500 scaled pixels. After that it is the last
            // content height, capped at 500, so a short topic shrinks the card and a long one
            // scrolls inside it. For example, content of 320 gives a 320-high child on the next
            // frame, and content of 900 gives a 500-high one.
            const float height = std::fmin(storage->GetFloat(key, px(500)), px(500));
            // A width of zero fills the card's width; the child gives the topic's lines their own
            // scrolling.
            ImGui::BeginChild("help_topic", ImVec2(0, height), ImGuiChildFlags_None, 0);
            for (const HelpLine& line : help_content(app.help_topic)) draw_line(line);
            // Cursor Y inside the child is in content space, so it includes whatever is scrolled
            // away; the trailing item spacing after the last line is taken off.
            const float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
            pass_wheel_at_ends();
            ImGui::EndChild();
            report_item("help topic");
            // Stored after EndChild for the next frame. After a topic change, the first frame uses
            // the old topic's height and the next one uses the new topic's.
            storage->SetFloat(key, content);
        },
        "help_card");
}

}  // namespace tessara
