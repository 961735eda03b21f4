#include "fingerprint.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "codec.h"
#include "ossl.h"
#include "platform/files.h"
#include "text.h"

namespace tessara {

namespace {

using Digest = std::array<std::uint8_t, 32>;

std::string digest_text(const Digest& digest) {
    const std::string hex = hex_encode(digest);
    std::string out = "SHA-256: ";
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (i > 0) out += ':';
        out.append(hex, i, 2);
    }
    return out;
}

// SHA-256 over whatever a reader feeds it, chunk by chunk.
template <class Reader>
Result<std::string> hash_chunks(Reader read, const std::string& error_prefix) {
    ErrorQueueGuard guard;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        return fail("SHA-256 failed: " + openssl_error());
    }
    // A digest that failed part way would be the digest of something else:
    // the rest is not fed, and the failure is the result.
    bool digested = true;
    const Status fed = read([&](std::span<const std::uint8_t> chunk) {
        if (digested) digested = EVP_DigestUpdate(ctx.get(), chunk.data(), chunk.size()) == 1;
    });
    if (!fed) return fail(error_prefix + fed.error());
    if (!digested) return fail("SHA-256 failed: " + openssl_error());
    Digest digest{};
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1)
        return fail("SHA-256 failed: " + openssl_error());
    return digest_text(digest);
}

}  // namespace

Result<std::string> fingerprint_text(std::span<const std::uint8_t> bytes) {
    ErrorQueueGuard guard;
    Digest digest{};
    if (EVP_Digest(bytes.empty() ? digest.data() : bytes.data(), bytes.size(), digest.data(), nullptr,
                   EVP_sha256(), nullptr) != 1)
        return fail("SHA-256 failed: " + openssl_error());
    return digest_text(digest);
}

Result<std::string> fingerprint_file(const std::string& path, Readable readable, const Progress& progress) {
    if (!progress) {
        return hash_chunks(
            [&](const ChunkSink& sink) { return read_regular_file_chunks(path, sink, readable); },
            "Failed to read '" + path + "': ");
    }
    std::uint64_t size = 0, done = 0;
    bool stopped = false;
    auto hashed = hash_chunks(
        [&](const ChunkSink& sink) {
            return read_regular_file_chunks(path, size, [&](std::span<const std::uint8_t> chunk) {
                sink(chunk);
                done += chunk.size();
                stopped = !progress(done, std::max(size, done));
                return !stopped;
            });
        },
        "Failed to read '" + path + "': ");
    if (hashed && stopped) {
        return cancelled("Cancelled after reading " + byte_count_text(done) + " of " +
                         byte_count_text(std::max(size, done)));
    }
    return hashed;
}

Result<std::string> fingerprint_stream(int fd) {
    return hash_chunks([&](const ChunkSink& sink) { return read_stream_chunks(fd, sink); },
                       "Failed to read standard input: ");
}

ActionResult fingerprint_input(std::string_view input, const Progress& progress) {
    return guard_memory([&]() -> ActionResult {
        if (input.empty()) return missing("Input required");
        // The field may hold a secret rather than a path: only a file's name
        // leaves storage that wipes itself.
        const SecretString path(trim_unicode_whitespace(input));
        if (is_regular_file(path.c_str())) {
            auto file = fingerprint_file(std::string(path.view()), Readable::RegularFile, progress);
            if (!file) return file.failure();
            return ActionOutput{.text = SecretString(file.value()), .status = kFingerprintOfFile};
        }
        auto text = fingerprint_text(as_bytes(input));
        if (!text) return text.failure();
        return ActionOutput{.text = SecretString(text.value()), .status = kFingerprintOfText};
    });
}

}  // namespace tessara
