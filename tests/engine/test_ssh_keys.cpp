// The SSH key readers and writers against ssh-keygen (openssh-client), and
// bcrypt-pbkdf against its published vector and python3-bcrypt's kdf().
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/bcrypt_pbkdf.h"
#include "crypto/codec.h"
#include "crypto/ssh_keys.h"
#include "crypto/ssh_wire.h"
#include "peer_process.h"

using namespace tessara;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& path, std::string_view text, fs::perms perms = fs::perms::owner_read |
                                                                                fs::perms::owner_write) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, perms);
}

// The first two words of a public key line: type and Base64.
std::string key_words(std::string_view line) {
    const auto first = line.find(' ');
    const auto second = line.find_first_of(" \n", first + 1);
    return std::string(line.substr(0, second));
}

struct TempDir {
    fs::path path;
    TempDir() {
        char name[] = "/tmp/tessara-ssh-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(BcryptPbkdf, MatchesPublishedVector) {
    // From the bcrypt_pbkdf tests of OpenBSD's and pyca's bcrypt.
    std::vector<std::uint8_t> out(32);
    ASSERT_TRUE(bcrypt_pbkdf("password", bytes_of("salt"), 4, out).ok());
    EXPECT_EQ(hex_encode(out), "5bbf0cc293587f1c3635555c27796598d47e579071bf427e9d8fbe842aba34d9");
}

TEST(BcryptPbkdf, MatchesPythonBcryptKdf) {
    struct Case {
        std::string pass, salt;
        std::uint32_t rounds;
        std::size_t size;
    };
    const Case cases[] = {
        {"password", "salt", 1, 1},       {"\xe2\x82\xac uro", "0123456789abcdef", 16, 48},
        {"p", "s", 2, 33},                {std::string(300, 'x'), std::string(100, 'y'), 3, 64},
        {"correct horse", "\x01\x02", 5, 512},
    };
    for (const auto& c : cases) {
        const std::string script = "import sys,bcrypt,warnings\nwarnings.simplefilter('ignore')\n"
                                   "print(bcrypt.kdf(bytes.fromhex(sys.argv[1]),bytes.fromhex(sys.argv[2]),"
                                   "int(sys.argv[3]),int(sys.argv[4])).hex())";
        auto peer_out = peer::run({"/usr/bin/python3", "-c", script, hex_encode(bytes_of(c.pass)),
                                   hex_encode(bytes_of(c.salt)), std::to_string(c.size), std::to_string(c.rounds)});
        ASSERT_EQ(peer_out.exit_code, 0) << peer_out.err;
        std::vector<std::uint8_t> out(c.size);
        ASSERT_TRUE(bcrypt_pbkdf(c.pass, bytes_of(c.salt), c.rounds, out).ok());
        EXPECT_EQ(hex_encode(out) + "\n", peer_out.out) << c.rounds << " rounds, " << c.size << " bytes";
    }
}

TEST(BcryptPbkdf, RefusesBoundsBroken) {
    std::vector<std::uint8_t> out(32);
    auto salt = bytes_of("salt");
    EXPECT_FALSE(bcrypt_pbkdf("p", salt, 0, out).ok());
    const auto too_many = bcrypt_pbkdf("p", salt, kMaxBcryptPbkdfRounds + 1, out);
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.error(), "bcrypt-pbkdf rounds must be between 1 and 65536 (got 65537)");
    EXPECT_FALSE(bcrypt_pbkdf("", salt, 1, out).ok());
    EXPECT_FALSE(bcrypt_pbkdf("p", {}, 1, out).ok());
    std::vector<std::uint8_t> huge(1025);
    EXPECT_FALSE(bcrypt_pbkdf("p", salt, 1, huge).ok());
}

TEST(SshWire, ReaderFailsPastTheEndAndStaysFailed) {
    const std::vector<std::uint8_t> bytes = {0, 0, 0, 5, 'a', 'b'};
    SshReader in(bytes);
    EXPECT_TRUE(in.string().empty());
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(in.u8(), 0);
    EXPECT_FALSE(in.at_end());
}

TEST(SshWire, MpintsRoundTripAndRejectNonMinimal) {
    const std::vector<std::vector<std::uint8_t>> magnitudes = {{}, {0x7f}, {0x80}, {0x01, 0x00}, {0xff, 0xff}};
    for (const auto& m : magnitudes) {
        std::vector<std::uint8_t> out;
        SshWriter(out).mpint_bytes(m);
        SshReader in(out);
        auto back = in.mpint_bytes();
        EXPECT_TRUE(in.at_end());
        EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), m);
    }
    for (const std::vector<std::uint8_t>& bad : std::vector<std::vector<std::uint8_t>>{
             {0, 0, 0, 1, 0x80}, {0, 0, 0, 2, 0x00, 0x01}}) {
        SshReader in(bad);
        in.mpint_bytes();
        EXPECT_FALSE(in.ok());
    }
}

struct PeerKey {
    const char* type;
    const char* bits;
    const char* cipher;  // -Z, or empty
    const char* passphrase;
};

constexpr PeerKey kPeerKeys[] = {
    {"ed25519", "", "", ""},
    {"ed25519", "", "", "pass phrase"},
    {"ecdsa", "256", "", ""},
    {"ecdsa", "384", "", "p"},
    {"ecdsa", "521", "", "p"},
    {"rsa", "2048", "", ""},
    {"rsa", "3072", "", "secret"},
    {"ed25519", "", "aes128-ctr", "x"},
    {"ed25519", "", "aes192-cbc", "x"},
    {"ed25519", "", "aes256-cbc", "x"},
    {"ed25519", "", "aes128-gcm@openssh.com", "x"},
    {"ed25519", "", "aes256-gcm@openssh.com", "x"},
    {"ecdsa", "256", "chacha20-poly1305@openssh.com", "x"},
    {"ed25519", "", "3des-cbc", "x"},
};

TEST(SshKeys, ReadsEveryKeySshKeygenMakes) {
    TempDir dir;
    const std::string comment = "Jürgen's key, 日本 @host";
    for (const auto& k : kPeerKeys) {
        const fs::path path = dir.path / "key";
        fs::remove(path);
        fs::remove(path.string() + ".pub");
        std::vector<std::string> argv = {"ssh-keygen", "-q", "-t", k.type, "-N", k.passphrase, "-C", comment,
                                         "-f", path.string()};
        if (*k.bits) argv.insert(argv.end(), {"-b", k.bits});
        if (*k.cipher) argv.insert(argv.end(), {"-Z", k.cipher});
        auto made = peer::run(argv);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        const std::string label = std::string(k.type) + " " + k.bits + " " + k.cipher;

        const std::string pub_text = read_text(path.string() + ".pub");
        auto line = parse_ssh_public_line(pub_text);
        ASSERT_TRUE(line.ok()) << label << ": " << line.error();
        EXPECT_EQ(line.value().comment, comment);
        EXPECT_EQ(format_ssh_public_line(line.value().key, comment) + "\n", pub_text);

        const std::string text = read_text(path);
        auto info = inspect_openssh_private(text);
        ASSERT_TRUE(info.ok()) << label << ": " << info.error();
        EXPECT_EQ(info.value().pub.blob, line.value().key.blob);
        EXPECT_EQ(info.value().encrypted(), *k.passphrase != 0);

        auto key = read_openssh_private(text, k.passphrase);
        ASSERT_TRUE(key.ok()) << label << ": " << key.error();
        EXPECT_EQ(key.value().comment, comment);
        EXPECT_EQ(key.value().pub.blob, line.value().key.blob);
        EXPECT_EQ(key.value().ed25519_seed.size(), std::string_view(k.type) == "ed25519" ? 32u : 0u);
        if (*k.passphrase) {
            auto wrong = read_openssh_private(text, "wrong");
            EXPECT_TRUE(wrong.refused()) << label;
            EXPECT_EQ(wrong.error(), "Wrong passphrase, or the key file is damaged");
            EXPECT_TRUE(read_openssh_private(text, "").missing_input());
        }
    }
}

TEST(SshKeys, KeysWeWriteAreReadBySshKeygen) {
    TempDir dir;
    struct Case {
        SshKeyType type;
        unsigned bits;
        const char* cipher;
        const char* passphrase;
    };
    const Case cases[] = {
        {SshKeyType::Ed25519, 0, kDefaultSshCipher, ""},
        {SshKeyType::Ed25519, 0, kDefaultSshCipher, "pass phrase"},
        {SshKeyType::EcdsaP256, 0, kDefaultSshCipher, "p"},
        {SshKeyType::EcdsaP384, 0, kDefaultSshCipher, ""},
        {SshKeyType::EcdsaP521, 0, kDefaultSshCipher, "p"},
        {SshKeyType::Rsa, 3072, kDefaultSshCipher, "p"},
        {SshKeyType::Ed25519, 0, "aes256-gcm@openssh.com", "p"},
        {SshKeyType::Ed25519, 0, "chacha20-poly1305@openssh.com", "p"},
        {SshKeyType::Ed25519, 0, "aes128-cbc", "p"},
        {SshKeyType::Ed25519, 0, "3des-cbc", "p"},
    };
    for (const auto& c : cases) {
        auto key = generate_ssh_key(c.type, c.bits, "made here ✓");
        ASSERT_TRUE(key.ok()) << key.error();
        auto text = write_openssh_private(key.value(), c.passphrase, 16, c.cipher);
        ASSERT_TRUE(text.ok()) << text.error();
        const fs::path path = dir.path / "ours";
        write_text(path, text.value().view());
        auto out = peer::run({"ssh-keygen", "-y", "-P", c.passphrase, "-f", path.string()});
        ASSERT_EQ(out.exit_code, 0) << c.cipher << ": " << out.err;
        EXPECT_EQ(key_words(out.out), format_ssh_public_line(key.value().pub, ""));
        // Read back by us too.
        auto back = read_openssh_private(text.value().view(), c.passphrase);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value().comment, "made here ✓");
    }
}

TEST(SshKeys, RefusesBrokenKeysWithAReason) {
    auto key = generate_ssh_key(SshKeyType::Ed25519, 0, "c");
    ASSERT_TRUE(key.ok());
    auto text = write_openssh_private(key.value(), "");
    ASSERT_TRUE(text.ok());
    const std::string whole(text.value().view());
    // Truncated at every line.
    for (std::size_t cut = 36; cut + 40 < whole.size(); cut += 71) {
        std::string truncated = whole.substr(0, cut) + "\n-----END OPENSSH PRIVATE KEY-----\n";
        auto r = read_openssh_private(truncated, "");
        EXPECT_FALSE(r.ok()) << cut;
    }
    EXPECT_FALSE(parse_ssh_public_line("ssh-ed25519 AAAA").ok());
    EXPECT_FALSE(parse_ssh_public_line("ssh-rsa " + base64_encode(key.value().pub.blob)).ok());
    EXPECT_TRUE(parse_ssh_public_line("").missing_input());
    EXPECT_FALSE(generate_ssh_key(SshKeyType::Rsa, 1024, "").ok());
}

TEST(SshKeys, RefusesAbsurdRoundsBeforeWorking) {
    auto key = generate_ssh_key(SshKeyType::Ed25519, 0, "c");
    ASSERT_TRUE(key.ok());
    EXPECT_FALSE(write_openssh_private(key.value(), "p", kMaxBcryptPbkdfRounds + 1).ok());
    // The rounds field of a protected file, set to 100000 (ssh-keygen would
    // take minutes to write such a file).
    auto text = write_openssh_private(key.value(), "p");
    ASSERT_TRUE(text.ok());
    std::string body;
    for (auto line_start = text.value().view().find('\n') + 1;;) {
        const auto end = text.value().view().find('\n', line_start);
        const auto line = text.value().view().substr(line_start, end - line_start);
        if (line.starts_with("-----")) break;
        body += line;
        line_start = end + 1;
    }
    auto bytes = base64_decode(body);
    ASSERT_TRUE(bytes.ok());
    const std::size_t at = 15 + 4 + 10 + 4 + 6 + 4 + 4 + 16;
    bytes.value()[at] = 0;
    bytes.value()[at + 1] = 0x01;
    bytes.value()[at + 2] = 0x86;
    bytes.value()[at + 3] = 0xa0;
    const std::string patched =
        "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64_encode(bytes.value()) + "\n-----END OPENSSH PRIVATE KEY-----\n";
    auto r = read_openssh_private(patched, "p");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "bcrypt-pbkdf rounds must be between 1 and 65536 (got 100000)");
}
