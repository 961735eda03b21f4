// HMAC against RFC 4231, Wycheproof and openssl, and the constant-time check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "actions/hmac.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "key_fixture.h"

using namespace tessara;
using namespace tessara::fixture;

namespace {

// Decodes a hex vector into raw bytes held in a std::string, so keys and messages with any byte
// value, zero included, reach the string-taking HMAC calls.
std::string bytes(std::string_view hex) {
    const auto decoded = hex_decode(hex);
    return std::string(decoded.value().begin(), decoded.value().end());
}

std::string repeated(char byte, std::size_t count) { return std::string(count, byte); }

// The MAC as openssl computes it, the key given as hex.
std::string openssl_hmac(std::string_view digest, const std::string& key, const std::string& message) {
    // The message goes through a file, so any bytes, none included, reach openssl unchanged. The
    // key is passed as hexkey, so bytes that are not printable survive the command line.
    ScratchDir dir;
    write_file(dir / "msg", message);
    const auto out = peer::run({"/usr/bin/openssl", "mac", "-digest", std::string(digest), "-macopt",
                                "hexkey:" + hex_encode(as_bytes(key)), "-in", dir / "msg", "HMAC"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::string mac = out.out;
    while (!mac.empty() && (mac.back() == '\n' || mac.back() == '\r')) mac.pop_back();
    for (char& c : mac) c = char(std::tolower(static_cast<unsigned char>(c)));
    return mac;
}

}  // namespace

TEST(Hmac, Rfc4231Vectors) {
    struct Case {
        const char* name;
        std::string key, data, sha256, sha512;
    };
    // 131 bytes exceeds both SHA-256's 64-byte block and SHA-512's 128-byte block, so HMAC must
    // hash the key first.
    const std::string long_key = repeated('\xaa', 131);  // longer than either block
    const Case cases[] = {
        {"1: short key", repeated('\x0b', 20), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9"
         "d91"
         "4eeb61f1702e696c203a126854"},
        {"2: four-byte key", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcae"
         "ab1"
         "a34d4a6b4b636e070a38bce737"},
        {"3: 50 bytes of data", repeated('\xaa', 20), repeated('\xdd', 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b94"
         "6a3"
         "37bee8942674278859e13292fb"},
        {"4: 25-byte key", bytes("0102030405060708090a0b0c0d0e0f10111213141516171819"), repeated('\xcd', 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f"
         "197"
         "41120c4f2de2adebeb10a298dd"},
        {"6: key longer than the block", long_key, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e"
         "64f"
         "73f63f0aec8b915a985d786598"},
        {"7: key and data longer than the block", long_key,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to "
         "be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134"
         "676"
         "fb6de0446065c97440fa8c6a58"},
    };
    // Every vector is checked under both algorithms, and its SHA-512 tag must also pass
    // hmac_verify.
    for (const Case& c : cases) {
        EXPECT_EQ(hmac_compute(HmacAlgo::Sha256, c.data, c.key).value(), c.sha256) << c.name;
        EXPECT_EQ(hmac_compute(HmacAlgo::Sha512, c.data, c.key).value(), c.sha512) << c.name;
        EXPECT_TRUE(hmac_verify(HmacAlgo::Sha512, c.data, c.key, c.sha512).value()) << c.name;
    }
}

// Keys exactly one block long are neither padded nor hashed: openssl agrees.
TEST(Hmac, KeysOfExactlyOneBlockAgreeWithOpenssl) {
    const std::string message = "a message with a trailing line feed\n";
    // 64 bytes is SHA-256's block size and 128 is SHA-512's: the exact length at which the key is
    // used as it is.
    const std::string key64 = repeated('k', 64), key128 = repeated('K', 128);
    EXPECT_EQ(hmac_compute(HmacAlgo::Sha256, message, key64).value(), openssl_hmac("SHA256", key64, message));
    EXPECT_EQ(hmac_compute(HmacAlgo::Sha512, message, key128).value(),
              openssl_hmac("SHA512", key128, message));
    // The spaces are kept as part of the key; it is not trimmed.
    EXPECT_EQ(hmac_compute(HmacAlgo::Sha256, message, " key ").value(),
              openssl_hmac("SHA256", " key ", message));
    // The trailing line feed belongs to the message, so dropping it changes the MAC.
    EXPECT_NE(hmac_compute(HmacAlgo::Sha256, message, "key").value(),
              hmac_compute(HmacAlgo::Sha256, message.substr(0, message.size() - 1), "key").value());
}

class WycheproofHmac : public ::testing::TestWithParam<std::string> {};

// Full-length tags get their verdict; truncated ones are refused here by
// design, since the page compares whole tags.
TEST_P(WycheproofHmac, EveryVectorGetsItsVerdict) {
    const std::filesystem::path file = std::filesystem::path(TESSARA_VECTORS_DIR) / "wycheproof" / GetParam();
    // A missing vector file skips the test instead of failing it.
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "vectors not found: " << file;
    const auto doc = nlohmann::json::parse(read_file(file.string()));
    // The algorithm is chosen by whether the file name contains "512".
    const bool sha512 = GetParam().find("512") != std::string::npos;
    const HmacAlgo algo = sha512 ? HmacAlgo::Sha512 : HmacAlgo::Sha256;
    const int full_bits = sha512 ? 512 : 256;
    int checked = 0;
    for (const auto& group : doc["testGroups"]) {
        // tagSize is in bits. Only groups whose tags are full length can verify here; truncated
        // tags are always expected to be false.
        const bool full = group["tagSize"].get<int>() == full_bits;
        for (const auto& t : group["tests"]) {
            const std::string key = bytes(t["key"].get<std::string>());
            const std::string msg = bytes(t["msg"].get<std::string>());
            const std::string tag = t["tag"].get<std::string>();
            const auto verdict = hmac_verify(algo, msg, key, tag);
            // Even for invalid vectors, hmac_verify must give a verdict, not an error.
            ASSERT_TRUE(verdict.ok()) << verdict.error();
            const bool expected = full && t["result"] == "valid";
            EXPECT_EQ(verdict.value(), expected) << "tcId " << t["tcId"] << " " << t["comment"];
            // For valid full tags, the computed hex must also equal the vector's tag exactly.
            if (full && expected) EXPECT_EQ(hmac_compute(algo, msg, key).value(), tag);
            ++checked;
        }
    }
    // Every test in the file is counted, so a skipped group would show as a mismatch.
    EXPECT_EQ(checked, doc["numberOfTests"].get<int>());
}

INSTANTIATE_TEST_SUITE_P(Vectors, WycheproofHmac,
                         ::testing::Values("hmac_sha256_test.json", "hmac_sha512_test.json"));

TEST(Hmac, ExpectedMacsAreReadLikeAnyHex) {
    const std::string mac = hmac_compute(HmacAlgo::Sha256, "message", "key").value();
    std::string upper = mac;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string expected;
        std::string key;
        HmacAlgo algo;
        std::string outcome;
    };
    // Uppercase hex with surrounding whitespace still verifies. 62 hex digits are 31 well-formed
    // bytes and only give false. Whitespace alone gives false, not an error. "zz" with an empty
    // key reports the hex error, so the MAC is parsed before the key is checked.
    const Case cases[] = {
        {mac, "key", HmacAlgo::Sha256, "true"},
        {"  " + upper + "\n", "key", HmacAlgo::Sha256, "true"},
        {mac, "key", HmacAlgo::Sha512, "false"},  // a SHA-256 MAC under SHA-512
        {mac.substr(0, 62), "key", HmacAlgo::Sha256, "false"},
        {"   ", "key", HmacAlgo::Sha256, "false"},
        {mac + "0", "key", HmacAlgo::Sha256, "Invalid hex MAC: Hex must have even length"},
        {"zz", "", HmacAlgo::Sha256, "Invalid hex MAC: Bad hex: invalid digit found in string"},
        {mac, "", HmacAlgo::Sha256, "HMAC key cannot be empty"},
    };
    for (const Case& c : cases) {
        const auto verdict = hmac_verify(c.algo, "message", c.key, c.expected);
        EXPECT_EQ(verdict.ok() ? (verdict.value() ? "true" : "false") : verdict.error(), c.outcome)
            << c.expected;
    }
    EXPECT_EQ(hmac_compute(HmacAlgo::Sha256, "message", "").error(), "HMAC key cannot be empty");
}

TEST(Hmac, TheActionsCheckTheirInputsInTheWindowsOrder) {
    // The inputs are checked in the order message, key, MAC, and the first empty one gives the
    // error.
    EXPECT_EQ(hmac_sign_text(HmacAlgo::Sha256, "", "").error(), "Message required");
    EXPECT_EQ(hmac_sign_text(HmacAlgo::Sha256, "m", "").error(), "Key required");
    // An empty key or MAC is reported as missing input, not as a plain failure.
    EXPECT_TRUE(hmac_check_text(HmacAlgo::Sha256, "m", "", "").missing_input());
    EXPECT_EQ(hmac_check_text(HmacAlgo::Sha256, "m", "k", "").error(), "MAC required");
    const auto mac = hmac_sign_text(HmacAlgo::Sha512, "m", "k");
    ASSERT_TRUE(mac.ok());
    // 128 hex digits are SHA-512's 64 bytes.
    EXPECT_EQ(mac.value().text.size(), 128u);
    const auto valid = hmac_check_text(HmacAlgo::Sha512, "m", "k", mac.value().text);
    EXPECT_EQ(valid.value().text.view(), kHmacValid);
    EXPECT_EQ(valid.value().verdict, Verdict::Positive);
    // A trailing space in the message gives a different MAC, so the verdict is Negative.
    const auto invalid = hmac_check_text(HmacAlgo::Sha512, "m ", "k", mac.value().text);
    EXPECT_EQ(invalid.value().text.view(), kHmacInvalid);
    EXPECT_EQ(invalid.value().verdict, Verdict::Negative);
}

// tess hmac reads standard input in chunks; any stream gives the MAC of all
// its bytes, the empty one included (the MAC of an empty request body).
TEST(Hmac, StreamedMessagesGiveTheMacOfAllTheirBytes) {
    ScratchDir dir;
    const std::string key = "stream key";
    std::string long_message;
    // Comma-separated numbers are added until the message passes 3 MiB + 17 bytes, so its length
    // is not a whole number of MiB.
    for (int i = 0; long_message.size() < 3 * 1024 * 1024 + 17; ++i) long_message += std::to_string(i) + ",";
    struct Case {
        const char* name;
        std::string message;
        HmacAlgo algo;
        const char* digest;
    };
    const Case cases[] = {
        {"empty", "", HmacAlgo::Sha256, "SHA256"},
        {"one byte", "x", HmacAlgo::Sha512, "SHA512"},
        {"over 3 MiB", long_message, HmacAlgo::Sha256, "SHA256"},
    };
    for (const Case& c : cases) {
        write_file(dir / "message", c.message);
        const std::string expected = openssl_hmac(c.digest, key, c.message);
        const int fd = ::open((dir / "message").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto mac = hmac_sign_stream(c.algo, fd, key);
        ASSERT_TRUE(mac.ok()) << c.name << ": " << mac.error();
        EXPECT_EQ(mac.value().text.view(), expected) << c.name;
        // Each call reads the descriptor to its end, so it is rewound before the next one.
        ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        const auto valid = hmac_check_stream(c.algo, fd, key, "  " + expected + "\n");
        ASSERT_TRUE(valid.ok()) << c.name << ": " << valid.error();
        EXPECT_EQ(valid.value().text.view(), kHmacValid) << c.name;
        EXPECT_EQ(valid.value().verdict, Verdict::Positive);
        ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        // A key with a trailing space is a different key, so the check is Negative, not an error.
        const auto invalid = hmac_check_stream(c.algo, fd, key + " ", expected);
        ASSERT_TRUE(invalid.ok()) << c.name << ": " << invalid.error();
        EXPECT_EQ(invalid.value().text.view(), kHmacInvalid) << c.name;
        EXPECT_EQ(invalid.value().verdict, Verdict::Negative);
        ::close(fd);
    }
    // The empty case above is checked only against openssl, so openssl's own empty-message MAC is
    // pinned to a fixed value here.
    EXPECT_EQ(openssl_hmac("SHA256", "key", ""),
              "5d5d139563c95b5967b9bd9a8c9b233a9dedb45072794cd232dc1b74832607d0");
}

TEST(Hmac, StreamedMessagesAreNotReadUntilTheInputsAreSound) {
    ScratchDir dir;
    write_file(dir / "message", "message");
    const int fd = ::open((dir / "message").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const struct {
        Result<ActionOutput> outcome;
        std::string error;
        bool missing;
    } cases[] = {
        {hmac_sign_stream(HmacAlgo::Sha256, fd, ""), "Key required", true},
        {hmac_check_stream(HmacAlgo::Sha256, fd, "", "00"), "Key required", true},
        {hmac_check_stream(HmacAlgo::Sha256, fd, "k", ""), "MAC required", true},
        {hmac_check_stream(HmacAlgo::Sha256, fd, "k", "abc"), "Invalid hex MAC: Hex must have even length",
         false},
    };
    // Every case fails before reading. An empty key or MAC is missing input; malformed hex is not.
    for (const auto& c : cases) {
        ASSERT_FALSE(c.outcome.ok()) << c.error;
        EXPECT_EQ(c.outcome.error(), c.error);
        EXPECT_EQ(c.outcome.missing_input(), c.missing) << c.error;
    }
    // The file offset is still 0, which shows that none of the failed calls read the message.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << "nothing was read";
    ::close(fd);

    const int folder = ::open((dir / "").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // Reading a directory descriptor fails with EISDIR, reported under the "Read standard input:"
    // prefix.
    EXPECT_EQ(hmac_sign_stream(HmacAlgo::Sha256, folder, "k").error(), "Read standard input: Is a directory");
    ::close(folder);
}

TEST(ConstantTime, EqualityLooksAtEveryByte) {
    const std::vector<std::uint8_t> a(64, 0x5a);
    std::vector<std::uint8_t> last = a, first = a;
    // One bit is flipped in the last byte and one in the first, so a difference at either end must
    // be found.
    last.back() ^= 0x01;
    first.front() ^= 0x80;
    EXPECT_TRUE(ct_equal(a, a));
    EXPECT_FALSE(ct_equal(a, last));
    EXPECT_FALSE(ct_equal(a, first));
    // Two empty inputs are equal.
    EXPECT_TRUE(ct_equal({}, {}));
    // Each of the 256 one-byte values is compared with zero, and only 0 may match.
    for (int byte = 0; byte < 256; ++byte) {
        const std::uint8_t x[1] = {std::uint8_t(byte)}, zero[1] = {0};
        EXPECT_EQ(ct_equal(x, zero), byte == 0) << byte;
    }
}
