// Fingerprints, randomart, signatures, allowed_signers and conversions,
// each checked against what ssh-keygen (openssh-client) does with the same
// files, both ways.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "actions/ssh_keys.h"
#include "actions/ssh_sign.h"
#include "crypto/ssh_files.h"
#include "crypto/ssh_fingerprint.h"
#include "key_fixture.h"
#include "peer_process.h"

using namespace tessara;
namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) { return fixture::read_file(path.string()); }

// Owner-only, as ssh-keygen wants a private key file.
void write_text(const fs::path& path, std::string_view text) {
    fixture::write_file(path.string(), text);
    // fs::permissions replaces every mode bit by default, so each file written here ends up 0600,
    // including the message, allowed-signers and signature files, not only the keys.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// One key that ssh-keygen makes in setup. An empty bits string means no -b argument is passed. An
// empty passphrase is passed to -N as an empty argument, so the key is unprotected.
struct PeerKey {
    const char* name;
    const char* type;
    const char* bits;
    const char* passphrase;
};

// Six keys: two Ed25519, three ECDSA curves and one RSA. Three carry a passphrase, and "pass word"
// holds a space that must reach ssh-keygen as one argument.
constexpr PeerKey kKeys[] = {
    {"ed25519", "ed25519", "", ""}, {"ed25519-pass", "ed25519", "", "pass word"},
    {"p256", "ecdsa", "256", ""},   {"p384", "ecdsa", "384", "p"},
    {"p521", "ecdsa", "521", ""},   {"rsa3072", "rsa", "3072", "p"},
};

// The non-ASCII letters, apostrophe, spaces and '@' make every check that carries the comment
// (fingerprint labels, -y output, RFC 4716 headers) handle multi-byte UTF-8 and punctuation.
constexpr char kComment[] = "Zoë's key @ laptop ✓";

class SshAgreement : public testing::Test {
protected:
    // Runs once before all tests of the suite. Each ssh-keygen run writes a private key at
    // path(name) and its public line at path(name).pub. An ASSERT failure here returns only from
    // this function.
    static void SetUpTestSuite() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array,
        // not a string literal.
        char name[] = "/tmp/tessara-ssh-agree-XXXXXX";
        dir_ = new fs::path(mkdtemp(name));
        for (const auto& k : kKeys) {
            std::vector<std::string> argv = {"ssh-keygen", "-q", "-t",     k.type, "-N",
                                             k.passphrase, "-C", kComment, "-f",   path(k.name)};
            // *k.bits is false only for the empty string, so Ed25519 keys get no -b and the others
            // get their size.
            if (*k.bits) argv.insert(argv.end(), {"-b", k.bits});
            auto made = peer::run(argv);
            ASSERT_EQ(made.exit_code, 0) << made.err;
        }
        // The message ends with control bytes so that signing and verifying are checked on
        // non-text content, not just a text line.
        write_text(*dir_ / "message", "release 1.0\n\x01\x02 bytes\n");
    }
    // Removes the whole directory, with every file the tests wrote into it (allowed, rfc, conv,
    // fifo and so on).
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }
    static std::string path(std::string_view name) { return (*dir_ / name).string(); }
    // Names the message by its file, so the functions under test get a path and not the bytes. The
    // ssh-keygen runs are fed the same bytes through read_text.
    static SshMessage message() { return SshMessage{.path = path("message")}; }

    // Shared by all tests. Files such as "allowed" and "rfc" are reused and overwritten, so each
    // test writes them itself before reading them.
    static fs::path* dir_;
};

fs::path* SshAgreement::dir_ = nullptr;

// Rebuilds the shape of ssh-keygen -l -v: the fingerprint line, a newline, then the randomart.
// Since the result is compared whole with ssh-keygen's stdout, the art text must carry its own
// final newline.
std::string our_listing(const SshPublicKey& key, std::string_view label, SshFingerprintHash hash) {
    auto line = ssh_fingerprint_line(key, label, hash);
    auto art = ssh_randomart(key, hash);
    EXPECT_TRUE(line.ok() && art.ok());
    return line.value() + "\n" + art.value();
}

}  // namespace

TEST_F(SshAgreement, FingerprintsAndRandomartMatchSshKeygenByteForByte) {
    for (const auto& k : kKeys) {
        auto pub = parse_ssh_public_line(read_text(path(k.name) + ".pub"));
        ASSERT_TRUE(pub.ok()) << pub.error();
        // Both fingerprint hashes are checked for every key, 6 keys × 2 = 12 comparisons.
        for (auto hash : {SshFingerprintHash::Sha256, SshFingerprintHash::Md5}) {
            std::vector<std::string> argv = {"ssh-keygen", "-l", "-v", "-f", path(k.name) + ".pub"};
            // Inserting at index 2 gives "ssh-keygen -l -E md5 -v -f …". SHA-256 is ssh-keygen's
            // default, so it needs no -E.
            if (hash == SshFingerprintHash::Md5) argv.insert(argv.begin() + 2, {"-E", "md5"});
            auto theirs = peer::run(argv);
            ASSERT_EQ(theirs.exit_code, 0) << theirs.err;
            // The label passed is the comment parsed from the .pub line, which is what ssh-keygen
            // prints after the fingerprint.
            EXPECT_EQ(our_listing(pub.value().key, pub.value().comment, hash), theirs.out) << k.name;
        }
    }
}

TEST_F(SshAgreement, InspectShowsSshKeygenBlocksForPrivateFilesAndLineFiles) {
    // A private file: the blocks of -l -v and -l -E md5 -v follow the header,
    // the comment coming from the .pub file beside a protected key.
    for (const auto& k : kKeys) {
        auto report = inspect_ssh_file(path(k.name));
        ASSERT_TRUE(report.ok()) << report.error();
        for (const char* hash : {"sha256", "md5"}) {
            auto theirs = peer::run({"ssh-keygen", "-l", "-v", "-E", hash, "-f", path(k.name)});
            ASSERT_EQ(theirs.exit_code, 0) << theirs.err;
            // A substring search, because the report also holds a header before the blocks, and
            // both hash blocks must appear in it.
            EXPECT_NE(report.value().text.view().find(theirs.out), std::string_view::npos)
                << k.name << " " << hash;
        }
    }
    // authorized_keys and known_hosts lines: every line ssh-keygen lists is in the report.
    const std::string key = read_text(path("p256") + ".pub");
    // Cuts at the second space, keeping only the type and the Base64 blob. For
    // "ecdsa-sha2-nistp256 AAAA… Zoë's key…" this gives "ecdsa-sha2-nistp256 AAAA…", which drops
    // the comment even though it contains spaces.
    const std::string bare = key.substr(0, key.find(' ', key.find(' ') + 1));
    const std::string lines = "# comment\n\n" + std::string("no-pty,command=\"echo a b\" ") + key +
                              "host.example,10.0.0.1 " + bare + "\n|1|c2FsdA==|aGFzaA== " + bare + "\n" +
                              "garbage line\n" + read_text(path("rsa3072") + ".pub");
    write_text(*dir_ / "lines", lines);
    auto theirs = peer::run({"ssh-keygen", "-l", "-f", path("lines")});
    ASSERT_EQ(theirs.exit_code, 0) << theirs.err;
    auto report = inspect_ssh_file(path("lines"));
    ASSERT_TRUE(report.ok()) << report.error();
    std::istringstream listed(theirs.out);
    int count = 0;
    // Each line ssh-keygen lists must appear in the report as a whole line, hence the added "\n".
    for (std::string line; std::getline(listed, line); ++count)
        EXPECT_NE(report.value().text.view().find(line + "\n"), std::string_view::npos) << line;
    // Four listed keys: the one with options, the two host lines and the RSA line. The comment,
    // blank and garbage lines are not among them.
    EXPECT_EQ(count, 4);
    EXPECT_NE(report.value().text.view().find("Line 6: not a key: no key type after 'garbage'"),
              std::string_view::npos);
    EXPECT_NE(report.value().text.view().find("Hosts: |1|c2FsdA==|aGFzaA== (hashed)"),
              std::string_view::npos);
    // The status counts four keys and only the garbage line as "not keys". The comment and blank
    // lines are not counted there.
    EXPECT_EQ(report.value().status, "4 keys, 1 line not keys");
}

TEST_F(SshAgreement, OurSignaturesVerifyWithSshKeygenAndTheirsWithUs) {
    // Starts from an empty file, then each key replaces it with a single line naming alice, so
    // each signature verifies only against its own key.
    write_text(*dir_ / "allowed", "");
    for (const auto& k : kKeys) {
        const std::string pub = read_text(path(k.name) + ".pub");
        write_text(*dir_ / "allowed", "alice@example.com " + pub);
        for (auto hash : {SshSigHash::Sha512, SshSigHash::Sha256}) {
            const std::string label = std::string(k.name) + " " + sshsig_hash_name(hash);
            // Signs in the "git" namespace with each hash, so 12 signatures in all, and each must
            // verify in ssh-keygen under the same namespace.
            auto ours = ssh_sign(path(k.name), k.passphrase, "git", hash, message());
            ASSERT_TRUE(ours.ok()) << label << ": " << ours.error();
            write_text(*dir_ / "ours.sig", ours.value().text.view());
            // ssh-keygen -Y verify reads the signed data on stdin, which is why the message text
            // is passed as run's second argument.
            auto checked = peer::run({"ssh-keygen", "-Y", "verify", "-f", path("allowed"), "-I",
                                      "alice@example.com", "-n", "git", "-s", path("ours.sig")},
                                     read_text(path("message")));
            EXPECT_EQ(checked.exit_code, 0) << label << ": " << checked.err;

            // With no file operand, -Y sign signs stdin and writes the armored signature to
            // stdout, so theirs.out is the signature text itself.
            auto theirs = peer::run({"ssh-keygen", "-Y", "sign", "-f", path(k.name), "-P", k.passphrase, "-n",
                                     "git", "-O", std::string("hashalg=") + sshsig_hash_name(hash)},
                                    read_text(path("message")));
            ASSERT_EQ(theirs.exit_code, 0) << label << ": " << theirs.err;
            auto verdict =
                ssh_verify_allowed(path("allowed"), "alice@example.com", "git", theirs.out, message());
            ASSERT_TRUE(verdict.ok()) << label << ": " << verdict.error();
            EXPECT_EQ(verdict.value().verdict, Verdict::Positive)
                << label << ": " << verdict.value().text.view();
            // The verdict names what ssh-keygen names.
            EXPECT_EQ("✅ " + checked.out, std::string(verdict.value().text.view()) + "\n") << label;
            // Ed25519 and RSA signatures are deterministic: the same bytes as ssh-keygen's.
            if (std::string_view(k.type) != "ecdsa") EXPECT_EQ(ours.value().text.view(), theirs.out) << label;
        }
    }
}

TEST_F(SshAgreement, VerdictsAgreeWithSshKeygenOnAllowedSigners) {
    const std::string ed = read_text(path("ed25519") + ".pub");
    const std::string other = read_text(path("p256") + ".pub");
    auto sig = ssh_sign(path("ed25519"), "", "file", SshSigHash::Sha512, message());
    ASSERT_TRUE(sig.ok());
    std::string flipped(sig.value().text.view());
    // Toggles the character 60 places after the first newline, inside the first Base64 line of the
    // armor. Choosing between 'A' and 'B' guarantees the character always changes.
    flipped[flipped.find('\n') + 60] = flipped[flipped.find('\n') + 60] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string allowed;
        const char* principal;
        const char* ns;
        std::string signature;
        bool good;
    };
    const std::string good_sig(sig.value().text.view());
    // Each case is judged by both tools. good gives the outcome both must reach through principal
    // patterns, negation, namespaces= and the valid-after/valid-before bounds.
    const std::vector<Case> cases = {
        {"good", "alice@example.com " + ed, "alice@example.com", "file", good_sig, true},
        {"wildcard principal", "*@example.com,!eve@example.com " + ed, "alice@example.com", "file", good_sig,
         true},
        {"negated principal", "*@example.com,!eve@example.com " + ed, "eve@example.com", "file", good_sig,
         false},
        {"wrong namespace", "alice@example.com " + ed, "alice@example.com", "git", good_sig, false},
        {"wrong principal", "alice@example.com " + ed, "bob@example.com", "file", good_sig, false},
        {"key not listed", "alice@example.com " + other, "alice@example.com", "file", good_sig, false},
        {"namespaces allows", "alice@example.com namespaces=\"git,fi*\" " + ed, "alice@example.com", "file",
         good_sig, true},
        {"namespaces refuses", "alice@example.com namespaces=\"git\" " + ed, "alice@example.com", "file",
         good_sig, false},
        {"expired", "alice@example.com valid-before=\"20200101Z\" " + ed, "alice@example.com", "file",
         good_sig, false},
        {"not yet valid", "alice@example.com valid-after=\"29991231\" " + ed, "alice@example.com", "file",
         good_sig, false},
        {"within validity", "alice@example.com valid-after=\"20200101\",valid-before=\"29990101\" " + ed,
         "alice@example.com", "file", good_sig, true},
        {"flipped byte", "alice@example.com " + ed, "alice@example.com", "file", flipped, false},
    };
    for (const auto& c : cases) {
        write_text(*dir_ / "allowed", c.allowed);
        write_text(*dir_ / "case.sig", c.signature);
        auto theirs = peer::run({"ssh-keygen", "-Y", "verify", "-f", path("allowed"), "-I", c.principal, "-n",
                                 c.ns, "-s", path("case.sig")},
                                read_text(path("message")));
        auto ours = ssh_verify_allowed(path("allowed"), c.principal, c.ns, c.signature, message());
        // ssh-keygen's exit code is checked against the expected outcome for every case, even when
        // our side fails to parse below.
        EXPECT_EQ(theirs.exit_code == 0, c.good) << c.what << ": " << theirs.err;
        if (!ours.ok()) {
            // A flipped Base64 symbol may break the structure rather than the signature.
            EXPECT_FALSE(c.good) << c.what << ": " << ours.error();
            continue;
        }
        EXPECT_EQ(ours.value().verdict, c.good ? Verdict::Positive : Verdict::Negative)
            << c.what << ": " << ours.value().text.view();
        // A good verdict starts with ✅ Good " and a bad one with ❌, so the text shows the outcome
        // as well as the enum does.
        EXPECT_TRUE(ours.value().text.view().starts_with(c.good ? "✅ Good \"" : "❌ ")) << c.what;
    }
}

TEST_F(SshAgreement, FindPrincipalsListsWhatSshKeygenLists) {
    const std::string ed = read_text(path("ed25519") + ".pub");
    // Three signer lines: alice and al for the Ed25519 key, bob for the P-256 key, and carol for
    // the Ed25519 key with a past valid-before. Each .pub text ends in newline, which separates
    // them.
    write_text(*dir_ / "allowed", "alice@example.com,al@example.org " + ed + "bob " +
                                      read_text(path("p256") + ".pub") + "carol valid-before=\"20200101\" " +
                                      ed);
    auto sig = ssh_sign(path("ed25519"), "", "file", SshSigHash::Sha512, message());
    ASSERT_TRUE(sig.ok());
    write_text(*dir_ / "find.sig", sig.value().text.view());
    auto theirs =
        peer::run({"ssh-keygen", "-Y", "find-principals", "-f", path("allowed"), "-s", path("find.sig")});
    ASSERT_EQ(theirs.exit_code, 0) << theirs.err;
    // Takes the signature text and not the .sig path, and its output must equal ssh-keygen's list
    // byte for byte, carol's line included.
    auto ours = ssh_find_principals(path("allowed"), sig.value().text.view());
    ASSERT_TRUE(ours.ok()) << ours.error();
    EXPECT_EQ(ours.value().text.view(), theirs.out);
}

TEST_F(SshAgreement, ConversionsRoundTripWithSshKeygenAndOpenssl) {
    for (const auto& k : kKeys) {
        const std::string text = read_text(path(k.name));
        const std::string pub = read_text(path(k.name) + ".pub");
        const std::string bare = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
        // RFC 4716 both ways.
        auto rfc = convert_ssh_key(pub, SshConvertTarget::Rfc4716, "");
        ASSERT_TRUE(rfc.ok()) << rfc.error();
        write_text(*dir_ / "rfc", rfc.value().text.view());
        // ssh-keygen -i turns the RFC 4716 block back into an OpenSSH line without a comment, so
        // it must equal bare plus newline.
        auto imported = peer::run({"ssh-keygen", "-i", "-f", path("rfc")});
        EXPECT_EQ(imported.out, bare + "\n") << k.name;
        auto exported = peer::run({"ssh-keygen", "-e", "-f", path(k.name) + ".pub"});
        auto back = convert_ssh_key(exported.out, SshConvertTarget::Public, "");
        ASSERT_TRUE(back.ok()) << back.error();
        // Only the prefix is compared, since our public output may go on to add a comment after
        // the blob.
        EXPECT_EQ(std::string(back.value().text.view()).substr(0, bare.size()), bare);
        // A comment longer than a header line goes on over lines, and reads back whole.
        const std::string long_comment = std::string(80, 'c') + " ✓ " + std::string(70, 'd');
        auto wrapped = convert_ssh_key(bare + " " + long_comment + "\n", SshConvertTarget::Rfc4716, "");
        ASSERT_TRUE(wrapped.ok()) << wrapped.error();
        std::istringstream wrapped_lines{std::string(wrapped.value().text.view())};
        // line.size() counts bytes, so the 72 limit is in bytes, not characters.
        for (std::string line; std::getline(wrapped_lines, line);) EXPECT_LE(line.size(), 72u) << line;
        write_text(*dir_ / "rfc", wrapped.value().text.view());
        EXPECT_EQ(peer::run({"ssh-keygen", "-i", "-f", path("rfc")}).out, bare + "\n") << k.name;
        auto unwrapped = parse_rfc4716(wrapped.value().text.view());
        ASSERT_TRUE(unwrapped.ok()) << unwrapped.error();
        EXPECT_EQ(unwrapped.value().comment, long_comment);
        // Bytes that only ever continue a character still end in lines of 72 (found by the fuzz target).
        auto odd = convert_ssh_key(bare + " " + std::string(100, '\x80') + "\n", SshConvertTarget::Rfc4716, "");
        ASSERT_TRUE(odd.ok()) << odd.error();
        std::istringstream odd_lines{std::string(odd.value().text.view())};
        for (std::string line; std::getline(odd_lines, line);) EXPECT_LE(line.size(), 72u);
        // PKCS#8 and PEM private, with the same passphrase, read by openssl and ssh-keygen.
        for (auto to : {SshConvertTarget::Pkcs8, SshConvertTarget::Pem}) {
            // The private key is rewritten under the key's own passphrase, which both readers
            // below are given.
            auto converted = convert_ssh_key(text, to, k.passphrase);
            ASSERT_TRUE(converted.ok()) << k.name << ": " << converted.error();
            write_text(*dir_ / "conv", converted.value().text.view());
            // ssh-keygen 9.2 reads no Ed25519 key in PEM or PKCS#8 form; openssl does.
            if (std::string_view(k.type) != "ed25519") {
                auto y = peer::run({"ssh-keygen", "-y", "-P", k.passphrase, "-f", path("conv")});
                EXPECT_EQ(y.out.substr(0, bare.size()), bare) << k.name << ": " << y.err;
            }
            // pkey -noout only has to parse and decrypt the file, and exit code 0 is the check.
            // "pass:" with an empty passphrase is still a valid -passin.
            auto o = peer::run({"openssl", "pkey", "-in", path("conv"), "-passin",
                                std::string("pass:") + k.passphrase, "-noout"});
            EXPECT_EQ(o.exit_code, 0) << k.name << ": " << o.err;
            // And back to OpenSSH, read by ssh-keygen.
            auto again =
                convert_ssh_key(converted.value().text.view(), SshConvertTarget::OpenSsh, k.passphrase);
            ASSERT_TRUE(again.ok()) << again.error();
            write_text(*dir_ / "again", again.value().text.view());
            auto y2 = peer::run({"ssh-keygen", "-y", "-P", k.passphrase, "-f", path("again")});
            EXPECT_EQ(y2.out.substr(0, bare.size()), bare) << k.name << ": " << y2.err;
        }
        // ssh-keygen's own PKCS#8 public export, read by us.
        auto spki = peer::run({"ssh-keygen", "-e", "-m", "PKCS8", "-f", path(k.name) + ".pub"});
        // The ssh-keygen run above still happens for Ed25519, but its output is not used.
        if (std::string_view(k.type) == "ed25519") continue;  // nor writes one
        auto read = convert_ssh_key(spki.out, SshConvertTarget::Public, "");
        ASSERT_TRUE(read.ok()) << read.error();
        // Compared exactly, since an SPKI block carries no comment and our output then has none.
        EXPECT_EQ(std::string(read.value().text.view()), bare + "\n");
    }
}

TEST_F(SshAgreement, PassphraseChangesAreReadBySshKeygenAndKeepTheComment) {
    // Works on a copy, so the suite's ed25519 key stays unprotected for the later tests.
    fs::copy_file(path("ed25519"), *dir_ / "change", fs::copy_options::overwrite_existing);
    const std::string pub = read_text(path("ed25519") + ".pub");
    const std::string bare = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
    struct Step {
        const char* old_pass;
        const char* new_pass;
        const char* status;
    };
    // The steps chain: each new passphrase is the next step's old one. Reordering them would make
    // change_ssh_passphrase_file get a wrong old passphrase.
    for (const Step& s :
         {Step{"", "first", "Passphrase added"}, Step{"first", "second", "Passphrase changed"},
          Step{"second", "", "Passphrase removed"}}) {
        auto changed = change_ssh_passphrase_file(path("change"), s.old_pass, s.new_pass);
        ASSERT_TRUE(changed.ok()) << changed.error();
        EXPECT_EQ(changed.value().status, s.status);
        // Rewriting the key must leave it owner read/write only, with no other bits set.
        EXPECT_EQ(fs::status(path("change")).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        auto y = peer::run({"ssh-keygen", "-y", "-P", s.new_pass, "-f", path("change")});
        // ssh-keygen -y prints the comment stored in the private key, so this shows that every
        // rewrite kept kComment.
        EXPECT_EQ(y.out, bare + " " + kComment + "\n") << y.err;
    }
    // And a passphrase ssh-keygen -p set is read by us.
    auto p = peer::run({"ssh-keygen", "-p", "-P", "", "-N", "theirs", "-f", path("change")});
    ASSERT_EQ(p.exit_code, 0) << p.err;
    auto key = read_openssh_private(read_text(path("change")), "theirs");
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key.value().comment, kComment);
    // With "theirs" as the real passphrase, a wrong old one must be refused and not treated as
    // missing or accepted.
    EXPECT_TRUE(change_ssh_passphrase_file(path("change"), "wrong", "x").refused());
}

TEST_F(SshAgreement, BadInputIsRefusedWithAReason) {
    // A FIFO named as a key or a message is refused, not waited on.
    const std::string fifo = path("fifo");
    // Opening a FIFO for reading blocks until a writer appears, so code that opened it would hang
    // instead of returning.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(inspect_ssh_file(fifo).ok());
    auto sig = ssh_sign(path("ed25519"), "", "file", SshSigHash::Sha512, SshMessage{.path = fifo});
    ASSERT_FALSE(sig.ok());
    EXPECT_NE(sig.error().find("not a regular file"), std::string::npos) << sig.error();
    // A wrong passphrase, never garbage.
    auto wrong = ssh_sign(path("ed25519-pass"), "nope", "file", SshSigHash::Sha512, message());
    EXPECT_TRUE(wrong.refused());
    // No passphrase for a protected key is missing input, a different outcome from the wrong
    // passphrase above.
    EXPECT_TRUE(ssh_sign(path("ed25519-pass"), "", "file", SshSigHash::Sha512, message()).missing_input());
    // Truncated keys and signatures.
    const std::string text = read_text(path("rsa3072"));
    // Half the RSA file plus a new END line keeps the framing whole while the body is cut short.
    EXPECT_FALSE(
        inspect_ssh_text(text.substr(0, text.size() / 2) + "\n-----END OPENSSH PRIVATE KEY-----\n").ok());
    // Well-formed armor with a short body, which must be rejected and not verified.
    EXPECT_FALSE(ssh_verify_key("", "file",
                                "-----BEGIN SSH SIGNATURE-----\nU1NIU0lH\n-----END SSH SIGNATURE-----\n",
                                message())
                     .ok());
    // A large authorized_keys file: every key is reported up to the bound, then counted.
    const std::string line = read_text(path("ed25519") + ".pub");
    std::string many;
    // Five lines beyond kMaxSshReportKeys, so the report shows the bound and then says how many
    // were left out.
    for (std::size_t i = 0; i < kMaxSshReportKeys + 5; ++i) many += line;
    auto report = inspect_ssh_text(many);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_NE(report.value().text.view().find("… 5 more lines not shown"), std::string_view::npos);
}
