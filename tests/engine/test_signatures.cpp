#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "actions/sign.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "key_fixture.h"

using namespace tessara;
using namespace tessara::fixture;

namespace {

// Keys made by openssl once for the whole suite, in every form the tests need.
struct PeerKeys {
    ScratchDir dir;
    std::string ed_private = dir / "ed25519.pem";  // PKCS#8 v1, no public key inside
    std::string ed_public = dir / "ed25519_pub.pem";
    std::string rsa_private = dir / "rsa.pem";     // PKCS#1
    std::string rsa_public = dir / "rsa_pub.pem";  // PKCS#1
    std::string rsa_spki = dir / "rsa_spki.pem";
    std::string rsa_pkcs8 = dir / "rsa_pkcs8.pem";
    std::string rsa_tiny = dir / "rsa512.pem";
    bool ready = false;

    PeerKeys() {
        ready = openssl({"genpkey", "-algorithm", "ed25519", "-out", ed_private}) &&
                openssl({"pkey", "-in", ed_private, "-pubout", "-out", ed_public}) &&
                openssl({"genrsa", "-traditional", "-out", rsa_private, "2048"}) &&
                openssl({"rsa", "-in", rsa_private, "-RSAPublicKey_out", "-out", rsa_public}) &&
                openssl({"rsa", "-in", rsa_private, "-pubout", "-out", rsa_spki}) &&
                openssl({"pkey", "-in", rsa_private, "-out", rsa_pkcs8}) &&
                openssl({"genrsa", "-traditional", "-out", rsa_tiny, "512"});
    }
    std::string text(const std::string& path) const { return read_file(path); }
};

const PeerKeys& peer_keys() {
    static PeerKeys keys;
    return keys;
}

#define REQUIRE_PEER_KEYS() ASSERT_TRUE(peer_keys().ready) << "openssl could not make the test keys"

const std::vector<std::string> kPssOptions = {
    "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32", "-sigopt", "rsa_mgf1_md:sha256"};

std::vector<std::string> with_pss(std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), kPssOptions.begin(), kPssOptions.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Bytes unhex(std::string_view hex) { return hex_decode(hex).value(); }

// RSAPublicKey with the given modulus magnitude (top bit set) and e = 65537.
std::string rsa_public_pem(const Bytes& modulus) {
    Bytes n = concat({{0x00}, modulus});
    return pem("RSA PUBLIC KEY",
               der_tlv(0x30, concat({der_tlv(0x02, n), der_tlv(0x02, {0x01, 0x00, 0x01})})));
}

Bytes big_odd_modulus(std::size_t bits) {
    Bytes n(bits / 8, 0x5a);
    n.front() = 0xc3;
    n.back() = 0x01;
    return n;
}

}  // namespace

// ---- Peers ----------------------------------------------------------------------

TEST(Ed25519, SignaturesMatchOpensslByteForByteAndVerifyBothWays) {
    REQUIRE_PEER_KEYS();
    const auto& k = peer_keys();
    ScratchDir dir;
    const std::string message = "Sign me, exactly as typed \n";
    write_file(dir / "msg", message);

    auto ours = ed25519_sign(as_bytes(message), k.text(k.ed_private));
    ASSERT_TRUE(ours.ok()) << ours.error();
    ASSERT_EQ(ours.value().size(), 64u);
    write_file(dir / "ours.sig", ours.value());
    ASSERT_TRUE(openssl({"pkeyutl", "-verify", "-pubin", "-inkey", k.ed_public, "-rawin", "-in", dir / "msg",
                         "-sigfile", dir / "ours.sig"}));

    ASSERT_TRUE(openssl({"pkeyutl", "-sign", "-inkey", k.ed_private, "-rawin", "-in", dir / "msg", "-out",
                         dir / "theirs.sig"}));
    const Bytes theirs = to_bytes(read_file(dir / "theirs.sig"));
    EXPECT_EQ(theirs, ours.value());  // Ed25519 is deterministic
    auto verdict = ed25519_verify(as_bytes(message), theirs, k.text(k.ed_public));
    ASSERT_TRUE(verdict.ok()) << verdict.error();
    EXPECT_TRUE(verdict.value());
}

TEST(RsaPss, SignaturesVerifyInOpensslAndOpensslSignaturesVerifyHere) {
    REQUIRE_PEER_KEYS();
    const auto& k = peer_keys();
    ScratchDir dir;
    const std::string message = "Transfer 100 to Alice";
    write_file(dir / "msg", message);

    auto ours = rsa_pss_sign(as_bytes(message), k.text(k.rsa_private));
    ASSERT_TRUE(ours.ok()) << ours.error();
    EXPECT_EQ(ours.value().size(), 256u);
    write_file(dir / "ours.sig", ours.value());
    EXPECT_TRUE(openssl(
        with_pss({"dgst", "-sha256"}, {"-verify", k.rsa_spki, "-signature", dir / "ours.sig", dir / "msg"})));

    ASSERT_TRUE(openssl(
        with_pss({"dgst", "-sha256", "-sign", k.rsa_private}, {"-out", dir / "theirs.sig", dir / "msg"})));
    auto verdict =
        rsa_pss_verify(as_bytes(message), to_bytes(read_file(dir / "theirs.sig")), k.text(k.rsa_public));
    ASSERT_TRUE(verdict.ok()) << verdict.error();
    EXPECT_TRUE(verdict.value());
}

TEST(RsaPss, EachSignatureHasAFreshSaltAndBothVerify) {
    REQUIRE_PEER_KEYS();
    const auto& k = peer_keys();
    const std::string data = "same data";
    auto a = rsa_pss_sign(as_bytes(data), k.text(k.rsa_private));
    auto b = rsa_pss_sign(as_bytes(data), k.text(k.rsa_private));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.value(), b.value());
    for (const auto& sig : {a.value(), b.value()}) {
        auto verdict = rsa_pss_verify(as_bytes(data), sig, k.text(k.rsa_public));
        ASSERT_TRUE(verdict.ok()) << verdict.error();
        EXPECT_TRUE(verdict.value());
    }
}

// ---- Salt lengths ------------------------------------------------------------------

// PSS signatures as the peers make them: openssl with each salt length (its
// default is the longest), python3-cryptography likewise (PSS.MAX_LENGTH is
// its documented advice), with keys of 2048 to 8192 bits.
TEST(RsaPss, PeerSignaturesOfEverySaltLengthVerify) {
    REQUIRE_PEER_KEYS();
    ScratchDir dir;
    // The suite's 2048-bit key made by openssl; 5120 and 8192 bits kept in
    // tests/data, since making them takes up to a minute.
    const std::string data_dir = TESSARA_TEST_DATA;
    const std::vector<std::pair<int, std::string>> keys = {
        {2048, peer_keys().rsa_private},
        {5120, data_dir + "/rsa5120_private.pem"},
        {8192, data_dir + "/rsa8192_private.pem"},
    };
    const std::string message = "PSS with the salt length of the signer's choosing";
    write_file(dir / "msg", message);
    const std::vector<std::string> salts = {"0", "20", "32", "64", "max"};
    const std::string python =
        "import sys\n"
        "from cryptography.hazmat.primitives import hashes, serialization\n"
        "from cryptography.hazmat.primitives.asymmetric import padding\n"
        "key = serialization.load_pem_private_key(open(sys.argv[1], 'rb').read(), None)\n"
        "for s in (0, 20, 32, 64, padding.PSS.MAX_LENGTH):\n"
        "    pss = padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=s)\n"
        "    print(key.sign(sys.argv[2].encode(), pss, hashes.SHA256()).hex())\n";

    for (const auto& [bits, private_path] : keys) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const std::string public_path = dir / ("pub" + std::to_string(bits) + ".pem");
        ASSERT_TRUE(openssl({"rsa", "-in", private_path, "-RSAPublicKey_out", "-out", public_path}));
        const std::string public_pem = read_file(public_path);
        auto check = [&](const Bytes& signature, const std::string& who) {
            auto verdict = rsa_pss_verify(as_bytes(message), signature, public_pem);
            ASSERT_TRUE(verdict.ok()) << who << ": " << verdict.error();
            EXPECT_TRUE(verdict.value()) << who;
            auto other = rsa_pss_verify(as_bytes(message + "."), signature, public_pem);
            ASSERT_TRUE(other.ok()) << who << ": " << other.error();
            EXPECT_FALSE(other.value()) << who << ", other data";
        };

        for (const std::string& salt : salts) {
            const std::string sig = dir / ("openssl-" + salt + ".sig");
            ASSERT_TRUE(openssl({"dgst", "-sha256", "-sign", private_path, "-sigopt", "rsa_padding_mode:pss",
                                 "-sigopt", "rsa_pss_saltlen:" + salt, "-sigopt", "rsa_mgf1_md:sha256",
                                 "-out", sig, dir / "msg"}));
            check(to_bytes(read_file(sig)), "openssl, salt " + salt);
        }
        // openssl's own default, as "openssl dgst -sigopt rsa_padding_mode:pss" is typed.
        ASSERT_TRUE(openssl({"dgst", "-sha256", "-sign", private_path, "-sigopt", "rsa_padding_mode:pss",
                             "-out", dir / "default.sig", dir / "msg"}));
        check(to_bytes(read_file(dir / "default.sig")), "openssl, default salt");

        // python3-cryptography 38 checks a private key's primes as it loads it:
        // a second for 5120 bits, five for 8192. openssl covers that one.
        if (bits > 5120) continue;
        const auto peer = peer::run({"/usr/bin/python3", "-c", python, private_path, message});
        ASSERT_EQ(peer.exit_code, 0) << peer.err;
        std::istringstream lines(peer.out);
        std::size_t count = 0;
        for (std::string hex; std::getline(lines, hex); ++count) {
            ASSERT_LT(count, salts.size());
            check(unhex(hex), "python3-cryptography, salt " + salts[count]);
        }
        EXPECT_EQ(count, salts.size());
    }

    // The Verify action says so too, for the signature openssl makes by default.
    const std::string default_hex = hex_encode(to_bytes(read_file(dir / "default.sig")));
    ASSERT_TRUE(openssl({"rsa", "-in", keys.back().second, "-RSAPublicKey_out", "-out", dir / "pub.pem"}));
    auto verdict = verify_file(SignAlgo::Rsa, message, default_hex, dir / "pub.pem");
    ASSERT_TRUE(verdict.ok()) << verdict.error();
    EXPECT_EQ(verdict.value(), kSignatureValid);
}

// Signing keeps its 32-byte salt: openssl, told to expect exactly 32, agrees.
TEST(RsaPss, OurSignaturesCarryA32ByteSalt) {
    REQUIRE_PEER_KEYS();
    const auto& k = peer_keys();
    ScratchDir dir;
    const std::string message = "salt of 32";
    write_file(dir / "msg", message);
    auto ours = rsa_pss_sign(as_bytes(message), k.text(k.rsa_private));
    ASSERT_TRUE(ours.ok()) << ours.error();
    write_file(dir / "ours.sig", ours.value());
    for (const std::string salt : {"31", "33"}) {
        const auto refused = peer::run({"openssl", "dgst", "-sha256", "-sigopt", "rsa_padding_mode:pss",
                                        "-sigopt", "rsa_pss_saltlen:" + salt, "-sigopt", "rsa_mgf1_md:sha256",
                                        "-verify", k.rsa_spki, "-signature", dir / "ours.sig", dir / "msg"});
        EXPECT_NE(refused.exit_code, 0) << "salt " << salt << ": " << refused.out;
    }
    EXPECT_TRUE(openssl(
        with_pss({"dgst", "-sha256"}, {"-verify", k.rsa_spki, "-signature", dir / "ours.sig", dir / "msg"})));
}

// ---- Public vectors ---------------------------------------------------------------

class Wycheproof : public ::testing::TestWithParam<std::string> {};

TEST_P(Wycheproof, EveryVectorGetsItsExpectedVerdict) {
    const std::filesystem::path file = std::filesystem::path(TESSARA_VECTORS_DIR) / "wycheproof" / GetParam();
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "vectors not found: " << file;
    const auto doc = nlohmann::json::parse(read_file(file.string()));
    const bool ed25519 = GetParam().starts_with("ed25519");
    int checked = 0;
    for (const auto& group : doc["testGroups"]) {
        const std::string key = ed25519
                                    ? group["publicKeyPem"].get<std::string>()
                                    : pem("RSA PUBLIC KEY", unhex(group["publicKeyAsn"].get<std::string>()));
        // PSS here is SHA-256 with MGF1-SHA-256, whatever the salt length; a
        // signature made with other digests is a mismatch, valid or not.
        const bool our_digests = ed25519 || (group["sha"] == "SHA-256" && group["mgfSha"] == "SHA-256");
        for (const auto& t : group["tests"]) {
            const Bytes msg = unhex(t["msg"].get<std::string>());
            const Bytes sig = unhex(t["sig"].get<std::string>());
            const std::string expected = t["result"];
            auto verdict = ed25519 ? ed25519_verify(msg, sig, key) : rsa_pss_verify(msg, sig, key);
            const bool accepted = verdict.ok() && verdict.value();
            const std::string id = "tcId " + std::to_string(t["tcId"].get<int>()) + " " +
                                   t["comment"].get<std::string>() +
                                   (verdict.ok() ? "" : " (error: " + verdict.error() + ")");
            // Wycheproof holds the group's salt length fixed; these are sound
            // signatures with another salt, which verification reads from
            // the signature itself.
            const bool other_salt = t["comment"].get<std::string>().starts_with("s_len changed to");
            if (!our_digests) {
                EXPECT_FALSE(accepted)
                    << id << " (sha " << group["sha"] << ", mgf " << group["mgfSha"] << ")";
            } else if (expected == "valid" || other_salt) {
                EXPECT_TRUE(accepted) << id;
            } else if (expected == "invalid") {
                EXPECT_FALSE(accepted) << id;
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, doc["numberOfTests"].get<int>());
}

INSTANTIATE_TEST_SUITE_P(Vectors, Wycheproof,
                         ::testing::Values("ed25519_test.json", "rsa_pss_2048_sha256_mgf1_32_test.json",
                                           "rsa_pss_3072_sha256_mgf1_32_test.json",
                                           "rsa_pss_4096_sha256_mgf1_32_test.json",
                                           // Salt lengths other than 32 (0 to 64), and other digests.
                                           "rsa_pss_2048_sha256_mgf1_0_test.json", "rsa_pss_misc_test.json",
                                           "rsa_pss_2048_sha384_mgf1_48_test.json"));

TEST(Ed25519, Rfc8032FirstVectorFromAPkcs8Key) {
    const Bytes seed = unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    auto sig = ed25519_sign({}, ed25519_pkcs8_v1(seed));
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(hex_encode(sig.value()),
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b4"
              "6bd25bf5f"
              "0595bbe24655141438e7a100b");
}

// RFC 8410, section 10: the same key without and with attributes and public key.
constexpr char kRfc8410V1[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kRfc8410V2[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MHICAQEwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
    "oB8wHQYKKoZIhvcNAQkJFDEPDA1DdXJkbGUgQ2hhaXJzgSEAGb9ECWmEzf6FQbrB\n"
    "Z9w7lshQhqowtrbLDFw4rXAxZuE=\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kRfc8410Public[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
    "-----END PUBLIC KEY-----\n";

TEST(Ed25519, AcceptsPkcs8WithAndWithoutEmbeddedPublicKey) {
    const std::string data = "data";
    auto v1 = ed25519_sign(as_bytes(data), kRfc8410V1);
    auto v2 = ed25519_sign(as_bytes(data), kRfc8410V2);
    ASSERT_TRUE(v1.ok()) << v1.error();
    ASSERT_TRUE(v2.ok()) << v2.error();
    EXPECT_EQ(v1.value(), v2.value());
    auto verdict = ed25519_verify(as_bytes(data), v2.value(), kRfc8410Public);
    ASSERT_TRUE(verdict.ok()) << verdict.error();
    EXPECT_TRUE(verdict.value());
}

TEST(Ed25519, RefusesAnEmbeddedPublicKeyThatDoesNotMatch) {
    Bytes der = pem_body(kRfc8410V2);
    ASSERT_EQ(der.size(), 116u);
    der.back() ^= 0x01;
    auto sig = ed25519_sign({}, pem("PRIVATE KEY", der));
    ASSERT_FALSE(sig.ok());
    EXPECT_EQ(sig.error(), "Invalid Ed25519 private key: embedded public key does not match the private key");
}

// ---- Key forms and labels -----------------------------------------------------------

TEST(KeyForms, OnlyTheMatchingLabelAndFormIsAccepted) {
    REQUIRE_PEER_KEYS();
    const auto& k = peer_keys();
    const std::string ed_private_crlf = [&] {
        std::string out;
        for (char c : k.text(k.ed_private)) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    }();
    const std::string unarmoured = [&] {
        std::string text = k.text(k.ed_private);
        std::string body = text.substr(text.find('\n') + 1);
        return body.substr(0, body.find("-----"));
    }();
    struct Case {
        const char* name;
        std::string (*run)(const std::string&);
        std::string key_text;
        const char* expected_prefix;  // empty: accepted
    };
    auto ed_sign = [](const std::string& key) {
        auto r = ed25519_sign(as_bytes("data"), key);
        return r.ok() ? std::string() : r.error();
    };
    auto ed_verify = [](const std::string& key) {
        auto r = ed25519_verify(as_bytes("data"), Bytes(64, 1), key);
        return r.ok() ? std::string() : r.error();
    };
    auto rsa_sign = [](const std::string& key) {
        auto r = rsa_pss_sign(as_bytes("data"), key);
        return r.ok() ? std::string() : r.error();
    };
    auto rsa_verify = [](const std::string& key) {
        auto r = rsa_pss_verify(as_bytes("data"), Bytes(256, 1), key);
        return r.ok() ? std::string() : r.error();
    };
    const Case cases[] = {
        {"Ed25519 PKCS#8 signs", ed_sign, k.text(k.ed_private), ""},
        {"Ed25519 PKCS#8 with CRLF lines signs", ed_sign, ed_private_crlf, ""},
        {"Ed25519 key after explanatory text signs", ed_sign, "=== PRIVATE KEY ===\n" + k.text(k.ed_private),
         ""},
        {"Ed25519 key after a byte-order mark signs", ed_sign, "\xEF\xBB\xBF" + k.text(k.ed_private), ""},
        {"RSA public key after a byte-order mark verifies", rsa_verify, "\xEF\xBB\xBF" + k.text(k.rsa_public),
         ""},
        {"Ed25519 SPKI verifies", ed_verify, k.text(k.ed_public), ""},
        {"RSA PKCS#1 signs", rsa_sign, k.text(k.rsa_private), ""},
        {"RSA PKCS#1 public verifies", rsa_verify, k.text(k.rsa_public), ""},
        {"RSA PKCS#8 private", rsa_sign, k.text(k.rsa_pkcs8), "Invalid RSA private key: "},
        {"RSA SPKI public", rsa_verify, k.text(k.rsa_spki), "Invalid RSA public key: "},
        {"Ed25519 private for RSA", rsa_sign, k.text(k.ed_private), "Invalid RSA private key: "},
        {"Ed25519 public for RSA", rsa_verify, k.text(k.ed_public), "Invalid RSA public key: "},
        {"RSA private for Ed25519", ed_sign, k.text(k.rsa_private), "Invalid Ed25519 private key: "},
        {"RSA PKCS#8 for Ed25519", ed_sign, k.text(k.rsa_pkcs8), "Invalid Ed25519 private key: "},
        {"RSA public for Ed25519", ed_verify, k.text(k.rsa_public), "Invalid Ed25519 public key: "},
        {"RSA SPKI for Ed25519", ed_verify, k.text(k.rsa_spki), "Invalid Ed25519 public key: "},
        {"RSA public as private", rsa_sign,
         [&] {
             std::string t = k.text(k.rsa_public);
             for (auto pos = t.find("PUBLIC"); pos != std::string::npos; pos = t.find("PUBLIC"))
                 t.replace(pos, 6, "PRIVATE");
             return t;
         }(),
         "Invalid RSA private key: "},
        {"public key given for signing", ed_sign, k.text(k.ed_public), "Invalid Ed25519 private key: "},
        {"Base64 without armour", ed_sign, unarmoured, "Invalid Ed25519 private key: "},
        {"empty text", rsa_verify, "", "Invalid RSA public key: "},
        {"missing END line", ed_sign, k.text(k.ed_private).substr(0, 60), "Invalid Ed25519 private key: "},
        {"RFC 8410 v1 key with a public key inside", ed_sign,
         [] {
             Bytes der = pem_body(kRfc8410V2);
             der[4] = 0x00;  // version 1
             return pem("PRIVATE KEY", der);
         }(),
         "Invalid Ed25519 private key: "},
    };
    for (const Case& c : cases) {
        const std::string error = c.run(c.key_text);
        if (std::string(c.expected_prefix).empty()) {
            EXPECT_EQ(error, "") << c.name;
        } else {
            EXPECT_TRUE(error.starts_with(c.expected_prefix)) << c.name << ": " << error;
            EXPECT_GT(error.size(), std::string(c.expected_prefix).size()) << c.name;
        }
    }
}

// ---- Verdicts and the signature field ---------------------------------------------------

TEST(SignatureField, HexIsTrimmedCaseInsensitiveAndErrorsKeepTheirTexts) {
    REQUIRE_PEER_KEYS();
    const auto& k = peer_keys();
    const std::string data = "hello";
    auto signed_hex = sign_file(SignAlgo::Ed25519, data, k.ed_private);
    ASSERT_TRUE(signed_hex.ok()) << signed_hex.error();
    const std::string hex = signed_hex.value();
    ASSERT_EQ(hex.size(), 128u);
    std::string upper = hex;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string changed_digit = hex;
    changed_digit[10] = changed_digit[10] == '0' ? '1' : '0';

    struct Case {
        std::string data, signature, expected;
    };
    const Case cases[] = {
        {data, hex, kSignatureValid},
        {data, upper, kSignatureValid},
        {data, "  " + hex + "\n", kSignatureValid},
        {data, hex.substr(0, 64) + " " + hex.substr(64), "Hex must have even length"},
        {data, hex.substr(0, 64) + "  " + hex.substr(64), "Bad hex: invalid digit found in string"},
        {data, changed_digit, kSignatureInvalid},
        {"hellp", hex, kSignatureInvalid},
        {data + " \n", hex, kSignatureInvalid},
        {data, hex.substr(0, 126), "Invalid signature: signature error"},
    };
    for (const Case& c : cases) {
        auto r = verify_file(SignAlgo::Ed25519, c.data, c.signature, k.ed_public);
        EXPECT_EQ(r.ok() ? r.value() : r.error(), c.expected) << c.signature;
    }
}

TEST(SignatureField, RsaVerdictsFollowDataAndSignature) {
    REQUIRE_PEER_KEYS();
    const auto& k = peer_keys();
    auto signed_hex = sign_file(SignAlgo::Rsa, "line\n", k.rsa_private);
    ASSERT_TRUE(signed_hex.ok()) << signed_hex.error();
    const std::string hex = signed_hex.value();
    ASSERT_EQ(hex.size(), 512u);
    std::string changed_digit = hex;
    changed_digit[100] = changed_digit[100] == 'f' ? 'e' : 'f';
    struct Case {
        std::string data, signature, expected;
    };
    const Case cases[] = {
        {"line\n", hex, kSignatureValid},
        {"line", hex, kSignatureInvalid},
        {"line\n", changed_digit, kSignatureInvalid},
        {"line\n", hex.substr(2), kSignatureInvalid},          // one byte short
        {"line\n", "00" + hex, kSignatureInvalid},             // one byte long, same number
        {"line\n", std::string(512, 'f'), kSignatureInvalid},  // not below the modulus
        {"line\n", hex + "x", "Hex must have even length"},
    };
    for (const Case& c : cases) {
        auto r = verify_file(SignAlgo::Rsa, c.data, c.signature, k.rsa_public);
        EXPECT_EQ(r.ok() ? r.value() : r.error(), c.expected) << c.signature.substr(0, 16);
    }
}

TEST(SignatureField, Ed25519SignatureOf63BytesIsAnError) {
    auto r = ed25519_verify(as_bytes("x"), Bytes(63, 0), kRfc8410Public);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Invalid signature: signature error");
}

TEST(KeyFile, ReadFailuresNameThePathAndComeBeforeHexErrors) {
    ScratchDir dir;
    const std::string missing = dir / "missing.pem";
    const std::string binary = dir / "binary.pem";
    write_file(binary, std::string_view("-----BEGIN PUBLIC KEY-----\n\xff\xfe\n", 30));

    auto r = verify_file(SignAlgo::Ed25519, "data", "zz z", missing);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Read key: '" + missing + "': No such file or directory");

    auto s = sign_file(SignAlgo::Rsa, "data", binary);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "Read key: '" + binary + "': stream did not contain valid UTF-8");

    const std::string folder = dir / "";
    auto d = read_key_file(folder);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error(), "Read key: '" + folder + "': Is a directory");
}

// ---- Key sizes -------------------------------------------------------------------------

TEST(RsaPss, KeyTooSmallForPssIsAnErrorNotACrash) {
    REQUIRE_PEER_KEYS();
    auto r = rsa_pss_sign(as_bytes("data"), peer_keys().text(peer_keys().rsa_tiny));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "RSA key of 512 bits is too small for PSS with SHA-256 and a 32-byte salt");
}

TEST(RsaPss, KeysAbove4096BitsSignAndVerify) {
    const std::string private_path = std::string(TESSARA_TEST_DATA) + "/rsa5120_private.pem";
    ScratchDir dir;
    ASSERT_TRUE(openssl({"rsa", "-in", private_path, "-RSAPublicKey_out", "-out", dir / "pub.pem"}));
    ASSERT_TRUE(openssl({"rsa", "-in", private_path, "-pubout", "-out", dir / "spki.pem"}));
    const std::string data = "big key";
    write_file(dir / "msg", data);

    auto sig = sign_file(SignAlgo::Rsa, data, private_path);
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(sig.value().size(), 1280u);
    auto verdict = verify_file(SignAlgo::Rsa, data, sig.value(), dir / "pub.pem");
    ASSERT_TRUE(verdict.ok()) << verdict.error();
    EXPECT_EQ(verdict.value(), kSignatureValid);
    write_file(dir / "sig", unhex(sig.value()));
    EXPECT_TRUE(openssl(with_pss({"dgst", "-sha256"},
                                 {"-verify", dir / "spki.pem", "-signature", dir / "sig", dir / "msg"})));
}

TEST(RsaPss, PublicModulusAbove8192BitsIsRefused) {
    auto at_limit = rsa_pss_verify(as_bytes("data"), Bytes(1024, 1), rsa_public_pem(big_odd_modulus(8192)));
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    EXPECT_FALSE(at_limit.value());

    auto over = rsa_pss_verify(as_bytes("data"), Bytes(1152, 1), rsa_public_pem(big_odd_modulus(9216)));
    ASSERT_FALSE(over.ok());
    EXPECT_TRUE(over.error().starts_with("Invalid RSA public key: ")) << over.error();
}

// ---- Private keys whose numbers do not belong together ------------------------------

namespace {

// The INTEGERs of a two-prime RSAPrivateKey: version, n, e, d, p, q, dP, dQ, qInv.
std::vector<Bytes> rsa_integers(const Bytes& der) {
    std::vector<Bytes> out;
    auto length_at = [&](std::size_t& at) {
        std::size_t n = der.at(at++);
        if (n & 0x80) {
            const std::size_t count = n & 0x7F;
            n = 0;
            for (std::size_t i = 0; i < count; ++i) n = n << 8 | der.at(at++);
        }
        return n;
    };
    std::size_t at = 1;
    length_at(at);  // the SEQUENCE
    while (at < der.size()) {
        ++at;  // INTEGER
        const std::size_t n = length_at(at);
        out.emplace_back(der.begin() + std::ptrdiff_t(at), der.begin() + std::ptrdiff_t(at + n));
        at += n;
    }
    return out;
}

std::string rsa_private_pem(const std::vector<Bytes>& integers) {
    Bytes body;
    for (const Bytes& i : integers) body = concat({body, der_tlv(0x02, i)});
    return pem("RSA PRIVATE KEY", der_tlv(0x30, body));
}

}  // namespace

TEST(RsaPss, APrivateKeyWhoseNumbersDoNotBelongTogetherIsRefused) {
    ScratchDir dir;
    ASSERT_TRUE(openssl({"genrsa", "-traditional", "-out", dir / "key.pem", "2048"}));
    const std::vector<Bytes> good = rsa_integers(pem_body(read_file(dir / "key.pem")));
    ASSERT_EQ(good.size(), 9u);
    ASSERT_TRUE(rsa_pss_sign(as_bytes("data"), rsa_private_pem(good)).ok());

    const struct {
        std::size_t field;
        const char* error;
    } cases[] = {
        {1, "n is not the product of p and q"},  {3, "d is not the inverse of e"},
        {4, "n is not the product of p and q"},  {6, "the CRT exponents do not match d"},
        {7, "the CRT exponents do not match d"}, {8, "the CRT coefficient does not match p and q"},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> edited = good;
        edited[c.field].back() ^= 0x02;  // still odd where it was, same length
        auto signed_data = rsa_pss_sign(as_bytes("data"), rsa_private_pem(edited));
        ASSERT_FALSE(signed_data.ok()) << "field " << c.field;
        EXPECT_EQ(signed_data.error(), std::string("Invalid RSA private key: ") + c.error)
            << "field " << c.field;
    }
    // The action says the same, with nothing signed.
    std::vector<Bytes> edited = good;
    edited[1].back() ^= 0x02;
    write_file(dir / "edited.pem", rsa_private_pem(edited));
    auto action = sign_file(SignAlgo::Rsa, "data", dir / "edited.pem");
    ASSERT_FALSE(action.ok());
    EXPECT_EQ(action.error(), "Invalid RSA private key: n is not the product of p and q");
}
