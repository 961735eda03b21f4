// The age engine against the public testkit (every vector gets its verdict
// and, where it names one, the hash of what was released), and the STREAM
// edges that the testkit cannot show from the encrypting side.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/age.h"
#include "crypto/age_armor.h"
#include "crypto/age_stream.h"
#include "crypto/bech32.h"
#include "crypto/codec.h"

using namespace tessara;

namespace {

// The first of the two candidate directories that exists is used; an empty path makes the testkit
// tests skip.
std::filesystem::path testkit_dir() {
    for (const char* dir : {TESSARA_VECTORS_DIR "/age/testdata", TESSARA_AGE_TESTKIT_FALLBACK}) {
        if (std::filesystem::is_directory(dir)) return dir;
    }
    return {};
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Inflates a zlib stream in 64 KiB steps and keeps what each step produced; the loop stops once
// inflate returns anything but Z_OK, which includes the end of the stream.
std::string inflate_all(const std::string& data) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    std::string out;
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    return out;
}

// Lowercase hex of the SHA-256, matched against a vector's "payload" field.
std::string sha256_hex(std::string_view data) {
    std::uint8_t md[32];
    SHA256(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), md);
    return hex_encode(md);
}

// One testkit vector: the expected outcome, the optional payload hash, the file bytes, and any
// identities or passphrases it lists.
struct Vector {
    std::string name, expect, payload, file;
    std::vector<std::string> identities, passphrases;
    bool armored = false;
};

// A vector file is "key: value" header lines up to the first blank line and the age file after it;
// keys may repeat, which is why identities and passphrases are lists.
Vector load(const std::filesystem::path& path) {
    Vector v;
    v.name = path.filename();
    const std::string all = read_all(path);
    const auto split = all.find("\n\n");
    std::istringstream head(all.substr(0, split));
    std::string body = all.substr(split + 2);
    for (std::string line; std::getline(head, line);) {
        const auto colon = line.find(": ");
        const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        if (key == "expect") v.expect = value;
        if (key == "payload") v.payload = value;
        if (key == "identity") v.identities.push_back(value);
        if (key == "passphrase") v.passphrases.push_back(value);
        if (key == "armored") v.armored = value == "yes";
        // A body marked as zlib-compressed is inflated here, so the decryption tests always get
        // the raw age file.
        if (key == "compressed" && value == "zlib") body = inflate_all(body);
    }
    v.file = std::move(body);
    return v;
}

// Turns each testkit "expect" string into the AgeFault the decryptor must report; any other string
// fails the test at the lookup.
const std::map<std::string, AgeFault> kVerdicts = {
    {"success", AgeFault::None},
    {"no match", AgeFault::NoMatch},
    {"HMAC failure", AgeFault::Hmac},
    {"header failure", AgeFault::Header},
    {"payload failure", AgeFault::Payload},
    {"armor failure", AgeFault::Armor},
};

TEST(AgeTestkit, EveryVectorGetsItsVerdict) {
    const auto dir = testkit_dir();
    if (dir.empty()) GTEST_SKIP() << "age testkit absent (../shared or build/_deps/cctv-age)";
    std::vector<std::string> skipped;
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with('.')) continue;
        const Vector v = load(entry.path());
        SCOPED_TRACE(v.name);
        ASSERT_TRUE(kVerdicts.contains(v.expect)) << v.expect;
        AgeIdentities identities;
        bool hybrid = false;
        // Post-quantum identities are left out and only flag the vector; the others are parsed as
        // X25519 identities.
        for (const std::string& text : v.identities) {
            if (text.starts_with("AGE-SECRET-KEY-PQ-")) {
                hybrid = true;  // ML-KEM is not in OpenSSL 3.0
                continue;
            }
            auto key = parse_age_identity(text);
            ASSERT_TRUE(key) << key.error();
            identities.push_back(x25519_identity(std::move(key).value()));
        }
        for (const std::string& p : v.passphrases) identities.push_back(scrypt_identity(p));
        // A vector with no usable identity gets a fresh random X25519 one, so decryption still
        // runs and has to fail on its own terms.
        if (identities.empty()) identities.push_back(x25519_identity(generate_age_x25519().value()));

        MemorySource in(v.file);
        MemorySink out;
        // Other is a starting value that no expected verdict uses, so a fault that age_decrypt
        // never set shows up as a mismatch.
        AgeFault fault = AgeFault::Other;
        const Status result =
            age_decrypt(identities, in, out, {}, &fault, v.armored ? AgeInput::Armored : AgeInput::Binary);
        // A vector whose real identity was left out can only end in no match, or in the failure it
        // was built to show when that failure is one our X25519 identity reaches.
        if (hybrid) {
            // Never a success nor a crash: no identity matched, or the
            // vector's own failure where our X25519 identity sees it.
            EXPECT_FALSE(result.ok());
            const AgeFault expected = kVerdicts.at(v.expect);
            EXPECT_TRUE(fault == AgeFault::NoMatch || (expected != AgeFault::None && fault == expected))
                << result.error();
            skipped.push_back(v.name);
            continue;
        }
        ++checked;
        EXPECT_EQ(fault, kVerdicts.at(v.expect)) << (result ? "success" : result.error());
        EXPECT_EQ(result.ok(), v.expect == "success");
        // When the vector names a payload hash, the released plaintext is hashed and compared,
        // including for vectors that fail after releasing some data.
        if (!v.payload.empty()) EXPECT_EQ(sha256_hex(out.out.view()), v.payload);
    }
    // More than 100 vectors must actually have been checked, so a nearly empty testkit directory
    // cannot pass unnoticed.
    EXPECT_GT(checked, 100);
    std::string names;
    for (const auto& s : skipped) names += " " + s;
    std::cout << "[ SKIPPED  ] " << skipped.size()
              << " hybrid post-quantum vectors (no ML-KEM in OpenSSL 3.0):" << names << "\n";
}

// Headers of the vectors that parse re-encode to the same bytes.
TEST(AgeTestkit, HeadersRoundTrip) {
    const auto dir = testkit_dir();
    if (dir.empty()) GTEST_SKIP() << "age testkit absent";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with('.')) continue;
        const Vector v = load(entry.path());
        // Armored files and vectors whose header is meant to fail are left out; every other vector
        // must have a header that parses.
        if (v.armored || v.expect == "header failure" || v.expect == "armor failure") continue;
        MemorySource src(v.file);
        BufferedSource in(src);
        auto header = parse_age_header(in);
        ASSERT_TRUE(header) << v.name << ": " << header.error();
        // The MAC line aside, a header is its stanzas re-encoded.
        AgeFileKey any;
        // The stanzas are re-encoded under an arbitrary file key, so the MAC that follows will
        // differ; only the text up to the last "---" is compared.
        auto again = encode_age_header(header.value().stanzas, any);
        ASSERT_TRUE(again);
        // rfind finds the "---" of the MAC line, and + 3 keeps those three dashes in the compared
        // prefix.
        EXPECT_EQ(again.value().substr(0, again.value().rfind("---") + 3), header.value().mac_input)
            << v.name;
        ++checked;
    }
    // At least 50 headers must have gone through the round trip.
    EXPECT_GE(checked, 50);
}

// BIP 173's valid strings decode; the broken ones do not.
TEST(Bech32, Bip173Vectors) {
    // The two checks on "A12UEL5L" show that an all-uppercase and an all-lowercase string are both
    // valid, while the mixed case "a12UEL5L" in the second list is not.
    for (const char* valid : {"A12UEL5L", "a12uel5l", "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
                              "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w"}) {
        EXPECT_TRUE(bech32_decode(valid)) << valid;
    }
    for (const char* invalid : {"pzry9x0s0muk", "1pzry9x0s0muk", "x1b4n0q5v", "li1dgmt3", "A1G7SGD8",
                                "10a06t8", "1qzzfhee", "a12UEL5L"}) {
        EXPECT_FALSE(bech32_decode(invalid)) << invalid;
    }
    // The X25519 identity and recipient of the format's own example.
    auto id =
        parse_age_identity("AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX");
    ASSERT_TRUE(id);
    // The recipient is derived from the identity's public key, and re-encoding the identity must
    // give back the exact input text.
    EXPECT_EQ(age_recipient_text(id.value().public_key),
              "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj");
    EXPECT_EQ(age_identity_text(id.value()),
              "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX");
}

// Sizes around the chunk edges, armored and binary, round trip; a changed
// byte anywhere is refused, and only whole verified chunks are released.
TEST(AgeStream, RoundTripsAtChunkEdges) {
    auto key = generate_age_x25519().value();
    const Key32 pub = key.public_key;
    AgeIdentities ids;
    ids.push_back(x25519_identity(std::move(key)));
    AgeRecipients to;
    to.push_back(x25519_recipient(pub));
    // Sizes of 0, 1, one chunk less, exactly one chunk, and one chunk more test the chunk edges,
    // and several-chunk sizes test the longer runs, in both armored and binary output.
    for (std::size_t size :
         {std::size_t(0), std::size_t(1), kAgeChunkSize - 1, kAgeChunkSize, kAgeChunkSize + 1,
          2 * kAgeChunkSize, 17 * kAgeChunkSize, 33 * kAgeChunkSize + 5}) {
        for (bool armor : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (armor ? " armored" : ""));
            std::string plain(size, '\0');
            // The same kind of pattern as elsewhere, with i / 65536 added so later chunks differ
            // from earlier ones.
            for (std::size_t i = 0; i < size; ++i) plain[i] = char(i * 7 + i / 65536);
            MemorySource in(plain);
            MemorySink sealed;
            ASSERT_TRUE(age_encrypt(to, in, sealed, armor));
            MemorySource back_in(sealed.out.view());
            MemorySink back;
            auto opened = age_decrypt(ids, back_in, back);
            ASSERT_TRUE(opened) << opened.error();
            EXPECT_TRUE(back.out.view() == plain);
            // Only binary, non-empty files go on to the damage checks; the armored and the empty
            // ones only check the round trip.
            if (armor || size == 0) continue;
            // The last byte: the final chunk's tag.
            std::string damaged(sealed.out.view());
            damaged.back() ^= 1;
            MemorySource bad(damaged);
            MemorySink released;
            AgeFault fault;
            EXPECT_FALSE(age_decrypt(ids, bad, released, {}, &fault));
            EXPECT_EQ(fault, AgeFault::Payload);
            // Chunks before the damaged final one are still released: size C + 1 releases C, size
            // 2C releases C, and size 1 releases nothing, where C is kAgeChunkSize.
            EXPECT_EQ(released.out.size(), (size - 1) / kAgeChunkSize * kAgeChunkSize);
            // Cut after a whole number of chunks: no final chunk.
            if (size > kAgeChunkSize) {
                // Takes off the final chunk's plaintext length plus its 16-byte tag; for 33C + 5
                // that is 21 bytes, leaving exactly 33 whole chunks with none marked final.
                std::string cut(sealed.out.view().substr(0, sealed.out.size() - (size % kAgeChunkSize + 16)));
                MemorySource short_in(cut);
                MemorySink part;
                EXPECT_FALSE(age_decrypt(ids, short_in, part, {}, &fault));
                EXPECT_EQ(fault, AgeFault::Payload);
            }
        }
    }
}

// The file is sealed with work factor 10; an identity whose limit is 9 must refuse the header with
// a Header fault, and one with limit 10 must decrypt it.
TEST(AgeScrypt, WorkFactorAboveTheLimitIsRefusedBeforeAnyWork) {
    AgeRecipients to;
    to.push_back(scrypt_recipient("pass", 10));
    MemorySource in("secret");
    MemorySink sealed;
    ASSERT_TRUE(age_encrypt(to, in, sealed, false));
    for (auto [limit, ok] : {std::pair{9u, false}, {10u, true}}) {
        AgeIdentities ids;
        ids.push_back(scrypt_identity("pass", limit));
        MemorySource back_in(sealed.out.view());
        MemorySink back;
        AgeFault fault;
        EXPECT_EQ(bool(age_decrypt(ids, back_in, back, {}, &fault)), ok);
        EXPECT_EQ(fault, ok ? AgeFault::None : AgeFault::Header);
    }
    // A wrong passphrase under a generous limit gets through the work-factor check and must then
    // fail as no match.
    AgeIdentities wrong;
    wrong.push_back(scrypt_identity("wrong", 22));
    MemorySource again(sealed.out.view());
    MemorySink none;
    AgeFault fault;
    EXPECT_FALSE(age_decrypt(wrong, again, none, {}, &fault));
    EXPECT_EQ(fault, AgeFault::NoMatch);
}

// A passphrase recipient next to an X25519 recipient must make encryption fail before anything at
// all is written to the sink.
TEST(AgeEncrypt, PassphraseIsNeverMixedWithOtherRecipients) {
    AgeRecipients to;
    to.push_back(scrypt_recipient("pass", 10));
    to.push_back(x25519_recipient(generate_age_x25519().value().public_key));
    MemorySource in("x");
    MemorySink out;
    EXPECT_FALSE(age_encrypt(to, in, out, false));
    EXPECT_TRUE(out.out.empty());
}

}  // namespace

namespace {

// RFC 7914's third vector (N = 16384, r = 8, p = 1), its first 32 bytes.
TEST(AgeScrypt, MatchesRfc7914) {
    // The vector's N of 16384 is passed as 14, since 2^14 = 16384, and only the first 32 bytes of
    // the derived output are compared.
    const std::string salt = "SodiumChloride";
    std::array<std::uint8_t, 32> out{};
    ASSERT_TRUE(scrypt_32("pleaseletmein", {reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()},
                          14, out));
    EXPECT_EQ(hex_encode(out), "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2");
}

}  // namespace
