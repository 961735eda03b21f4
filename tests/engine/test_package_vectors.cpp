// Public vectors that Debian ships in python3-cryptography-vectors, read where
// the package installs them, so that a clone anywhere is checked against
// them: NIST's SHA-2 and SHA-3 messages, RFC 4231's HMACs, NIST CAVP's
// RSASSA-PSS verdicts and the Ed25519 signatures RFC 8032's first tests come
// from. The package's x509 folder is left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "crypto/codec.h"
#include "crypto/digests.h"
#include "crypto/hmac.h"
#include "crypto/signatures.h"
#include "key_fixture.h"

using namespace tessara;
using namespace tessara::fixture;

namespace {

const std::filesystem::path kVectors = TESSARA_PACKAGE_VECTORS;

Bytes unhex(std::string_view hex) { return hex_decode(hex).value(); }

// The records of a NIST response file (or one laid out like it): "Name =
// value" lines, a record ending at its `last` name. Values stay set until a
// later line changes them, as a section's modulus does for its records.
std::vector<std::map<std::string, std::string>> records(const std::filesystem::path& file,
                                                        const std::string& last) {
    std::ifstream in(kVectors / file);
    EXPECT_TRUE(in) << (kVectors / file)
                    << " is missing: scripts/setup installs python3-cryptography-vectors";
    std::vector<std::map<std::string, std::string>> out;
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find(" = ");
        if (line.empty() || line[0] == '#' || line[0] == '[' || eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq);
        values[name] = line.substr(eq + 3);
        if (name == last) out.push_back(values);
    }
    return out;
}

// A DER INTEGER of an unsigned big-endian number given in hex.
Bytes der_unsigned(std::string_view hex) {
    Bytes n = unhex(hex);
    n.erase(n.begin(), std::find_if(n.begin(), n.end() - 1, [](std::uint8_t b) { return b != 0; }));
    if (n[0] & 0x80) n.insert(n.begin(), 0x00);
    return der_tlv(0x02, n);
}

struct DigestFile {
    DigestAlgo algo;
    const char* file;
};

class NistDigests : public ::testing::TestWithParam<DigestFile> {};

TEST_P(NistDigests, EveryMessageHasItsDigest) {
    int checked = 0;
    for (auto& r : records(GetParam().file, "MD")) {
        const Bytes message = r["Len"] == "0" ? Bytes{} : unhex(r["Msg"]);
        auto digest = digest_of(GetParam().algo, message);
        ASSERT_TRUE(digest.ok()) << digest.error();
        EXPECT_EQ(hex_encode(digest.value()), r["MD"]) << GetParam().file << " Len = " << r["Len"];
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Package, NistDigests,
    ::testing::Values(DigestFile{DigestAlgo::Sha1, "hashes/SHA1/SHA1ShortMsg.rsp"},
                      DigestFile{DigestAlgo::Sha1, "hashes/SHA1/SHA1LongMsg.rsp"},
                      DigestFile{DigestAlgo::Sha256, "hashes/SHA2/SHA256ShortMsg.rsp"},
                      DigestFile{DigestAlgo::Sha256, "hashes/SHA2/SHA256LongMsg.rsp"},
                      DigestFile{DigestAlgo::Sha384, "hashes/SHA2/SHA384ShortMsg.rsp"},
                      DigestFile{DigestAlgo::Sha384, "hashes/SHA2/SHA384LongMsg.rsp"},
                      DigestFile{DigestAlgo::Sha512, "hashes/SHA2/SHA512ShortMsg.rsp"},
                      DigestFile{DigestAlgo::Sha512, "hashes/SHA2/SHA512LongMsg.rsp"},
                      DigestFile{DigestAlgo::Sha3_256, "hashes/SHA3/SHA3_256ShortMsg.rsp"},
                      DigestFile{DigestAlgo::Sha3_256, "hashes/SHA3/SHA3_256LongMsg.rsp"},
                      DigestFile{DigestAlgo::Sha3_512, "hashes/SHA3/SHA3_512ShortMsg.rsp"},
                      DigestFile{DigestAlgo::Sha3_512, "hashes/SHA3/SHA3_512LongMsg.rsp"}));

TEST(Rfc4231, EveryHmacHasItsTagAndVerifies) {
    for (const auto& [algo, file] : {std::pair{HmacAlgo::Sha256, "HMAC/rfc-4231-sha256.txt"},
                                     std::pair{HmacAlgo::Sha512, "HMAC/rfc-4231-sha512.txt"}}) {
        int checked = 0;
        for (auto& r : records(file, "MD")) {
            const Bytes key = unhex(r["Key"]), message = unhex(r["Msg"]);
            const std::string key_text(key.begin(), key.end()), message_text(message.begin(), message.end());
            EXPECT_EQ(hmac_compute(algo, message_text, key_text).value(), r["MD"]) << file << " " << r["Key"];
            EXPECT_TRUE(hmac_verify(algo, message_text, key_text, r["MD"]).value()) << file;
            ++checked;
        }
        EXPECT_EQ(checked, 6) << file;  // the RFC's seven tests less the truncated one
    }
}

// NIST's verdicts for PSS signatures of 1024 to 4096 bits, each with a
// 10-byte salt. Ours are SHA-256 with MGF1-SHA-256: the SHA-256 ones get
// NIST's verdict, and a signature made with another digest never verifies.
TEST(CavpSigVerPss, EverySignatureGetsItsVerdict) {
    int checked = 0, valid = 0;
    for (auto& r : records("asymmetric/RSA/FIPS_186-2/SigVerPSS_186-3.rsp", "Result")) {
        const std::string key =
            pem("RSA PUBLIC KEY", der_tlv(0x30, concat({der_unsigned(r["n"]), der_unsigned(r["e"])})));
        const auto verdict = rsa_pss_verify(unhex(r["Msg"]), unhex(r["S"]), key);
        const bool accepted = verdict.ok() && verdict.value();
        const bool expected = r["SHAAlg"] == "SHA256" && r["Result"].starts_with("P");
        EXPECT_EQ(accepted, expected)
            << r["SHAAlg"] << ", " << r["Result"] << ", S = " << r["S"].substr(0, 16)
            << (verdict.ok() ? "" : " (error: " + verdict.error() + ")");
        ++checked;
        valid += expected;
    }
    EXPECT_EQ(checked, 450);
    EXPECT_GT(valid, 0);
}

// sign.input: seed and public key, public key, message, signature and
// message, one signature a line; its first three lines are RFC 8032's tests
// 1 to 3. Each signature is made again from the seed, verifies, and fails
// for the message with one bit changed.
TEST(Ed25519SignInput, EverySignatureIsMadeAgainAndVerifies) {
    std::ifstream in(kVectors / "asymmetric/Ed25519/sign.input");
    ASSERT_TRUE(in) << "scripts/setup installs python3-cryptography-vectors";
    int checked = 0;
    for (std::string line; std::getline(in, line); ++checked) {
        std::vector<std::string> fields;
        for (std::size_t from = 0, to; (to = line.find(':', from)) != std::string::npos; from = to + 1)
            fields.push_back(line.substr(from, to - from));
        ASSERT_EQ(fields.size(), 4u) << line;
        const Bytes seed = unhex(fields[0].substr(0, 64)), public_key = unhex(fields[1]);
        Bytes message = unhex(fields[2]);
        const std::string expected = fields[3].substr(0, 128);
        auto signature = ed25519_sign(message, ed25519_pkcs8_v1(seed));
        ASSERT_TRUE(signature.ok()) << signature.error();
        EXPECT_EQ(hex_encode(signature.value()), expected) << "line " << checked + 1;
        const std::string key = ed25519_spki(public_key);
        EXPECT_TRUE(ed25519_verify(message, unhex(expected), key).value()) << "line " << checked + 1;
        if (message.empty()) message.push_back(0);
        message[0] ^= 1;
        EXPECT_FALSE(ed25519_verify(message, unhex(expected), key).value()) << "line " << checked + 1;
    }
    EXPECT_EQ(checked, 1024);
}

}  // namespace
