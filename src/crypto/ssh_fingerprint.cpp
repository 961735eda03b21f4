#include "crypto/ssh_fingerprint.h"

#include <algorithm>
#include <array>

#include "crypto/codec.h"
#include "crypto/digests.h"

namespace tessara {

namespace {

Result<std::vector<std::uint8_t>> digest_for(const SshPublicKey& key, SshFingerprintHash hash) {
    return digest_of(hash == SshFingerprintHash::Md5 ? DigestAlgo::Md5 : DigestAlgo::Sha256, key.blob);
}

}  // namespace

Result<std::string> ssh_fingerprint(const SshPublicKey& key, SshFingerprintHash hash) {
    auto digest = digest_for(key, hash);
    if (!digest) return digest.failure();
    if (hash == SshFingerprintHash::Md5) return "MD5:" + hex_pairs(digest.value());
    std::string b64 = base64_encode(digest.value());
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    return "SHA256:" + b64;
}

Result<std::string> ssh_randomart(const SshPublicKey& key, SshFingerprintHash hash) {
    auto digest = digest_for(key, hash);
    if (!digest) return digest.failure();
    // The "drunken bishop": each digest byte is four moves of two bits,
    // lowest first, across a 17 x 9 board; a square's symbol counts visits.
    constexpr int kWidth = 17;
    constexpr int kHeight = 9;
    static constexpr char kSymbols[] = " .o+=*BOX@%&#/^SE";
    constexpr int kLast = int(sizeof kSymbols) - 2;  // 'E'; 'S' is one before
    std::array<std::array<int, kHeight>, kWidth> field{};
    int x = kWidth / 2;
    int y = kHeight / 2;
    for (std::uint8_t byte : digest.value()) {
        for (int move = 0; move < 4; ++move) {
            x = std::clamp(x + ((byte & 1) ? 1 : -1), 0, kWidth - 1);
            y = std::clamp(y + ((byte & 2) ? 1 : -1), 0, kHeight - 1);
            if (field[x][y] < kLast - 2) ++field[x][y];
            byte >>= 2;
        }
    }
    field[kWidth / 2][kHeight / 2] = kLast - 1;
    field[x][y] = kLast;

    std::string title = "[";
    title.append(ssh_key_type_label(key.type)).append(" ").append(std::to_string(key.bits)).append("]");
    const std::string footer = hash == SshFingerprintHash::Md5 ? "[MD5]" : "[SHA256]";
    auto border = [&](const std::string& label) {
        std::string line = "+";
        const std::size_t shown = std::min<std::size_t>(label.size(), kWidth);
        const std::size_t before = (kWidth - shown) / 2;
        line.append(before, '-');
        line.append(label, 0, shown);
        line.append(kWidth - before - shown, '-');
        line += "+\n";
        return line;
    };
    std::string art = border(title);
    for (int row = 0; row < kHeight; ++row) {
        art += '|';
        for (int col = 0; col < kWidth; ++col) art += kSymbols[std::min(field[col][row], kLast)];
        art += "|\n";
    }
    art += border(footer);
    return art;
}

Result<std::string> ssh_fingerprint_line(const SshPublicKey& key, std::string_view comment, SshFingerprintHash hash) {
    auto fp = ssh_fingerprint(key, hash);
    if (!fp) return fp;
    std::string line = std::to_string(key.bits);
    line.append(" ").append(fp.value()).append(" ").append(comment.empty() ? std::string_view("no comment") : comment);
    line.append(" (").append(ssh_key_type_label(key.type)).append(")");
    return line;
}

}  // namespace tessara
