// The one application record. The whole window is redrawn from it every
// frame; nothing else holds application state and nothing of it is saved.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/checksum.h"
#include "actions/encrypt.h"
#include "actions/fingerprint.h"
#include "actions/hmac.h"
#include "actions/keygen.h"
#include "actions/sign.h"
#include "actions/otp_scan.h"
#include "actions/totp.h"
#include "crypto/jws.h"
#include "gui/age_state.h"
#include "gui/clipboard.h"
#include "gui/file_dialog.h"
#include "gui/jobs.h"
#include "gui/output.h"
#include "gui/pages/keys_passphrase.h"
#include "gui/pages/strength_estimate.h"
#include "gui/ssh_state.h"

namespace tessara {

enum class Tab : std::uint8_t { Encrypt, Sign, Keys, Jwt, Hmac, Passwords, Totp, Certs, Tools };
inline constexpr std::size_t kTabCount = 9;

// The choices of the pages' chips that the engine has no enum for.
enum class EncryptMode : std::uint8_t { Encrypt, Decrypt };
// Also the HMAC page's: its chips read "Sign" and "Verify" too.
enum class SignMode : std::uint8_t { Sign, Verify };
enum class JwtMode : std::uint8_t { Decode, Verify, Sign };
// What Verify checks the signature with.
enum class JwtKeySource : std::uint8_t { Secret, Key };
enum class PasswordMode : std::uint8_t { Hash, Verify };
enum class PasswordAlgo : std::uint8_t { Bcrypt, Argon2id };
enum class CertMode : std::uint8_t { FullInfo, ExpiryOnly, Chain, Request, Match, Pkcs12 };
// The Tools page's sub-tools.
enum class Tool : std::uint8_t { Strength, Fingerprint, SecureWipe, Hex };
enum class FingerprintMode : std::uint8_t { Compute, VerifyList, MakeList };
enum class HexMode : std::uint8_t { Encode, Decode };

struct StatusLine {
    std::string message;
    bool is_error = false;
};

inline constexpr std::size_t kLogCapacity = 200;

// Secret fields and output slots (passphrases, keys, passwords, plaintexts)
// are SecretStrings: they wipe what they held when they change or go, and
// the widgets bound to them wipe the toolkit's copies of what was typed.
struct App {
    // Shell
    Tab tab = Tab::Encrypt;
    bool light_mode = false;
    bool show_help = false;
    std::uint64_t help_topic = 0;
    bool run_requested = false;
    bool clear_requested = false;
    std::vector<LogEntry> log;
    bool log_open = false;
    std::optional<StatusLine> status;
    PageJob keygen_job;
    // The kind the running key job was started for: its key is shown only
    // while that kind is still chosen.
    std::optional<KeyKind> keygen_job_kind;
    PageJob password_job;
    // The file dialog that is open, and what its answer is for.
    std::optional<PendingDialog> dialog;
    // Per tab: whether the output slot holds a secret (saved owner-only,
    // taken off the clipboard again after Copy).
    std::array<bool, kTabCount> output_secret{};
    ClipboardGuard clipboard;

    // Encrypt
    EncryptMode enc_mode = EncryptMode::Encrypt;
    Cipher enc_cipher = Cipher::Aes256Gcm;
    SecretString enc_input;
    SecretString enc_passphrase;
    bool show_passphrase = false;
    SecretString enc_output;
    // The Format row and the age format's fields.
    AgeFields age;

    // Sign
    SignMode sign_mode = SignMode::Sign;
    SignAlgo sign_algo = SignAlgo::Ed25519;
    std::string sign_private_key_path;
    std::string sign_public_key_path;
    std::string sign_data;
    std::string sign_signature;
    SecretString sign_output;

    // Keys
    KeyKind key_kind = KeyKind::Aes256;
    std::string rsa_bits = "2048";
    std::string key_length = "32";
    SecretString keys_output;
    KeyPassphraseFields key_phrase;  // Passphrase kind, look-alikes

    // JWT
    JwtMode jwt_mode = JwtMode::Decode;
    // A token is a bearer credential: whoever holds it is let in.
    SecretString jwt_token;
    SecretString jwt_secret;
    bool jwt_show_secret = false;
    JwtKeySource jwt_key_source = JwtKeySource::Secret;
    std::string jwt_key_path;  // a public key, certificate, JWK or JWKS file
    std::string jwt_key_text;  // or the same pasted
    std::string jwt_key_id;
    std::string jwt_expected_issuer;
    std::string jwt_expected_audience;
    JwsAlg jwt_sign_alg = JwsAlg::HS256;
    std::string jwt_payload;
    std::string jwt_sign_key_path;
    std::string jwt_sign_kid;
    bool jwt_add_iat = false;
    bool jwt_add_exp = false;
    std::string jwt_exp_minutes = "60";
    SecretString jwt_output;

    // HMAC
    SignMode hmac_mode = SignMode::Sign;
    HmacAlgo hmac_algo = HmacAlgo::Sha256;
    std::string hmac_message;
    SecretString hmac_key;
    bool hmac_show_key = false;
    std::string hmac_expected;
    SecretString hmac_output;

    // Passwords
    PasswordMode pw_mode = PasswordMode::Hash;
    PasswordAlgo pw_algo = PasswordAlgo::Bcrypt;
    SecretString pw_password;
    bool pw_show_password = false;
    std::string bcrypt_cost = "12";
    std::string pw_hash;
    SecretString pw_output;

    // TOTP
    std::uint64_t totp_digits = 6;
    std::uint64_t totp_period = 30;
    TotpAlgo totp_algo = TotpAlgo::Sha1;
    SecretString totp_secret;
    bool totp_show_secret = false;
    SecretString totp_output;
    // "Issuer — account" of the otpauth link the shown code came from.
    std::string totp_caption;
    // What the shown code was made from, so that the code of the next time
    // step can take its place when its step ends.
    struct TotpSource {
        SecretString secret;  // the field as it was
        unsigned digits = 6;
        std::uint64_t period = 30;
        TotpAlgo algo = TotpAlgo::Sha1;
        std::int64_t step = 0;  // the time step the shown code belongs to
    };
    std::optional<TotpSource> totp_source;
    // HOTP: the TOTP/HOTP chip and the counter field.
    OtpKind totp_kind = OtpKind::Totp;
    std::string totp_counter = "0";
    bool totp_code_is_hotp = false;  // the shown code has no countdown
    // Browse's answer, scanned as soon as it arrives.
    std::string totp_scan_path;
    // The accounts the last scan found when it found several, to pick from.
    std::vector<OtpAccount> totp_accounts;
    // Scans of image files and of the screen run as jobs: what the newest
    // one found, handed over by its worker.
    struct TotpScan {
        std::string source;  // "file", "screen"
        std::optional<Result<std::vector<OtpAccount>>> found;
    };
    PageJob totp_scan_job;
    std::shared_ptr<TotpScan> totp_scan;
    // Show QR: the code drawn, and when it was shown (seconds of the frame
    // clock) and last drawn (frame number), so that it goes after 60 s or
    // once another page has been drawn.
    std::optional<QrMatrix> totp_qr;
    double totp_qr_since = 0;
    int totp_qr_frame = 0;

    // Certs
    CertMode cert_mode = CertMode::FullInfo;
    std::string cert_path;
    SecretString cert_output;
    std::string cert_roots_path;  // Chain: empty for the system's roots
    std::string cert_host;        // Chain: optional
    std::string cert_key_path;    // Match
    SecretString cert_password;   // PKCS#12
    bool cert_show_password = false;
    PageJob cert_job;             // Chain, Request and PKCS#12 run on a worker

    // Tools: each sub-tool has its own fields, and its own job where it has one.
    Tool tool_kind = Tool::Strength;
    SecretString tool_input;            // the Strength passphrase
    bool tool_show_passphrase = false;  // the Strength tool's field
    std::shared_ptr<StrengthEstimateState> tool_estimate;  // its attacker's estimate
    SecretString fingerprint_input;
    SecretString fingerprint_output;
    PageJob fingerprint_job;
    FingerprintMode fingerprint_mode = FingerprintMode::Compute;
    DigestAlgo fingerprint_algo = DigestAlgo::Sha256;
    std::string fingerprint_expected;  // the publisher's value, as pasted
    std::string sums_path;             // the checksum file to verify
    std::string sums_folder;           // the folder to list
    SecretString sums_output;          // the verification's text
    SecretString sums_list;            // the list made, to save
    // The table of the verification shown; a job fills its own, which the
    // page takes when that job is the newest.
    std::shared_ptr<SumsReport> sums_report;
    std::shared_ptr<SumsReport> sums_pending;
    // The same for the comparison drawn under the fingerprint, and the list made.
    std::shared_ptr<FingerprintReport> fingerprint_report, fingerprint_pending;
    std::shared_ptr<MadeList> made_list, made_pending;
    PageJob sums_job;
    PageJob make_sums_job;
    std::string wipe_path;
    bool wipe_confirmed = false;
    SecretString wipe_output;
    PageJob wipe_job;
    HexMode hex_mode = HexMode::Encode;
    SecretString hex_input;
    SecretString hex_output;

    // The SSH parts of the Keys and Sign pages.
    SshUiState ssh;
};

// The output slot of a tab (the page's last successful result); on the Tools
// page, the shown sub-tool's, none for Strength.
SecretString* output_slot(App& app, Tab tab);

// The record with its initial values; also installs the dark theme when a
// GUI context is current.
std::unique_ptr<App> create_app();

}  // namespace tessara
