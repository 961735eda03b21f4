// Argon2 as built here: every block function the processor runs gives the
// tags of RFC 9106 and of the reference package's known-answer files
// (versions 19 and 16), and the argon2 command's for odd memory sizes and
// lane counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/argon2_run.h"
#include "fill_segment.h"
#include "peer_process.h"

using namespace tessara;

namespace {

// Each byte becomes two lowercase digits, high nibble first, so 0xA5 gives "a5" and an empty
// vector gives an empty string; the known-answer tags are compared in this form.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One Argon2 call's parameters; an empty secret or data vector means none is passed, and the tag
// is 32 bytes unless set.
struct Inputs {
    argon2_type type;
    std::uint32_t version;
    std::uint32_t memory_kib, passes, lanes;
    std::vector<std::uint8_t> password, salt, secret, data;
    std::size_t tag_length = 32;
};

// Takes the inputs by value, so the vectors its raw pointers point into live until the call
// returns. On failure it returns the library's error message instead of hex, so a failing
// EXPECT_EQ prints readable text rather than a bare mismatch.
std::string tag_of(Inputs in) {
    std::vector<std::uint8_t> tag(in.tag_length);
    argon2_context ctx{};
    ctx.out = tag.data();
    ctx.outlen = std::uint32_t(tag.size());
    ctx.pwd = in.password.data();
    ctx.pwdlen = std::uint32_t(in.password.size());
    ctx.salt = in.salt.data();
    ctx.saltlen = std::uint32_t(in.salt.size());
    // An empty secret goes in as a null pointer with length 0, as does empty associated data
    // below.
    ctx.secret = in.secret.empty() ? nullptr : in.secret.data();
    ctx.secretlen = std::uint32_t(in.secret.size());
    ctx.ad = in.data.empty() ? nullptr : in.data.data();
    ctx.adlen = std::uint32_t(in.data.size());
    ctx.t_cost = in.passes;
    ctx.m_cost = in.memory_kib;
    // One thread per lane, so the lane count alone sets how the work is split.
    ctx.lanes = ctx.threads = in.lanes;
    ctx.version = in.version;
    const int rc = run_argon2_context(ctx, in.type);
    return rc == ARGON2_OK ? hex(tag) : argon2_error_message(rc);
}

// RFC 9106, section 5: 32 KiB, 3 passes, 4 lanes, with a secret and associated data.
Inputs rfc9106(argon2_type type, std::uint32_t version) {
    // Aggregate order is type, version, memory_kib 32, passes 3, lanes 4, then a 32-byte password
    // of 0x01 bytes, a 16-byte salt of 0x02, an 8-byte secret of 0x03 and 12 bytes of data of
    // 0x04; tag_length keeps its 32.
    return {type,
            version,
            32,
            3,
            4,
            std::vector<std::uint8_t>(32, 1),
            std::vector<std::uint8_t>(16, 2),
            std::vector<std::uint8_t>(8, 3),
            std::vector<std::uint8_t>(12, 4)};
}

// The tag at the end of one of the reference package's known-answer files.
std::string kat_tag(const std::string& name) {
    // If the directory or file is absent, the stream fails, the loop reads nothing and the result
    // is empty, which the test treats as a reason to skip.
    std::ifstream file(std::string(TESSARA_ARGON2_KATS) + "/" + name);
    std::string line, tag;
    while (std::getline(file, line)) {
        // rfind at position 0 tests for a prefix; a later "Tag: " line overwrites an earlier one,
        // so the last tag in the file is the one kept.
        if (line.rfind("Tag: ", 0) == 0) tag = line.substr(5);
    }
    std::string out;
    // The files group the hex in spaced pairs; dropping the spaces turns "ab cd" into "abcd", the
    // form hex() produces.
    for (char c : tag)
        if (c != ' ') out += c;
    return out;
}

// Every variant this build has that the processor runs; the widest is put
// back afterwards.
std::vector<std::string> variants() {
    std::vector<std::string> out;
    // Names are tried widest first; each successful call also makes that variant current, so after
    // the loop the narrowest available one is active.
    for (const char* name : {"avx512f", "avx2", "ssse3", "sse2", "ref"}) {
        if (tessara_argon2_use_variant(name)) out.push_back(name);
    }
    // Switches back to the first, widest variant found, leaving the build as it would be by
    // default.
    tessara_argon2_use_variant(out.front().c_str());
    return out;
}

// Each test in the suite runs once per block function, selected by name.
class Argon2Variants : public ::testing::TestWithParam<std::string> {
protected:
    // ASSERT_TRUE in SetUp ends the test when the variant cannot be chosen, rather than letting it
    // run on whatever was active.
    void SetUp() override { ASSERT_TRUE(tessara_argon2_use_variant(GetParam().c_str())); }
    // Restores the widest variant so that tests after this suite, including the default check
    // below, see the build's normal choice; variants() itself ends by selecting its front.
    void TearDown() override { tessara_argon2_use_variant(variants().front().c_str()); }
};

}  // namespace

TEST_P(Argon2Variants, Rfc9106AndTheKnownAnswerFiles) {
    EXPECT_EQ(tag_of(rfc9106(Argon2_d, ARGON2_VERSION_13)),
              "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb");
    EXPECT_EQ(tag_of(rfc9106(Argon2_i, ARGON2_VERSION_13)),
              "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8");
    EXPECT_EQ(tag_of(rfc9106(Argon2_id, ARGON2_VERSION_13)),
              "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
    // Version 16 is ARGON2_VERSION_10; the same RFC inputs are run at that version and checked
    // against the reference files.
    const struct {
        const char* file;
        argon2_type type;
    } v16[] = {{"argon2d_v16", Argon2_d}, {"argon2i_v16", Argon2_i}, {"argon2id_v16", Argon2_id}};
    for (const auto& kat : v16) {
        const std::string expected = kat_tag(kat.file);
        // The skip comes after the RFC 9106 expectations above have already been checked, so a
        // missing directory only drops the version-16 part.
        if (expected.empty()) GTEST_SKIP() << "no known-answer files in " << TESSARA_ARGON2_KATS;
        EXPECT_EQ(tag_of(rfc9106(kat.type, ARGON2_VERSION_10)), expected) << kat.file;
    }
}

TEST_P(Argon2Variants, AgreesWithTheArgon2CommandForOddSizesAndLanes) {
    // Memory counts such as 4099, 1031 and 777 KiB, lane counts from 1 to 8 and tag lengths from 4
    // to 100 bytes, at both versions.
    const struct {
        const char* flag;
        argon2_type type;
        std::uint32_t version, memory_kib, passes, lanes, length;
    } cases[] = {
        {"-id", Argon2_id, 19, 65536, 3, 4, 32}, {"-id", Argon2_id, 19, 4099, 2, 3, 17},
        {"-i", Argon2_i, 19, 1031, 1, 1, 64},    {"-d", Argon2_d, 19, 777, 5, 7, 32},
        {"-i", Argon2_i, 16, 3001, 3, 5, 32},    {"-d", Argon2_d, 16, 64, 1, 2, 4},
        {"-id", Argon2_id, 16, 2049, 4, 8, 100},
    };
    // The \xc3\xa9 pair is the UTF-8 encoding of é, so non-ASCII bytes reach both sides unchanged.
    const std::string password = "correct horse \xc3\xa9 battery";
    const std::string salt = "a salt of some length";
    for (const auto& c : cases) {
        // The argon2 command takes the salt as an argument and the password on standard input; -v
        // takes "13" or "10" for versions 19 and 16, and -r makes it print only the hex tag.
        const auto tool = peer::run({"/usr/bin/argon2", salt, c.flag, "-v", c.version == 19 ? "13" : "10",
                                     "-k", std::to_string(c.memory_kib), "-t", std::to_string(c.passes), "-p",
                                     std::to_string(c.lanes), "-l", std::to_string(c.length), "-r"},
                                    password);
        // ASSERT_EQ stops the whole test on the first case the command cannot run, since there is
        // no tag to compare.
        ASSERT_EQ(tool.exit_code, 0) << tool.err;
        // No secret and no associated data, since the command passes neither.
        Inputs in{c.type,
                  c.version == 19 ? ARGON2_VERSION_13 : ARGON2_VERSION_10,
                  c.memory_kib,
                  c.passes,
                  c.lanes,
                  std::vector<std::uint8_t>(password.begin(), password.end()),
                  std::vector<std::uint8_t>(salt.begin(), salt.end()),
                  {},
                  {},
                  c.length};
        // The command ends its output with a line feed, hence the added "\n".
        EXPECT_EQ(tag_of(in) + "\n", tool.out) << c.flag << " v" << c.version << " m=" << c.memory_kib;
    }
}

// The parameter list is built once when tests are registered, and each instance is named by its
// variant, e.g. ".../avx2".
INSTANTIATE_TEST_SUITE_P(EveryBlockFunction, Argon2Variants, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return info.param; });

TEST(Argon2Build, TheWidestBlockFunctionRunsByDefault) {
    // Relies on TearDown above having put the widest variant back after the parameterized tests.
    const std::string chosen = tessara_argon2_variant();
    EXPECT_EQ(chosen, variants().front());
}
