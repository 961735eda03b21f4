// HOTP and SHA-512 codes against RFC 4226 and oathtool; QR codes
// read from images that qrencode and ImageMagick made; migration exports
// built here from their published field layout; our QR codes read by zbarimg
// and drawn as qrencode draws them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "actions/otp_scan.h"
#include "actions/totp.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "crypto/migration.h"
#include "crypto/otpauth.h"
#include "key_fixture.h"
#include "peer_process.h"

using namespace tessara;

namespace {

constexpr char kSha1Secret[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "12345678901234567890"
// "1234567890" repeated to 64 bytes, RFC 6238's SHA-512 seed.
constexpr char kSha512Secret[] =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZD"
    "GNA";

// Folds success and failure into one string, so a single EXPECT_EQ compares codes and error texts
// alike and a failure prints the error.
std::string text_of(const Result<std::string>& r) { return r.ok() ? r.value() : r.error(); }

// Removes the trailing newlines that command-line peers print after their output.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

// RFC 6238's SHA-512 rows are in test_totp.cpp, with the rest of its table.
TEST(OtpCodes, Sha512AgreesWithOathtool) {
    // Covers a short secret and a 64-byte one, 6 and 8 digits, and two instants, checking each
    // combination against oathtool.
    for (const std::string secret : {std::string("QZ1SLQB5TQ4EPJ5R"), std::string(kSha512Secret)}) {
        for (const unsigned digits : {6u, 8u}) {
            for (const std::int64_t t : {std::int64_t(0), std::int64_t(1765790000)}) {
                // -b tells oathtool the secret is Base32, and -N takes a time given as @ followed
                // by epoch seconds.
                const auto peer = peer::run({"/usr/bin/oathtool", "--totp=sha512", "-b", "-d", std::to_string(digits),
                                             "-N", "@" + std::to_string(t), secret});
                ASSERT_EQ(peer.exit_code, 0) << peer.err;
                EXPECT_EQ(text_of(totp_code_at(secret, digits, 30, TotpAlgo::Sha512, t)), trimmed(peer.out));
            }
        }
    }
}

TEST(OtpCodes, Rfc4226AppendixD) {
    const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                              "254676", "287922", "162583", "399871", "520489"};
    for (std::uint64_t counter = 0; counter < 10; ++counter) {
        // Uses the RFC 4226 key with counters 0 to 9, in order, against the RFC's published codes.
        EXPECT_EQ(text_of(hotp_code(kSha1Secret, 6, TotpAlgo::Sha1, counter)), expected[counter]) << counter;
    }
}

TEST(OtpCodes, HotpAgreesWithOathtool) {
    for (const std::string secret : {"JBFHX9CSUMMI2IFV", "QZ1SLQB5TQ4EPJ5R"}) {
        for (const unsigned digits : {6u, 8u}) {
            // Includes 2^32 and UINT64_MAX, so counters wider than 32 bits, up to the largest,
            // must agree with oathtool.
            for (const std::uint64_t counter : {0ull, 1ull, 41ull, 4294967296ull, 18446744073709551615ull}) {
                const auto peer = peer::run({"/usr/bin/oathtool", "--hotp", "-b", "-d", std::to_string(digits), "-c",
                                             std::to_string(counter), secret});
                ASSERT_EQ(peer.exit_code, 0) << peer.err;
                EXPECT_EQ(text_of(hotp_code(secret, digits, TotpAlgo::Sha1, counter)), trimmed(peer.out))
                    << secret << " " << counter;
            }
        }
    }
}

TEST(OtpCodes, ASecretOfNoBytesIsRefused) {
    const std::string refused = "Invalid TOTP secret: it decodes to no bytes.";
    // A single Base32 character holds only 5 bits, too few for one byte, so it decodes to nothing.
    // The same rule applies through hotp_code and through a link whose percent-decoded secret is
    // "a==".
    EXPECT_EQ(text_of(totp_code_at("A", 6, 30, TotpAlgo::Sha1, 59)), refused);
    EXPECT_EQ(text_of(hotp_code("A", 6, TotpAlgo::Sha1, 0)), refused);
    EXPECT_EQ(totp_text("otpauth://totp/x?secret=a%3D%3D", 6, 30, TotpAlgo::Sha1, 59).error(), refused);
    // Two characters are one byte: a key, if a short one.
    EXPECT_TRUE(totp_code_at("AB", 6, 30, TotpAlgo::Sha1, 59).ok());
}

TEST(OtpCodes, TheHotpActionAndItsCounterField) {
    // An empty secret is refused before any decoding.
    EXPECT_EQ(hotp_text("", 6, TotpAlgo::Sha1, 0).error(), "Secret required");
    EXPECT_EQ(hotp_text(kSha1Secret, 6, TotpAlgo::Sha1, 9).value().text.view(), "520489");
    const std::string link = std::string("otpauth://hotp/RFC:4226?secret=") + kSha1Secret + "&counter=3";
    // The link carries counter=3, but the expected code is RFC 4226's entry for counter 4, so the
    // counter argument decides the code, not the link's.
    EXPECT_EQ(hotp_text(link, 6, TotpAlgo::Sha1, 4).value().text.view(), "338314");
    // A TOTP request on an hotp link fails, and the error names the mismatch.
    EXPECT_EQ(totp_text(link, 6, 30, TotpAlgo::Sha1, 59).error(),
              "Invalid otpauth link: an hotp link gives counter-based codes (HOTP), not TOTP");
    EXPECT_EQ(parse_counter("18446744073709551615").value(), UINT64_MAX);
    // Values past UINT64_MAX, signs, fractions, leading spaces and hex prefixes are all refused.
    for (const std::string bad : {"18446744073709551616", "-1", "1.5", " 1", "0x10"}) {
        EXPECT_FALSE(parse_counter(bad).ok()) << bad;
    }
    EXPECT_EQ(parse_counter("").error(), "Counter required");
}

TEST(OtpLinks, HotpAndSha512LinksAndTheirText) {
    auto hotp = parse_otpauth("otpauth://hotp/Bank:bob?secret=JBFHX9CSUMMI2IFV&counter=42&algorithm=sha512");
    ASSERT_TRUE(hotp.ok()) << hotp.error();
    EXPECT_EQ(hotp.value().kind, OtpKind::Hotp);
    EXPECT_EQ(hotp.value().counter, 42u);
    EXPECT_EQ(hotp.value().algo, TotpAlgo::Sha512);
    const struct {
        std::string link, error;
    } bad[] = {
        {"otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV", "an hotp link needs a counter"},
        {"otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=-1", "counter must be a whole number (got -1)"},
        {"otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=18446744073709551616", "counter must be a whole number"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=MD5", "algorithm must be SHA1, SHA256 or SHA512 (got MD5)"},
        {"otpauth://motp/x?secret=JBFHX9CSUMMI2IFV", "only totp and hotp links are supported (got motp)"},
    };
    // Every error carries the same prefix, followed by the specific reason; some reasons echo the
    // offending value.
    for (const auto& c : bad) EXPECT_EQ(parse_otpauth(c.link).error(), "Invalid otpauth link: " + c.error) << c.link;

    // What we write reads back as the same account, odd names included.
    OtpauthLink link;
    link.kind = OtpKind::Hotp;
    link.secret = SecretString("JBFHX9CSUMMI2IFV");
    // The issuer and account hold characters that need escaping in a link: &, :, %, +, @, a space
    // and non-ASCII letters. The round trip passes only if each one comes back unchanged.
    link.issuer = "Café & Co: 100%";
    link.account = "jörg+work@example.com";
    link.digits = 8;
    link.algo = TotpAlgo::Sha256;
    link.counter = 7;
    const SecretString text = otpauth_link_text(link);
    auto back = parse_otpauth(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value().issuer, link.issuer);
    EXPECT_EQ(back.value().account, link.account);
    EXPECT_EQ(back.value().secret.view(), "JBFHX9CSUMMI2IFV");
    EXPECT_EQ(back.value().kind, OtpKind::Hotp);
    EXPECT_EQ(back.value().counter, 7u);
    EXPECT_EQ(back.value().digits, 8u);
    EXPECT_EQ(back.value().algo, TotpAlgo::Sha256);
}

TEST(Base32, EncodingAgreesWithCoreutils) {
    for (const std::string bytes : {std::string("a"), std::string("ab"), std::string("hello world"),
                                    std::string("\x00\xff\x10 binary", 10)}) {
        // -w 0 stops base32 from wrapping lines. The '=' padding is stripped because our encoder's
        // expected output has none.
        const auto peer = peer::run({"/usr/bin/base32", "-w", "0"}, bytes);
        std::string expected = peer.out;
        while (!expected.empty() && expected.back() == '=') expected.pop_back();
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        EXPECT_EQ(base32_encode({data, bytes.size()}).view(), expected);
    }
}

// --- Migration exports ---------------------------------------------------------

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the value 7 bits at a time, low bits first, setting the high bit on every byte except the
// last. Worked example: 300 becomes 0xAC then 0x02. The uint8_t cast keeps only the low byte of
// value | 0x80.
void put_varint(Bytes& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(std::uint8_t(value));
}

void put_bytes(Bytes& out, int field, std::string_view bytes) {
    // The key is the field number shifted left by 3, with wire type 2 for length-delimited data,
    // followed by the length and then the raw bytes.
    put_varint(out, std::uint64_t(field) << 3 | 2);
    put_varint(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_number(Bytes& out, int field, std::uint64_t value) {
    // Wire type 0, so the key is just the field number shifted left by 3, followed by the value as
    // a varint.
    put_varint(out, std::uint64_t(field) << 3);
    put_varint(out, value);
}

struct Account {
    std::string secret, name, issuer;
    // Numbers as they appear in the export. The expectations below map algorithm 0 and 1 to SHA-1,
    // 2 to SHA-256, 3 to SHA-512 and 4 to MD5; digits 0 and 1 to 6 and 2 to 8; type 1 to HOTP and
    // types 0 and 2 to TOTP.
    int algorithm, digits, type;
    std::uint64_t counter;
};

// OtpParameters: 1 secret, 2 name, 3 issuer, 4 algorithm, 5 digits, 6 type, 7 counter.
Bytes account_message(const Account& a) {
    Bytes out;
    put_bytes(out, 1, a.secret);
    put_bytes(out, 2, a.name);
    // An empty issuer and a zero counter are left out rather than written, so the parser sees both
    // the absent and the present form of each field.
    if (!a.issuer.empty()) put_bytes(out, 3, a.issuer);
    put_number(out, 4, std::uint64_t(a.algorithm));
    put_number(out, 5, std::uint64_t(a.digits));
    put_number(out, 6, std::uint64_t(a.type));
    if (a.counter != 0) put_number(out, 7, a.counter);
    return out;
}

// MigrationPayload: 1 otp_parameters (repeated), 2 version, 3 batch_size, 4 batch_index, 5 batch_id.
Bytes payload_of(const std::vector<Account>& accounts) {
    Bytes out;
    for (const Account& a : accounts) {
        const Bytes message = account_message(a);
        put_bytes(out, 1, std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
    }
    // Fixed version, batch size, index and batch id, the same for every payload built here.
    put_number(out, 2, 1);
    put_number(out, 3, 1);
    put_number(out, 4, 0);
    put_number(out, 5, 123456789);
    return out;
}

std::string migration_link(const Bytes& payload) {
    std::string link = "otpauth-migration://offline?data=";
    // Escapes only the three Base64 characters that would otherwise be read differently inside a
    // query value. A later test also passes unescaped Base64.
    for (const char c : base64_encode(payload)) {
        if (c == '+') link += "%2B";
        else if (c == '/') link += "%2F";
        else if (c == '=') link += "%3D";
        else link += c;
    }
    return link;
}

const std::vector<Account>& sample_accounts() {
    // Built once and shared by every test. Between them the accounts cover a binary secret, a name
    // that already carries its issuer as a prefix, an empty issuer, two HOTP counters including
    // one above 2^32, and unspecified algorithm, digits and type.
    static const std::vector<Account> accounts = {
        {"Hello!\xde\xad\xbe\xef", "alice@example.com", "Example", 1, 1, 2, 0},
        {"0123456789abcdefghij", "Example:bob", "Example", 2, 2, 2, 0},
        {std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10), "carol", "", 3, 1, 2, 0},
        {"counter secret 1", "dave", "Bank", 1, 1, 1, 5},
        {"counter secret 2", "erin", "Bank", 0, 0, 1, 123456789012},
        {"unspecified", "frank", "Shop", 0, 0, 0, 9},  // a counter on a TOTP account means nothing
    };
    return accounts;
}

std::string base32_of(std::string_view bytes) {
    return std::string(base32_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}).view());
}

}  // namespace

// A name with spaces before it, under an issuer: its link's label
// "Bank: grace" reads back without them, so the account is named so too
// (found by the fuzz target).
TEST(Migration, SpacesBeforeANameUnderAnIssuerAreDropped) {
    // The name "  grace" is written with its leading spaces, and only "grace" may come back.
    const auto parsed = parse_migration_link(
        migration_link(payload_of({{"counter secret 3", "  grace", "Bank", 1, 1, 2, 0}})));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    ASSERT_EQ(parsed.value().size(), 1u);
    EXPECT_EQ(parsed.value()[0].link.account, "grace");
}

TEST(Migration, AnExportGivesEveryAccountOfEachKind) {
    const auto parsed = parse_migration_link(migration_link(payload_of(sample_accounts())));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    ASSERT_EQ(parsed.value().size(), 6u);
    const struct {
        OtpKind kind;
        TotpAlgo algo;
        unsigned digits;
        std::uint64_t counter;
        const char *issuer, *account;
    } expected[] = {
        {OtpKind::Totp, TotpAlgo::Sha1, 6, 0, "Example", "alice@example.com"},
        {OtpKind::Totp, TotpAlgo::Sha256, 8, 0, "Example", "bob"},
        {OtpKind::Totp, TotpAlgo::Sha512, 6, 0, "", "carol"},
        {OtpKind::Hotp, TotpAlgo::Sha1, 6, 5, "Bank", "dave"},
        {OtpKind::Hotp, TotpAlgo::Sha1, 6, 123456789012, "Bank", "erin"},
        {OtpKind::Totp, TotpAlgo::Sha1, 6, 0, "Shop", "frank"},
    };
    for (std::size_t i = 0; i < parsed.value().size(); ++i) {
        SCOPED_TRACE(i);
        // An empty unusable reason means the account parsed cleanly.
        EXPECT_EQ(parsed.value()[i].unusable, "");
        // coreutils' base32 is the peer for the secrets' text.
        const auto peer = peer::run({"/usr/bin/base32", "-w", "0"}, sample_accounts()[i].secret);
        std::string secret = peer.out;
        while (!secret.empty() && secret.back() == '=') secret.pop_back();
        EXPECT_EQ(parsed.value()[i].link.secret.view(), secret);
        EXPECT_EQ(parsed.value()[i].link.kind, expected[i].kind);
        EXPECT_EQ(parsed.value()[i].link.algo, expected[i].algo);
        EXPECT_EQ(parsed.value()[i].link.digits, expected[i].digits);
        EXPECT_EQ(parsed.value()[i].link.counter, expected[i].counter);
        // The export has no period field, so every account gets 30 seconds.
        EXPECT_EQ(parsed.value()[i].link.period, 30u);
        EXPECT_EQ(parsed.value()[i].link.issuer, expected[i].issuer);
        EXPECT_EQ(parsed.value()[i].link.account, expected[i].account);
    }
    // Unescaped Base64 and an unknown field (a future one) are fine too.
    Bytes extended = payload_of(sample_accounts());
    // Field 9 is appended at payload level after every known field, and the parser must skip it.
    put_bytes(extended, 9, "later");
    // The Base64 here is left unescaped, unlike migration_link's output.
    std::string raw = "otpauth-migration://offline?data=" + base64_encode(extended);
    EXPECT_EQ(parse_migration_link(raw).value().size(), 6u);
}

// One bad account (MD5, a control character in its name) is marked with its
// reason and keeps its place; the others stay usable, by the window and by
// --index, and give the codes oathtool gives for their secrets.
TEST(Migration, OneBadAccountLeavesTheOthersUsable) {
    // Four accounts: alice made MD5, bob given an ESC control sequence in his name, dave (HOTP,
    // counter 5) and carol (TOTP, SHA-512).
    std::vector<Account> accounts = {sample_accounts()[0], sample_accounts()[1], sample_accounts()[3]};
    accounts[0].algorithm = 4;  // MD5
    accounts[1].name = "Example:b\x1b[2Kob";
    accounts.push_back(sample_accounts()[2]);
    const std::string link = migration_link(payload_of(accounts));
    std::vector<SecretString> texts;
    texts.emplace_back(link);
    const auto found = otp_accounts_in(texts);
    ASSERT_TRUE(found.ok()) << found.error();
    const auto& list = found.value();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].unusable, "it uses MD5, which is not supported");
    // The label is still built for an unusable account, so the user can tell which one failed, but
    // its link stays empty.
    EXPECT_EQ(list[0].label, "Example — alice@example.com · TOTP");
    EXPECT_TRUE(list[0].link.empty());
    EXPECT_EQ(list[1].unusable, "its name is not plain text");
    // The control character shows as \1B in the label, not raw.
    EXPECT_EQ(list[1].label, "Example — b\\1B[2Kob · TOTP");
    EXPECT_EQ(
        unusable_account_text(list[0], 1),
        "Account 1 (Example — alice@example.com · TOTP) cannot be used: it uses MD5, which is not supported");
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(list[i].unusable, "") << i;
        const Account& a = accounts[i];
        const auto ours = parse_otpauth(list[i].link.view());
        ASSERT_TRUE(ours.ok()) << ours.error();
        std::string hex;
        // oathtool is given the secret as lower-case hex, since no -b flag is passed.
        for (unsigned char c : a.secret) {
            constexpr char kHex[] = "0123456789abcdef";
            hex += kHex[c >> 4];
            hex += kHex[c & 15];
        }
        const bool hotp = a.type == 1;
        std::vector<std::string> oath = {"/usr/bin/oathtool", hotp ? "--hotp" : "--totp=sha512"};
        if (hotp) oath.push_back("--counter=" + std::to_string(a.counter));
        // oathtool's --now names the same instant as the 1577836800 epoch seconds passed to
        // totp_text below, so both compute the same time step.
        if (!hotp) oath.push_back("--now=2020-01-01 00:00:00 UTC");
        oath.push_back(hex);
        const auto peer = peer::run(oath);
        ASSERT_EQ(peer.exit_code, 0) << peer.err;
        const auto code = hotp ? hotp_text(list[i].link.view(), 6, ours.value().algo, ours.value().counter)
                               : totp_text(list[i].link.view(), 6, 30, ours.value().algo, 1577836800);
        ASSERT_TRUE(code.ok()) << code.error();
        // oathtool ends its output with a newline, so one is appended to our code before
        // comparing.
        EXPECT_EQ(std::string(code.value().text.view()) + "\n", peer.out) << i;
    }
}

TEST(Migration, MalformedPayloadsFailClearly) {
    const Bytes good = payload_of({sample_accounts()[0]});
    // The first 10 bytes of a valid payload, cut in the middle of a field.
    Bytes truncated(good.begin(), good.begin() + 10);
    // Field 1 with a length varint far larger than the single byte that follows, which must read
    // as cut short rather than cause an overread.
    Bytes long_length = {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01};
    // 0x10 is the key 2 << 3 with wire type 0, followed by a ten-byte varint whose bits run past
    // 64, which is malformed.
    Bytes overlong_varint = {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    // The outer field 1 holds 3 bytes, inside which a field 1 claims 5 bytes but only 1 follows,
    // so the fault lies inside account 1.
    Bytes inner_cut = {0x0A, 0x03, 0x0A, 0x05, 'a'};
    // 0x0B is field 1 with wire type 3, a type the parser does not accept.
    Bytes group = {0x0B};
    // 0x02 names field 0, which protobuf does not allow.
    Bytes field_zero = {0x02, 0x00};
    Bytes md5, no_secret, bad_name, bad_digits;
    {
        Account a = sample_accounts()[0];
        a.algorithm = 4;
        md5 = payload_of({a});
        a = sample_accounts()[0];
        a.secret.clear();
        no_secret = payload_of({a});
        a = sample_accounts()[0];
        a.name = "line\nbreak";
        bad_name = payload_of({a});
        a = sample_accounts()[0];
        a.digits = 3;
        bad_digits = payload_of({a});
    }
    Bytes no_accounts;
    put_number(no_accounts, 2, 1);
    const struct {
        Bytes payload;
        std::string error;
    } cases[] = {
        {truncated, "the data is cut short"},
        {inner_cut, "account 1 it is cut short"},
        {long_length, "the data is cut short"},
        {overlong_varint, "the data is malformed"},
        {group, "the data is malformed"},
        {field_zero, "the data is malformed"},
        {md5, "account 1 it uses MD5, which is not supported"},
        {no_secret, "account 1 it has no secret"},
        {bad_name, "account 1 its name is not plain text"},
        {bad_digits, "account 1 it has an unknown number of digits"},
        {no_accounts, "it holds no accounts"},
        {{}, "it holds no accounts"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_migration_payload(c.payload);
        // Faults inside one account leave the export parsed. That account is marked unusable with
        // the reason, and its secret is left empty.
        if (c.error.starts_with("account 1 ")) {
            // One account's fault is that account's, not the export's.
            ASSERT_TRUE(parsed.ok()) << parsed.error();
            ASSERT_EQ(parsed.value().size(), 1u);
            EXPECT_EQ("account 1 " + parsed.value()[0].unusable, c.error);
            EXPECT_TRUE(parsed.value()[0].link.secret.empty());
            continue;
        }
        EXPECT_EQ(parsed.error(), "Invalid migration export: " + c.error) << c.error;
    }
    const struct {
        std::string link, error;
    } links[] = {
        {"otpauth-migration://offline", "no data"},
        {"otpauth-migration://offline?data=", "no data"},
        {"otpauth-migration://offline?data=%zz", "bad percent-encoding"},
        {"otpauth-migration://offline?data=!!!!", "the data is not Base64"},
        {"otpauth-migration://offline?data=AA&data=AA", "data is given twice"},
        {"otpauth-migration://offline?data=" + std::string(70000, 'A'), "it is too long"},
    };
    for (const auto& c : links) {
        EXPECT_EQ(parse_migration_link(c.link).error(), "Invalid migration export: " + c.error) << c.error;
    }
}

// --- Images ---------------------------------------------------------------------

namespace {

constexpr char kTotpLink[] = "otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME";
constexpr char kHotpLink[] = "otpauth://hotp/Bank:dave?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=9";

class Images : public ::testing::Test {
protected:
    // Builds every image once for the whole suite in a shared ScratchDir: qrencode images at 6
    // pixels per module, ImageMagick variants of them (rotated, scaled, inverted, noisy,
    // recoloured, re-encoded as JPEG or CMYK, side by side), plus blank, non-image, cut-short,
    // oversized and FIFO files.
    static void SetUpTestSuite() {
        dir_ = new fixture::ScratchDir();
        const auto qr = [](const std::string& file, const std::string& text) {
            ASSERT_EQ(peer::run({"/usr/bin/qrencode", "-s", "6", "-o", path(file), text}).exit_code, 0);
        };
        const auto convert = [](std::vector<std::string> args) {
            args.insert(args.begin(), "/usr/bin/convert");
            const auto out = peer::run(args);
            ASSERT_EQ(out.exit_code, 0) << out.err;
        };
        qr("totp.png", kTotpLink);
        qr("hotp.png", kHotpLink);
        qr("migration.png", migration_link(payload_of(sample_accounts())));
        qr("other.png", "WIFI:S:home;T:WPA;P:hunter2;;");
        convert({path("totp.png"), "-background", "white", "-rotate", "30", path("rotated.png")});
        convert({path("totp.png"), "-resize", "50%", path("smaller.png")});
        convert({path("totp.png"), "-filter", "point", "-resize", "300%", path("larger.png")});
        convert({path("totp.png"), "-negate", path("inverted.png")});
        convert({path("totp.png"), "-seed", "7", "-attenuate", "0.6", "+noise", "Gaussian", path("noisy.png")});
        convert({path("totp.png"), "-quality", "70", path("totp.jpg")});
        convert({path("totp.png"), "-colorspace", "sRGB", "-type", "TrueColor", "-fill", "#3060C0", "-opaque",
                 "black", path("colour.png")});
        convert({path("totp.png"), path("hotp.png"), path("other.png"), "-background", "white", "-gravity", "center",
                 "+append", path("three.png")});
        convert({"-size", "200x120", "xc:white", path("blank.png")});
        // Print scans: CMYK JPEGs, inverted as Photoshop stores them (an Adobe marker).
        convert({path("totp.png"), "-colorspace", "CMYK", "-quality", "90", path("cmyk.jpg")});
        convert({path("colour.png"), "-colorspace", "CMYK", "-quality", "90", path("colour-cmyk.jpg")});
        // A progressive colour JPEG of a few hundred bytes whose frame claims
        // 7000 × 7000 pixels: its coefficients alone would take 294 MB.
        convert({"-size", "16x16", "xc:#3060C0", "-type", "TrueColor", "-interlace", "JPEG",
                 "-sampling-factor", "1x1", path("progressive.jpg")});
        std::string progressive = fixture::read_file(path("progressive.jpg"));
        const std::size_t frame = progressive.find("\xFF\xC2");
        ASSERT_NE(frame, std::string::npos);
        // Overwrites four bytes, five past the progressive frame marker found above, so that the
        // frame header claims the size in the comment above without growing the file.
        progressive.replace(frame + 5, 4, std::string("\x1B\x58\x1B\x58", 4));
        fixture::write_file(path("claims-much.jpg"), std::string_view(progressive));
        fixture::write_file(path("text.png"), std::string_view("not an image at all\n"));
        const std::string png = fixture::read_file(path("totp.png"));
        // Keeps only the first half of a valid PNG.
        fixture::write_file(path("cut.png"), std::string_view(png).substr(0, png.size() / 2));
        const std::string jpeg = fixture::read_file(path("totp.jpg"));
        // Keeps only the first 40 bytes of a valid JPEG.
        fixture::write_file(path("cut.jpg"), std::string_view(jpeg).substr(0, 40));
        // A header that claims 60000 × 60000 pixels, and nothing after it.
        const auto huge = peer::run({"/usr/bin/python3", "-c",
                                     "import struct,sys,zlib\n"
                                     "def chunk(kind, data):\n"
                                     "    body = kind + data\n"
                                     "    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))\n"
                                     "ihdr = struct.pack('>IIBBBBB', 60000, 60000, 8, 0, 0, 0, 0)\n"
                                     "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', ihdr) +\n"
                                     "    chunk(b'IDAT', zlib.compress(b'\\0')) + chunk(b'IEND', b''))\n"});
        fixture::write_file(path("huge.png"), std::string_view(huge.out));
        ::mkfifo(path("fifo.png").c_str(), 0600);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite, while dir_ points at the shared
    // directory.
    static std::string path(const std::string& name) { return *dir_ / name; }

    // Turns a failed scan into a single "error: " entry, so tests compare successes and failures
    // as one vector of strings.
    static std::vector<std::string> links_in(const std::string& file) {
        auto found = scan_otp_file(path(file));
        std::vector<std::string> out;
        if (!found) {
            out.push_back("error: " + found.error());
            return out;
        }
        for (const OtpAccount& a : found.value()) out.emplace_back(a.link.view());
        return out;
    }

    static inline fixture::ScratchDir* dir_ = nullptr;
};

// Parses a link and writes it back, giving the same normalised form the scanner returns.
std::string canonical(const char* link) { return std::string(otpauth_link_text(parse_otpauth(link).value()).view()); }

}  // namespace

TEST_F(Images, CodesQrencodeMadeAreReadHoweverTheImageWasChanged) {
    const std::vector<std::string> one = {canonical(kTotpLink)};
    for (const std::string file : {"totp.png", "rotated.png", "smaller.png", "larger.png", "inverted.png",
                                   "noisy.png", "totp.jpg", "colour.png"}) {
        EXPECT_EQ(links_in(file), one) << file;
    }
}

// CMYK JPEGs are read as the grey they print. zbarimg cannot read them
// itself; it reads the code once ImageMagick has turned the ink into sRGB.
TEST_F(Images, CmykJpegsAreReadAsZbarimgReadsThemOnceInSrgb) {
    for (const std::string file : {"cmyk.jpg", "colour-cmyk.jpg"}) {
        const auto identify = peer::run({"/usr/bin/identify", "-format", "%[colorspace]", path(file)});
        // identify confirms the file really is stored as CMYK before the other checks rely on it.
        ASSERT_EQ(identify.out, "CMYK") << file;
        const auto srgb =
            peer::run({"/usr/bin/convert", path(file), "-colorspace", "sRGB", path(file + ".png")});
        ASSERT_EQ(srgb.exit_code, 0) << srgb.err;
        const auto zbar = peer::run({"/usr/bin/zbarimg", "-q", "--raw", path(file + ".png")});
        ASSERT_EQ(zbar.exit_code, 0) << file;
        EXPECT_EQ(trimmed(zbar.out), kTotpLink) << file;
        EXPECT_EQ(links_in(file), std::vector<std::string>{canonical(kTotpLink)}) << file;
        // Light stays light: the codes would read inverted too, the paper would not.
        const std::string bytes = fixture::read_file(path(file));
        const auto image = decode_image(tessara::as_bytes(std::string_view(bytes)));
        ASSERT_TRUE(image.ok()) << image.error();
        // The first pixel lies in the quiet zone, so it must decode near white; an ink inversion
        // left uncorrected would make it dark.
        EXPECT_GT(image.value().pixels.front(), 240) << file << ": the quiet zone is paper";
    }
}

TEST_F(Images, SeveralCodesAreListedLeftToRightAndOtherTextsAreNotShown) {
    // Codes come in left-to-right order, and the third, non-otpauth code is dropped from the list.
    EXPECT_EQ(links_in("three.png"), (std::vector<std::string>{canonical(kTotpLink), canonical(kHotpLink)}));
    auto accounts = scan_otp_file(path("migration.png"));
    ASSERT_TRUE(accounts.ok()) << accounts.error();
    ASSERT_EQ(accounts.value().size(), 6u);
    EXPECT_EQ(accounts.value()[0].label, "Example — alice@example.com · TOTP");
    // With no issuer, the label is the account name alone followed by the kind.
    EXPECT_EQ(accounts.value()[2].label, "carol · TOTP");
    EXPECT_EQ(accounts.value()[3].label, "Bank — dave · HOTP");
    const auto other = scan_otp_file(path("other.png"));
    EXPECT_EQ(other.error(), kNoOtpInCode);
    // The error must not echo the scanned text, checked here by a piece of the non-otpauth code's
    // content.
    EXPECT_EQ(other.error().find("hunter2"), std::string::npos);
}

TEST_F(Images, WhatHoldsNoCodeFailsClearly) {
    const struct {
        const char* file;
        std::string error;
    } cases[] = {
        {"blank.png", kNoQrCode},
        {"text.png", "Not a PNG or JPEG image"},
        {"huge.png", "Image too large: 60000×60000 pixels"},
        {"claims-much.jpg", "Image too large: 7000×7000 pixels"},
    };
    for (const auto& c : cases) EXPECT_EQ(links_in(c.file), std::vector<std::string>{"error: " + c.error}) << c.file;
    // Only the prefix is fixed for cut files, since the detail after it comes from the decoder.
    EXPECT_EQ(links_in("cut.png").front().substr(0, 22), "error: Damaged image: ");
    EXPECT_EQ(links_in("cut.jpg").front().substr(0, 22), "error: Damaged image: ");
    EXPECT_FALSE(scan_otp_file(path("fifo.png")).ok());
    EXPECT_EQ(scan_otp_file(path("missing.png")).error(),
              "Failed to read image '" + path("missing.png") + "': No such file or directory");
    // A directory path, which must fail rather than be read as an image.
    EXPECT_FALSE(scan_otp_file(*dir_ / "").ok());
    EXPECT_EQ(scan_otp_file("").error(), "Image file required");
}

TEST_F(Images, OurCodesAreReadByZbarimgAndDrawnAsQrencodeDrawsThem) {
    // The secret field holds a whole link. The link produced below keeps its label, issuer and
    // secret and adds the algorithm, digits and period from these settings.
    const OtpSettings settings{.secret = kTotpLink, .kind = OtpKind::Totp, .digits = 8, .period = 60,
                               .algo = TotpAlgo::Sha512};
    const std::string file = path("ours.png");
    ASSERT_TRUE(save_otp_qr_png(settings, file).ok());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The saved PNG must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto link = otp_link_of(settings);
    ASSERT_TRUE(link.ok());
    EXPECT_EQ(std::string(link.value().view()),
              "otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME&algorithm=SHA512&digits=8&period=60");
    const auto read = peer::run({"/usr/bin/zbarimg", "-q", "--raw", file});
    EXPECT_EQ(trimmed(read.out), link.value().view());
    EXPECT_EQ(links_in("ours.png"), std::vector<std::string>{std::string(link.value().view())});

    const auto drawn = otp_qr_text(settings);
    ASSERT_TRUE(drawn.ok());
    // -8 selects 8-bit data, -l M error correction level M, and -t UTF8 text output. Our text
    // drawing must match qrencode's byte for byte.
    const auto peer = peer::run({"/usr/bin/qrencode", "-8", "-l", "M", "-t", "UTF8", std::string(link.value().view())});
    EXPECT_EQ(drawn.value().text.view(), peer.out);

    EXPECT_EQ(otp_qr_text({.secret = ""}).error(), "Secret required");
    // A one-character secret fails the same no-bytes check seen in the OTP code tests.
    EXPECT_EQ(otp_qr_text({.secret = "A"}).error(), "Invalid TOTP secret: it decodes to no bytes.");
}
