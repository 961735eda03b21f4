// tess checksum and tess fingerprint --expect against the coreutils
// (sha256sum, b2sum, md5sum) run on the same lists: standard output byte for
// byte and the exit status, for every way a list can be written or broken.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string kTess = TESS_BINARY;
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

struct Ran {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder with files a (abc), b (abd) and ünï.txt (abc), where commands run
// through the shell; "TESS" in a command stands for the binary under test.
class Folder {
public:
    Folder() {
        char name[] = "/tmp/tessara-sums-XXXXXX";
        path_ = mkdtemp(name);
        write("a", "abc");
        write("b", "abd");
        write("ünï.txt", "abc");
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(path_ + "/" + name, std::ios::binary) << content;
    }
    Ran run(std::string command) const {
        for (std::size_t at; (at = command.find("TESS")) != std::string::npos;)
            command.replace(at, 4, "'" + kTess + "'");
        const std::string full = "cd '" + path_ + "' && { " + command + "; } >'" + path_ + "/.out' 2>'" + path_ +
                                 "/.err' </dev/null";
        const int raw = std::system(full.c_str());
        Ran r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(path_ + "/.out");
        r.err = slurp(path_ + "/.err");
        return r;
    }

private:
    std::string path_;
};

}  // namespace

// The same list through sha256sum -c and tess checksum -c: the same lines, the
// same status. Lists are written with printf, so "\t" and "\n" are theirs.
TEST(TessChecksumPeer, ReadsListsAsSha256sumDoes) {
    const std::string md5 = "900150983cd24fb0d6963f7d28e17f72";
    const std::string sha512 =
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
        "2a9ac94fa54ca49f";
    const struct {
        const char* what;
        std::string list;  // printf format
        std::string flags;
    } cases[] = {
        {"two spaces", kAbc + "  a\\n", ""},
        {"binary mark", kAbc + " *a\\n", ""},
        {"one space", kAbc + " a\\n", ""},
        {"a tab", kAbc + "\\ta\\n", ""},
        {"a tab and the text mark", kAbc + "\\t a\\n", ""},
        {"BSD", "SHA256 (a) = " + kAbc + "\\n", ""},
        {"BSD without spaces", "SHA256(a)= " + kAbc + "\\n", ""},
        {"BSD, no space after =", "SHA256 (a)=" + kAbc + "\\n", ""},
        {"upper-case hex", "SHA256 (a) = BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\\n", ""},
        {"a failure", kAbc + "  a\\n" + kAbc + "  b\\n", ""},
        {"a failure, quiet", kAbc + "  a\\n" + kAbc + "  b\\n", "--quiet"},
        {"a failure, status", kAbc + "  a\\n" + kAbc + "  b\\n", "--status"},
        {"all well, status", kAbc + "  a\\n", "--status"},
        {"missing", kAbc + "  a\\n" + kAbc + "  gone\\n", ""},
        {"missing, ignored", kAbc + "  a\\n" + kAbc + "  gone\\n", "--ignore-missing"},
        {"only missing, ignored", kAbc + "  gone\\n", "--ignore-missing"},
        {"missing, ignored, quiet", kAbc + "  a\\n" + kAbc + "  gone\\n", "--ignore-missing --quiet"},
        {"empty list", "", ""},
        {"comments only", "# nothing\\n\\n", ""},
        {"garbage", "garbage\\n", ""},
        {"short digest", "abcd  a\\n", ""},
        {"one garbage line", kAbc + "  a\\ngarbage\\n", ""},
        {"one garbage line, strict", kAbc + "  a\\ngarbage\\n", "--strict"},
        {"one garbage line, warn", kAbc + "  a\\ngarbage\\n", "-w"},
        {"one garbage line, warn, long", kAbc + "  a\\ngarbage\\n", "--warn"},
        {"mixed spacings", kAbc + "  a\\n" + kAbc + " a\\n", ""},
        {"single spacing first", kAbc + " a\\n" + kAbc + "  a\\n", ""},
        {"CR LF", kAbc + "  a\\r\\n", ""},
        {"leading blanks", "  \\t" + kAbc + "  a\\n", ""},
        {"escaped name", "\\\\\\\\" + kAbc + "  \\\\\\\\a\\n", ""},
        {"a name not in UTF-8 order", kAbc + "  ünï.txt\\n", ""},
        // A downgraded list: digests of another algorithm in SHA256SUMS.
        {"MD5 in SHA256SUMS", md5 + "  a\\n", ""},
        {"SHA-512 in SHA256SUMS", sha512 + "  a\\n", ""},
        {"MD5 tag in SHA256SUMS", "MD5 (a) = " + md5 + "\\n", ""},
        {"lower-case tag", "sha256 (a) = " + kAbc + "\\n", ""},
    };
    Folder f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.run("printf '" + c.list + "' > SHA256SUMS");
        const Ran theirs = f.run("sha256sum -c " + c.flags + " SHA256SUMS");
        const Ran ours = f.run("TESS checksum -c " + c.flags + " SHA256SUMS");
        if (std::string(c.what) == "lower-case tag") {
            // A documented difference: tags are read in any case.
            EXPECT_EQ(ours.status, 0);
            continue;
        }
        EXPECT_EQ(ours.out, theirs.out) << ours.err;
        EXPECT_EQ(ours.status, theirs.status) << ours.err << "\n" << theirs.err;
        // Through standard input, as "-" and as no list at all.
        const Ran piped = f.run("TESS checksum -c " + c.flags + " - < SHA256SUMS");
        const Ran bare = f.run("cat SHA256SUMS | TESS checksum -c " + c.flags);
        if (c.list.find("MD5") == std::string::npos && c.list.find(md5) == std::string::npos &&
            c.list.find(sha512) == std::string::npos) {
            EXPECT_EQ(piped.out, theirs.out);
            EXPECT_EQ(piped.status, theirs.status);
            EXPECT_EQ(bare.out, theirs.out);
            EXPECT_EQ(bare.status, theirs.status);
        }
    }
}

// Without a list name, the length is the only clue: the summary says which
// algorithm it took; --algo fixes it, and a digest of another length fails.
TEST(TessChecksumPeer, TheLengthAloneIsSaidAndAChosenAlgorithmIsKept) {
    Folder f;
    f.run("md5sum a > list");
    const Ran by_length = f.run("TESS checksum -c list");
    EXPECT_EQ(by_length.status, 0);
    EXPECT_EQ(by_length.out, "a: OK\n");
    EXPECT_NE(by_length.err.find("1 OK (MD5, told by the digests' length)"), std::string::npos) << by_length.err;
    const Ran chosen = f.run("TESS checksum -c --algo sha256 list");
    EXPECT_EQ(chosen.status, 1);
    EXPECT_EQ(chosen.out, "");
    EXPECT_NE(chosen.err.find("no properly formatted checksum lines found"), std::string::npos);
}

// b2sum -l writes BLAKE2b at other lengths: B2SUMS's digit count, and the
// BSD tag, say which.
TEST(TessChecksumPeer, BlakeListsOfEveryLengthAsB2sumReadsThem) {
    Folder f;
    for (const std::string flags : {"-l 256", "-l 128", "-l 8", "", "-l 256 --tag", "--tag"}) {
        SCOPED_TRACE(flags);
        f.run("b2sum " + flags + " a b > B2SUMS");
        const Ran theirs = f.run("b2sum -c B2SUMS");
        const Ran ours = f.run("TESS checksum -c B2SUMS");
        EXPECT_EQ(theirs.out, "a: OK\nb: OK\n");
        EXPECT_EQ(ours.out, theirs.out) << ours.err;
        EXPECT_EQ(ours.status, 0);
        f.run("b2sum " + flags + " a b > list");
        EXPECT_EQ(f.run("TESS checksum -c --algo blake2b list").out, theirs.out);
    }
    // The tag's length and the digits must agree.
    f.run("printf 'BLAKE2b-256 (a) = 00\\n' > B2SUMS");
    EXPECT_EQ(f.run("TESS checksum -c B2SUMS").status, 1);
}

// Lists we write are the coreutils' own, byte for byte: GNU, BSD (--tag) and
// NUL-ended (-z), for the files given and for standard input.
TEST(TessChecksumPeer, WritesWhatTheCoreutilsWrite) {
    Folder f;
    f.write("back\\slash", "x");
    f.write("new\nline", "y");
    const std::string files = " a 'ünï.txt' 'back\\slash' \"$(printf 'new\\nline')\"";
    for (const auto& [algo, tool] : {std::pair{"sha256", "sha256sum"}, std::pair{"md5", "md5sum"},
                                     std::pair{"blake2b", "b2sum"}, std::pair{"sha512", "sha512sum"}}) {
        for (const std::string flags : {"", "--tag", "-z", "--tag -z"}) {
            SCOPED_TRACE(std::string(tool) + " " + flags);
            const Ran theirs = f.run(std::string(tool) + " " + flags + files);
            const Ran ours = f.run("TESS checksum --algo " + std::string(algo) + " " + flags + files);
            EXPECT_EQ(ours.out, theirs.out);
            EXPECT_EQ(ours.status, 0) << ours.err;
        }
        EXPECT_EQ(f.run("TESS checksum --algo " + std::string(algo) + " < a").out,
                  f.run(std::string(tool) + " < a").out);
    }
    // An unreadable file is said, the others are listed, and the status is 2 at the end.
    const Ran some = f.run("TESS checksum a gone b");
    EXPECT_EQ(some.status, 2);
    EXPECT_EQ(some.out, f.run("sha256sum a b").out);
    EXPECT_NE(some.err.find("gone"), std::string::npos);
    EXPECT_EQ(f.run("TESS checksum --status a").status, 2) << "--status goes with --check";
    EXPECT_EQ(f.run("TESS checksum -c --tag SHA256SUMS").status, 2);
}

// On a terminal a name cannot rewrite the screen: its controls are shown as
// "\1B"; into a pipe the bytes stay sha256sum's.
TEST(TessChecksumPeer, OnATerminalANamesControlsAreShown) {
    Folder f;
    f.write("\x1b[2Kevil", "abc");
    f.run("sha256sum \"$(printf '\\033[2Kevil')\" > SHA256SUMS");
    const Ran piped = f.run("TESS checksum -c SHA256SUMS");
    EXPECT_EQ(piped.out, f.run("sha256sum -c SHA256SUMS").out);
    EXPECT_EQ(piped.out, "\x1b[2Kevil: OK\n");
    const Ran shown = f.run("script -qec \"TESS checksum -c SHA256SUMS\" /dev/null");
    EXPECT_NE(shown.out.find("\\1B[2Kevil: OK"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos) << shown.out;
}

// A link beside the list that leads out of its folder is not followed: a
// list shipped with an archive must not make tess read files elsewhere.
TEST(TessChecksumPeer, ALinkOutOfTheListsFolderIsNotRead) {
    Folder f;
    f.run("mkdir in && ln -s /etc/hostname in/host && ln -s ../a in/up && cp a in/own && "
          "sha256sum /etc/hostname | sed 's|/etc/hostname|host|' > in/SHA256SUMS && "
          "(cd in && sha256sum own >> SHA256SUMS && sha256sum up >> SHA256SUMS)");
    const Ran ours = f.run("TESS checksum -c in/SHA256SUMS");
    EXPECT_EQ(ours.out, "host: FAILED outside the list's folder (not read)\nown: OK\n"
                        "up: FAILED outside the list's folder (not read)\n");
    EXPECT_EQ(ours.status, 1);
}

// The window's way with a pasted list, on the command line: the line naming
// the file is found; a value whose length does not fit --algo is refused.
TEST(TessChecksumPeer, ExpectTakesAWholeListAndKeepsTheChosenAlgorithm) {
    Folder f;
    f.run("sha256sum b a > SHA256SUMS && b2sum -l 256 --tag a > B2");
    const Ran list = f.run("TESS fingerprint --expect \"$(cat SHA256SUMS)\" a");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(list.out.ends_with("\n✅ MATCH — SHA-256\n")) << list.out;
    const Ran both = f.run("TESS fingerprint --expect \"$(cat SHA256SUMS)\" a b");
    EXPECT_EQ(both.out, "a: ✅ MATCH — SHA-256\nb: ✅ MATCH — SHA-256\n");
    EXPECT_EQ(f.run("sha256sum a | TESS fingerprint --expect \"$(cat)\" b").status, 1);
    const Ran downgraded = f.run("TESS fingerprint --algo sha256 --expect \"$(md5sum < a | cut -c1-32)\" a");
    EXPECT_EQ(downgraded.status, 2);
    EXPECT_NE(downgraded.err.find("not a SHA-256 checksum"), std::string::npos) << downgraded.err;
    const Ran blake = f.run("TESS fingerprint --expect \"$(cat B2)\" a");
    EXPECT_EQ(blake.status, 0) << blake.err;
    EXPECT_TRUE(blake.out.ends_with("✅ MATCH — BLAKE2b-256\n")) << blake.out;
}
