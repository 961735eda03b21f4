#include "actions/fingerprint.h"

#include <algorithm>

#include "base/text.h"

namespace tessara {

namespace {

// SHA-256 over whatever a reader feeds it, chunk by chunk.
template <class Reader>
Result<std::string> hash_chunks(Reader read, const std::string& error_prefix) {
    FingerprintStream digest;
    if (!digest.state()) return digest.state().failure();
    const Status fed = read([&](std::span<const std::uint8_t> chunk) { digest.update(chunk); });
    if (!fed) return fed.failure().prefixed(error_prefix);
    return digest.finish();
}

}  // namespace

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
