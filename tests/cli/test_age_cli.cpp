// tess age against the reference tool, Debian's age and age-keygen: every
// file one writes, the other opens, both ways; and what a hostile or unlucky
// user meets: damaged and truncated files, wrong keys, huge work factors,
// outputs that exist or are links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../engine/peer_process.h"

namespace fs = std::filesystem;
using tessara::peer::Output;
using tessara::peer::run;

namespace {

// The build passes in the path of the tess binary. The age tools and ssh-keygen are expected at
// their system paths.
constexpr char kTess[] = TESS_BINARY;
constexpr char kAge[] = "/usr/bin/age";
constexpr char kAgeKeygen[] = "/usr/bin/age-keygen";
constexpr char kSshKeygen[] = "/usr/bin/ssh-keygen";
constexpr char kPassphrase[] = "correct horse battery";

// age asks for a passphrase on the terminal only: a pseudo-terminal types it.
constexpr char kTypeAtTerminal[] = TESSARA_TEST_DATA "/type_at_terminal.py";

// Each test gets an empty directory of its own for keys, inputs and outputs, and the directory is
// deleted afterwards.
class AgeCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Adding the pid and the test name keeps concurrent runs and different tests from sharing
        // a directory.
        dir_ = fs::temp_directory_path() / ("tess-age-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything left over from an earlier run with the same pid and name is cleared first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // This runs "tess age ARGS" through env, with TESS_AGE_PASS set to kPassphrase, so that
    // --passphrase-env TESS_AGE_PASS finds it.
    Output tess(std::vector<std::string> args, std::string_view input = {}) const {
        args.insert(args.begin(),
                    {"/usr/bin/env", "TESS_AGE_PASS=" + std::string(kPassphrase), kTess, "age"});
        return run(args, input);
    }
    // A key pair made by age-keygen: the identity file's name and the recipient.
    std::string keygen(const std::string& name) const {
        const Output made = run({kAgeKeygen, "-o", path(name)});
        EXPECT_EQ(made.exit_code, 0) << made.err;
        const Output pub = run({kAgeKeygen, "-y", path(name)});
        // age-keygen -y prints the recipient on one line; the text up to the first newline is the
        // recipient without its newline.
        return pub.out.substr(0, pub.out.find('\n'));
    }
    // These are non-constant bytes, so a misplaced or dropped chunk shows up. The i >> 9 term
    // keeps 512-byte blocks apart. Byte 0 is 0, while byte 512 is (67072 ^ 1) mod 256 = 1.
    static std::string pattern(std::size_t size) {
        std::string out(size, '\0');
        for (std::size_t i = 0; i < size; ++i) out[i] = char((i * 131) ^ (i >> 9));
        return out;
    }

    fs::path dir_;
};

TEST_F(AgeCli, X25519FilesRoundTripWithAgeBothWaysAtChunkEdges) {
    const std::string alice = keygen("alice.key");
    // The sizes sit around age's 64 KiB payload chunk: empty, one byte, one short, exactly one
    // chunk, one past, and three chunks plus 7 bytes.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65535), std::size_t(65536),
                             std::size_t(65537), std::size_t(3 * 65536 + 7)}) {
        for (bool armor : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (armor ? " armored" : ""));
            const std::string plain = pattern(size);
            put("in", plain);
            // Earlier outputs are removed because tess refuses to write over an existing file (see
            // OutputNeverReplacesAFileOrFollowsALink).
            fs::remove(path("by_tess"));
            fs::remove(path("by_age"));
            std::vector<std::string> args = {"encrypt", "-r", alice, "-o", path("by_tess"), path("in")};
            if (armor) args.push_back("-a");
            const Output sealed = tess(args);
            ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
            const Output opened = run({kAge, "-d", "-i", path("alice.key"), path("by_tess")});
            ASSERT_EQ(opened.exit_code, 0) << opened.err;
            // EXPECT_TRUE on the comparison keeps a failure from printing up to 196 KiB of binary
            // data.
            EXPECT_TRUE(opened.out == plain);

            std::vector<std::string> age_args = {kAge, "-r", alice, "-o", path("by_age")};
            if (armor) age_args.push_back("-a");
            age_args.push_back(path("in"));
            ASSERT_EQ(run(age_args).exit_code, 0);
            const Output back = tess({"decrypt", "-i", path("alice.key"), path("by_age")});
            ASSERT_EQ(back.exit_code, 0) << back.err;
            EXPECT_TRUE(back.out == plain);
        }
    }
}

TEST_F(AgeCli, SeveralRecipientsEachOpenTheFile) {
    const std::string alice = keygen("alice.key");
    const std::string bob = keygen("bob.key");
    // The recipient file has a comment and a blank line before the key, and these must be skipped.
    put("bob.pub", "# bob\n\n" + bob + "\n");
    // With no -o and no input file, the plaintext comes from standard input and the armored file
    // goes to standard output.
    const Output sealed = tess({"encrypt", "-r", alice, "-R", path("bob.pub"), "-a"}, "for both");
    ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
    put("both.age", sealed.out);
    for (const char* key : {"alice.key", "bob.key"}) {
        EXPECT_EQ(run({kAge, "-d", "-i", path(key), path("both.age")}).out, "for both");
        EXPECT_EQ(tess({"decrypt", "-i", path(key), path("both.age")}).out, "for both");
    }
    // Both identities in one call of ours, the wrong one first.
    put("both.keys", get("bob.key") + get("alice.key"));
    // Bob's identity cannot open the stanza it tries first, and decryption must go on to Alice's.
    EXPECT_EQ(tess({"decrypt", "-i", path("both.keys"), path("both.age")}).out, "for both");
}

TEST_F(AgeCli, PassphraseFilesRoundTripWithAge) {
    put("in", "secret by passphrase");
    const Output sealed =
        tess({"encrypt", "--passphrase-env", "TESS_AGE_PASS", "-o", path("by_tess"), path("in")});
    ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
    // The script types kPassphrase at the pseudo-terminal on which age asks for it.
    const Output opened =
        run({"python3", kTypeAtTerminal, kPassphrase, kAge, "-d", "-o", path("out1"), path("by_tess")});
    ASSERT_EQ(opened.exit_code, 0) << opened.out << opened.err;
    EXPECT_EQ(get("out1"), "secret by passphrase");

    const Output by_age =
        run({"python3", kTypeAtTerminal, kPassphrase, kAge, "-p", "-a", "-o", path("by_age"), path("in")});
    ASSERT_EQ(by_age.exit_code, 0) << by_age.out << by_age.err;
    const Output back = tess({"decrypt", "--passphrase-env", "TESS_AGE_PASS", path("by_age")});
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(back.out, "secret by passphrase");
}

TEST_F(AgeCli, KeygenWritesWhatAgeReadsAndRecipientMatchesAgeKeygen) {
    const Output made = tess({"keygen", "-o", path("id.txt")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    struct stat info {};
    ASSERT_EQ(::stat(path("id.txt").c_str(), &info), 0);
    // The identity file is private key material and must be readable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = get("id.txt");
    EXPECT_TRUE(text.starts_with("# created: ")) << text;
    const Output ours = tess({"recipient", path("id.txt")});
    const Output theirs = run({kAgeKeygen, "-y", path("id.txt")});
    ASSERT_EQ(theirs.exit_code, 0) << theirs.err;
    // Both outputs end in a newline, so whole lines are compared.
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_NE(text.find("# public key: " + theirs.out), std::string::npos);
    EXPECT_EQ(made.err, "Public key: " + theirs.out);
    // Never replaced without --force.
    const Output again = tess({"keygen", "-o", path("id.txt")});
    // Exit status 2 means refused before any work was done, and the old key is left untouched.
    EXPECT_EQ(again.exit_code, 2);
    EXPECT_EQ(get("id.txt"), text);
}

// Damage anywhere is refused with exit status 1 (a refusal) or 2 (not an
// age file at all), and a refused decryption leaves no output file.
TEST_F(AgeCli, DamagedFilesAreRefusedAndLeaveNoOutput) {
    const std::string alice = keygen("alice.key");
    keygen("eve.key");
    put("in", pattern(2 * 65536 + 100));
    ASSERT_EQ(run({kAge, "-r", alice, "-o", path("good.age"), path("in")}).exit_code, 0);
    const std::string good = get("good.age");
    // This is the index of the "---" MAC line; the +1 steps past the newline in front of it.
    const std::size_t header_end = good.find("\n---") + 1;
    struct Case {
        const char* name;
        std::string bytes;
        const char* key;
        int exit_code;
    };
    auto flipped = [&](std::size_t at) {
        std::string b = good;
        b[at] ^= 0x01;
        return b;
    };
    // In the header's Base64 a flipped bit can make a character that is no
    // Base64 at all (a malformed header, not a refused one): another letter.
    auto changed = [&](std::size_t at) {
        std::string b = good;
        // 'A' becomes 'B' and anything else becomes 'A', so the byte always changes and stays in
        // the Base64 alphabet.
        b[at] = b[at] == 'A' ? 'B' : 'A';
        return b;
    };
    // Position 30 is in the first stanza line, since "age-encryption.org/v1" and its newline take
    // 22 bytes. header_end + 10 is the seventh character after "--- ". With 2*65536+100 bytes, the
    // last chunk holds 100 bytes plus a 16-byte tag, so cutting 116 bytes ends the file on a full
    // chunk that is not marked last.
    const std::vector<Case> cases = {
        {"flip in a stanza", changed(30), "alice.key", 1},
        {"flip in the MAC", changed(header_end + 10), "alice.key", 1},
        {"flip in the first chunk", flipped(header_end + 60 + 100), "alice.key", 1},
        {"flip in the last chunk", flipped(good.size() - 3), "alice.key", 1},
        {"truncated in the payload", good.substr(0, good.size() - 50), "alice.key", 1},
        {"truncated at a chunk edge", good.substr(0, good.size() - 116), "alice.key", 1},
        {"truncated in the header", good.substr(0, header_end - 5), "alice.key", 2},
        {"wrong identity", good, "eve.key", 1},
        {"not an age file", "hello\n", "alice.key", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("bad.age", c.bytes);
        const Output out = tess({"decrypt", "-i", path(c.key), "-o", path("out"), path("bad.age")});
        EXPECT_EQ(out.exit_code, c.exit_code) << out.err;
        // A refused decryption to a file must leave neither the file nor its staged ".out..."
        // part.
        EXPECT_FALSE(fs::exists(path("out")));
        EXPECT_TRUE(std::none_of(fs::directory_iterator(dir_), fs::directory_iterator(), [](const auto& e) {
            return e.path().filename().string().starts_with(".out");
        }));
        // Age agrees that it is refused.
        EXPECT_NE(run({kAge, "-d", "-i", path(c.key), path("bad.age")}).exit_code, 0);
    }
    // On standard output the plaintext cannot be taken back: it says so.
    put("bad.age", flipped(good.size() - 3));
    const Output streamed = tess({"decrypt", "-i", path("alice.key"), path("bad.age")});
    EXPECT_EQ(streamed.exit_code, 1);
    // The first two chunks pass authentication and are already written when the last one fails, so
    // exactly 2*65536 bytes come out.
    EXPECT_EQ(streamed.out.size(), 2 * 65536u);
    EXPECT_NE(streamed.err.find("the output is truncated"), std::string::npos) << streamed.err;
}

TEST_F(AgeCli, WrongPassphraseAndHugeWorkFactorsAreRefused) {
    // A low work factor of 10 keeps scrypt fast for the test.
    const Output sealed =
        tess({"encrypt", "--passphrase-env", "TESS_AGE_PASS", "--work-factor", "10", "-a"}, "x");
    ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
    put("p.age", sealed.out);
    put("wrong", "not it\n");
    const Output wrong = tess({"decrypt", "--passphrase-file", path("wrong"), path("p.age")});
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.err, "tess: Wrong passphrase\n");

    // Work factor 40 (2^40 * 1 KiB of memory), made by age from the binary form.
    put("in", "x");
    const Output binary = tess({"encrypt", "--passphrase-env", "TESS_AGE_PASS", "--work-factor", "10", "-o",
                                path("p.bin"), path("in")});
    ASSERT_EQ(binary.exit_code, 0) << binary.err;
    std::string bytes = get("p.bin");
    // In the binary form only the header is text, so the first " 10\n" is the work factor at the
    // end of the scrypt stanza line.
    bytes.replace(bytes.find(" 10\n"), 4, " 40\n");
    put("wf40.age", bytes);
    const Output refused = tess({"decrypt", "--passphrase-env", "TESS_AGE_PASS", path("wf40.age")});
    EXPECT_EQ(refused.exit_code, 2);
    // Exit status 2 shows that the file is refused for its work factor, before any key derivation
    // at 2^40.
    EXPECT_NE(refused.err.find("work factor 40"), std::string::npos) << refused.err;
    // The limit moves with --max-work-factor.
    const Output limited =
        tess({"decrypt", "--passphrase-env", "TESS_AGE_PASS", "--max-work-factor", "9", path("p.bin")});
    EXPECT_EQ(limited.exit_code, 2);
    EXPECT_EQ(
        tess({"decrypt", "--passphrase-env", "TESS_AGE_PASS", "--max-work-factor", "10", path("p.bin")}).out,
        "x");
}

TEST_F(AgeCli, RecipientFilesNameWhatTheyCannotUse) {
    put("keys",
        "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj\n\n"
        "ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTY= me@host\n");
    const Output out = tess({"encrypt", "-R", path("keys"), "-a"}, "x");
    EXPECT_EQ(out.exit_code, 2);
    EXPECT_NE(out.err.find("line 3: unsupported key type 'ecdsa-sha2-nistp256'"), std::string::npos)
        << out.err;
    EXPECT_TRUE(out.out.empty());
}

TEST_F(AgeCli, OutputNeverReplacesAFileOrFollowsALink) {
    const std::string alice = keygen("alice.key");
    put("in", "data");
    put("existing", "keep me");
    put("target", "keep me too");
    fs::create_symlink(path("target"), path("link"));
    ::mkfifo(path("fifo").c_str(), 0600);
    struct Case {
        std::vector<std::string> extra;
        const char* out;
        const char* keeps;
    };
    // The cases are: an existing file, and a link with and without --force. For the FIFO, keeps is
    // null, since reading it to compare would block.
    for (const Case& c : std::vector<Case>{{{}, "existing", "keep me"},
                                           {{}, "link", "keep me too"},
                                           {{"--force"}, "link", "keep me too"},
                                           {{"--force"}, "fifo", nullptr}}) {
        SCOPED_TRACE(std::string(c.out) + (c.extra.empty() ? "" : " --force"));
        std::vector<std::string> args = {"encrypt", "-r", alice, "-o", path(c.out), path("in")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Output out = tess(args);
        EXPECT_EQ(out.exit_code, 2);
        // For the link, the check is on the file it points to, which must not have been written
        // through.
        if (c.keeps != nullptr) EXPECT_EQ(get(c.out == std::string("link") ? "target" : c.out), c.keeps);
    }
    EXPECT_TRUE(fs::is_symlink(path("link")));
    // --force replaces a regular file.
    EXPECT_EQ(tess({"encrypt", "-r", alice, "-o", path("existing"), "--force", path("in")}).exit_code, 0);
    EXPECT_EQ(run({kAge, "-d", "-i", path("alice.key"), path("existing")}).out, "data");
}

// SSH keys made by ssh-keygen, as a GitHub NAME.keys download lists them:
// what tess encrypts to them age opens with the private keys, and the
// reverse, passphrase-protected keys included (unlocked with
// --identity-passphrase-env; age itself would ask at the terminal).
TEST_F(AgeCli, SshKeysRoundTripWithAgeBothWays) {
    struct Key {
        const char* name;
        std::vector<std::string> type;
        const char* passphrase;
    };
    // An empty passphrase makes ssh-keygen -N write the key unprotected.
    const std::vector<Key> keys = {{"ed", {"-t", "ed25519"}, ""},
                                   {"rsa", {"-t", "rsa", "-b", "2048"}, ""},
                                   {"ed_locked", {"-t", "ed25519"}, "key pass"},
                                   {"rsa_locked", {"-t", "rsa", "-b", "3072"}, "key pass"}};
    std::string github_keys;
    for (const Key& k : keys) {
        std::vector<std::string> args = {kSshKeygen, "-q",   "-N", k.passphrase,
                                         "-C",       k.name, "-f", path(k.name)};
        args.insert(args.end(), k.type.begin(), k.type.end());
        ASSERT_EQ(run(args).exit_code, 0);
        const std::string line = get(std::string(k.name) + ".pub");
        // Everything from the last space on is the ssh-keygen comment, which is dropped.
        github_keys += line.substr(0, line.rfind(' ')) + "\n";  // GitHub leaves the comments out
    }
    put("user.keys", "# from https://github.com/NAME.keys\n\n" + github_keys);
    put("in", pattern(70000));
    // One file is encrypted to all four SSH recipients, each to be opened separately by age.
    const Output sealed = tess({"encrypt", "-R", path("user.keys"), "-o", path("to_all.age"), path("in")});
    ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
    for (const Key& k : keys) {
        SCOPED_TRACE(k.name);
        // age asks for a protected key's passphrase at the terminal.
        const std::string out = path(std::string(k.name) + ".out");
        const Output opened = run({"python3", kTypeAtTerminal, k.passphrase, kAge, "-d", "-i", path(k.name),
                                   "-o", out, path("to_all.age")});
        EXPECT_EQ(opened.exit_code, 0) << opened.out << opened.err;
        EXPECT_TRUE(get(std::string(k.name) + ".out") == get("in"));
        // One recipient alone, by age, opened by us.
        const std::string one = std::string(k.name) + ".age";
        ASSERT_EQ(
            run({kAge, "-R", path(std::string(k.name) + ".pub"), "-o", path(one), path("in")}).exit_code, 0);
        // For unprotected keys KEYPASS is empty.
        std::vector<std::string> args = {"/usr/bin/env", std::string("KEYPASS=") + k.passphrase,
                                         kTess,          "age",
                                         "decrypt",      "-i",
                                         path(k.name),   "--identity-passphrase-env",
                                         "KEYPASS",      path(one)};
        const Output back = run(args);
        EXPECT_EQ(back.exit_code, 0) << back.err;
        EXPECT_TRUE(back.out == get("in"));
    }
    // A wrong key passphrase is a refusal; another key is no match.
    const Output wrong =
        run({"/usr/bin/env", "KEYPASS=nope", kTess, "age", "decrypt", "-i", path("ed_locked"),
             "--identity-passphrase-env", "KEYPASS", path("ed_locked.age")});
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_NE(wrong.err.find("Wrong passphrase"), std::string::npos) << wrong.err;
    // A file sealed to the rsa key alone cannot be opened with the ed key: this is a refusal (1),
    // not a malformed file.
    const Output other = tess({"decrypt", "-i", path("ed"), path("rsa.age")});
    EXPECT_EQ(other.exit_code, 1);
}

// Stopped half-way (its input a pipe that stalls), tess leaves neither the
// output nor its staged part behind.
TEST_F(AgeCli, AnInterruptedDecryptionLeavesNoFile) {
    const std::string alice = keygen("alice.key");
    // At 1 MiB the first 300000 bytes are only part of the file, so tess is left waiting
    // mid-stream.
    put("in", pattern(1 << 20));
    ASSERT_EQ(run({kAge, "-r", alice, "-o", path("good.age"), path("in")}).exit_code, 0);
    // The signal comes once the staged file is there.
    const std::string script =
        "{ head -c 300000 good.age; sleep 3; } | " + std::string(kTess) +
        " age decrypt -i alice.key -o out 2>/dev/null & pid=$!; i=0; "
        "while [ $i -lt 200 ] && ! ls -a | grep -q '^[.]out[.].*[.]tmp$'; do sleep 0.05; i=$((i + 1)); done; "
        "kill -TERM $pid; wait $pid; echo $?";
    // Relative names such as good.age and out resolve in the test directory; a failed cd prints
    // nothing and exits with 9.
    const Output out = run({"/bin/sh", "-c", "cd " + dir_.string() + " || exit 9; " + script});
    // 143 is 128 + 15, which is how the shell reports a process ended by SIGTERM.
    EXPECT_EQ(out.out, "143\n") << out.err;  // ended by SIGTERM, as it asked
    for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name == "out" || name.starts_with(".out")) << name;
    }
}

}  // namespace
