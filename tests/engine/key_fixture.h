// Files for the signature and key tests: a scratch folder that removes itself,
// whole-file reads and writes, PEM armour for DER built by a test, and openssl
// runs that must succeed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../common/secret_printing.h"
#include "actions/sign.h"
#include "peer_process.h"

namespace tessara::fixture {

using Bytes = std::vector<std::uint8_t>;

// The Sign and Verify actions, their output as plain text.
inline Result<std::string> sign_file(SignAlgo algo, std::string_view data, const std::string& key_path) {
    // The sign result's text is copied out of its secret storage into a plain string, and a
    // failure is passed back unchanged.
    auto signed_data = sign_data(algo, data, key_path);
    if (!signed_data) return signed_data.failure();
    return std::string(signed_data.value().text.view());
}
// Verify is given the signature as hex text, and its verdict text comes back as a string; the
// verdict enum itself is dropped.
inline Result<std::string> verify_file(SignAlgo algo, std::string_view data, std::string_view signature_hex,
                                       const std::string& key_path) {
    auto verdict = verify_data(algo, data, key_path, signature_hex);
    if (!verdict) return verdict.failure();
    return std::string(verdict.value().text.view());
}

// Holds a fresh directory made with mkdtemp and deletes it with all its contents when the fixture
// goes out of scope; copying is disabled so the directory is removed only once.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessara-keys-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why the pattern is a mutable std::string;
        // if it fails, path_ stays empty and the destructor removes nothing.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code overload keeps a removal error from throwing out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // Gives the full path of a file inside the directory, as in dir / "key".
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Reads in binary mode so line endings come through unchanged; a file that cannot be opened yields
// an empty string.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates any earlier content, so writing the same name twice in one test leaves only the second
// text.
inline void write_file(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
}

// Byte spans are written as the same raw bytes through the text overload.
inline void write_file(const std::string& path, std::span<const std::uint8_t> content) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Runs openssl with the given arguments; a failure fails the current test.
inline bool openssl(std::vector<std::string> args) {
    // peer::run executes argv[0] through execvp, so "openssl" goes in front of the caller's
    // arguments and is looked up on PATH.
    args.insert(args.begin(), "openssl");
    const auto result = peer::run(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(result.exit_code, 0) << joined << "\n" << result.out << result.err;
    return result.exit_code == 0;
}

// RFC 7468 armour with 64-character lines.
inline std::string pem(std::string_view label, std::span<const std::uint8_t> der) {
    // Every three input bytes become four characters; a short final group is padded with '=', so
    // the single byte 0x4D gives indices 19 and 16, that is "TQ==".
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (std::size_t i = 0; i < der.size(); i += 3) {
        std::uint32_t v = std::uint32_t(der[i]) << 16;
        if (i + 1 < der.size()) v |= std::uint32_t(der[i + 1]) << 8;
        if (i + 2 < der.size()) v |= der[i + 2];
        b64 += table[v >> 18 & 63];
        b64 += table[v >> 12 & 63];
        b64 += i + 1 < der.size() ? table[v >> 6 & 63] : '=';
        b64 += i + 2 < der.size() ? table[v & 63] : '=';
    }
    std::string out = "-----BEGIN " + std::string(label) + "-----\n";
    // The Base64 is split into lines of at most 64 characters, each ended by a newline, between
    // BEGIN and END lines that carry the label.
    for (std::size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
    return out + "-----END " + std::string(label) + "-----\n";
}

// The DER body of the first PEM block in a text (lines between BEGIN and END).
inline Bytes pem_body(std::string_view text) {
    Bytes out;
    // The first "-----\n" closes the BEGIN line, and the body runs from just past it up to the
    // first "-----END".
    std::size_t begin = text.find("-----\n");
    std::size_t end = text.find("-----END");
    // A text with no such markers yields an empty byte vector, not an error.
    if (begin == std::string_view::npos || end == std::string_view::npos) return out;
    std::string_view body = text.substr(begin + 6, end - begin - 6);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : body) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        // Newlines, '=' padding and any other non-alphabet character are skipped, so padding needs
        // no special handling.
        if (v < 0) continue;
        // Each character adds 6 bits and a byte is emitted once 8 are pending; bits pushed out of
        // the top of acc no longer matter. For "TQ==", T (19) then Q (16) give acc 1232 with 12
        // bits, and 1232 >> 4 yields the byte 77.
        acc = acc << 6 | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(acc >> bits));
        }
    }
    return out;
}

// A DER TLV with a definite length.
inline Bytes der_tlv(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    const std::size_t n = content.size();
    // Short-form length below 0x80, else 0x81 and one byte, else 0x82 and two big-endian bytes;
    // 200 bytes of content give 0x81 0xC8, and the two-byte form covers up to 65535.
    if (n < 0x80) {
        out.push_back(std::uint8_t(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, std::uint8_t(n)});
    } else {
        out.insert(out.end(), {0x82, std::uint8_t(n >> 8), std::uint8_t(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// PKCS#8 v1 of an Ed25519 seed, and the public key's SPKI (RFC 8410 layout).
inline std::string ed25519_pkcs8_v1(const Bytes& seed) {
    // The fixed prefix goes in front of the raw seed, and the PKCS#8 encoding is then wrapped as a
    // "PRIVATE KEY" PEM block.
    const Bytes head = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                        0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
    return pem("PRIVATE KEY", concat({head, seed}));
}
inline std::string ed25519_spki(const Bytes& public_key) {
    // Same idea for the public key: the fixed SPKI prefix followed by the raw public key bytes,
    // wrapped as "PUBLIC KEY".
    const Bytes head = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
    return pem("PUBLIC KEY", concat({head, public_key}));
}

}  // namespace tessara::fixture
