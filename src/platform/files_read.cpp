// Reads: regular files (and, where asked, pipes) opened without blocking,
// within a size bound, and for a pipe within one deadline for the whole read.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/file_parts.h"
#include "platform/files.h"

namespace tessara {

using namespace file_parts;

namespace {

// When a pipe's whole read must be done by, so that a writer that sends a
// few bytes and then keeps it open cannot hold the read for ever.
using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// "10 seconds", "0.2 seconds".
std::string seconds_text(std::chrono::milliseconds wait) {
    const auto ms = wait.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(ms % 1000));
        std::string digits(fraction);
        while (digits.ends_with('0')) digits.pop_back();
        text += digits;
    }
    return text + (ms == 1000 ? " second" : " seconds");
}

// A regular file (or, where asked, a pipe) opened for reading. O_NONBLOCK
// makes the open itself return at once for a FIFO without a writer; the type
// check then refuses it, or the wait below bounds it.
Result<int> open_regular(const std::string& path, struct stat& info,
                         Readable readable = Readable::RegularFile,
                         std::chrono::milliseconds pipe_wait = kPipeWait, Deadline* deadline = nullptr) {
    const auto opened_at = Clock::now();
    const int fd = open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return system_failure(errno);
    Fd file(fd);
    if (::fstat(fd, &info) != 0) return system_failure(errno);
    if (S_ISFIFO(info.st_mode) && readable == Readable::FileOrPipe) {
        // Until a writer has come, a FIFO read gives end of input at once;
        // poll waits for the first bytes or for the end a writer leaves.
        pollfd p{fd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, int(pipe_wait.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return system_failure(errno);
        if (ready == 0) return fail("nothing was written into it within " + seconds_text(pipe_wait));
        info.st_size = 0;  // no size to go by
        if (deadline) *deadline = opened_at + pipe_wait;
        return file.release();
    }
    if (!S_ISREG(info.st_mode)) {
        return S_ISDIR(info.st_mode) ? system_failure(EISDIR) : fail("not a regular file");
    }
    return file.release();
}

// One read, waiting when the descriptor was left non-blocking by whoever
// handed it to us, or was opened so. Past the deadline: -1 with ETIMEDOUT.
ssize_t read_some(int fd, char* buffer, std::size_t size, Deadline deadline = std::nullopt) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            int wait = -1;
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                if (left.count() <= 0) {
                    errno = ETIMEDOUT;
                    return -1;
                }
                wait = int(std::min<std::int64_t>(left.count(), INT32_MAX));
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, wait) < 0 && errno != EINTR) return -1;
            continue;
        }
        return -1;
    }
}

// Reads to the end, or to the first line feed when one is enough.
// A whole input is read straight into its final storage: a bounce buffer
// would cost a copy of every byte.
Result<SecretString> read_whole(int fd, std::size_t max_bytes, std::size_t size_hint,
                                Deadline deadline = std::nullopt) {
    SecretString out;
    // One byte past the hint, so that reaching the end costs no growth.
    out.reserve(std::min(size_hint, max_bytes) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.capacity()) out.reserve(std::min(out.capacity() * 2, max_bytes + 1));
        out.resize(out.capacity());
        const ssize_t got = read_some(fd, out.data() + filled, out.size() - filled, deadline);
        if (got < 0) return system_failure(errno);
        if (got == 0) break;
        filled += std::size_t(got);
        if (filled > max_bytes)
            return fail(ErrorKind::TooLarge, "file is larger than " + size_text(max_bytes));
    }
    out.resize(filled);
    return out;
}

// What a read past its deadline says.
Error timed_out(std::chrono::milliseconds wait) {
    return fail("its writer did not finish within " + seconds_text(wait));
}

Result<SecretString> read_bounded(int fd, std::size_t max_bytes, std::size_t size_hint, bool first_line,
                                  Deadline deadline = std::nullopt) {
    if (!first_line) return read_whole(fd, max_bytes, size_hint, deadline);
    SecretString out;
    std::array<char, 65536> chunk;
    std::optional<Error> error;
    bool ended_by_newline = false;
    for (;;) {
        const ssize_t got = read_some(fd, chunk.data(), chunk.size(), deadline);
        if (got < 0) {
            error = system_failure(errno);
            break;
        }
        if (got == 0) break;
        std::string_view part(chunk.data(), std::size_t(got));
        if (const auto eol = part.find('\n'); eol != std::string_view::npos) {
            part = part.substr(0, eol);
            ended_by_newline = true;
        }
        if (out.size() + part.size() > max_bytes) {
            error = fail(ErrorKind::TooLarge, "first line is longer than " + size_text(max_bytes));
            break;
        }
        out.append(part);
        if (ended_by_newline) break;
    }
    secure_wipe(chunk.data(), chunk.size());
    if (error) return *error;
    if (ended_by_newline && out.view().ends_with('\r')) out.resize(out.size() - 1);
    return out;
}

// The whole file or its first line, by name; a pipe's writer has one deadline
// for all of it, not for each read.
Result<SecretString> read_named(const std::string& path, std::size_t max_bytes, Readable readable,
                                std::chrono::milliseconds pipe_wait, bool first_line) {
    struct stat info {};
    Deadline deadline;
    auto opened = open_regular(path, info, readable, pipe_wait, &deadline);
    if (!opened) return opened.failure();
    Fd fd(opened.value());
    if (!first_line && std::uint64_t(info.st_size) > max_bytes) {
        return fail(ErrorKind::TooLarge, "file is larger than " + size_text(max_bytes));
    }
    const std::size_t size_hint = first_line ? 0 : std::size_t(info.st_size);
    auto read = read_bounded(fd.get(), max_bytes, size_hint, first_line, deadline);
    if (!read && deadline && Clock::now() >= *deadline && !read.failed_as(ErrorKind::TooLarge))
        return timed_out(pipe_wait);
    return read;
}

}  // namespace

Result<SecretString> read_regular_file(const std::string& path, std::size_t max_bytes, Readable readable,
                                       std::chrono::milliseconds pipe_wait) {
    return read_named(path, max_bytes, readable, pipe_wait, false);
}

Result<SecretString> read_first_line(const std::string& path, std::size_t max_bytes, Readable readable,
                                     std::chrono::milliseconds pipe_wait) {
    return read_named(path, max_bytes, readable, pipe_wait, true);
}

Result<SecretString> read_stream(int fd, std::size_t max_bytes) {
    struct stat info {};
    std::size_t hint = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && at < info.st_size) hint = std::size_t(info.st_size - at);
    }
    auto read = read_bounded(fd, max_bytes, hint, false);
    if (read.failed_as(ErrorKind::TooLarge)) {
        return fail(ErrorKind::TooLarge, "input is larger than " + size_text(max_bytes));
    }
    return read;
}

Result<SecretString> read_first_line(int fd, std::size_t max_bytes) {
    return read_bounded(fd, max_bytes, 0, true);
}

namespace {

Status read_chunks(int fd, const StoppableChunkSink& sink) {
    std::array<std::uint8_t, 65536> chunk;
    for (;;) {
        const ssize_t got = read_some(fd, reinterpret_cast<char*>(chunk.data()), chunk.size());
        if (got < 0) return system_failure(errno);
        if (got == 0) return ok_status();
        if (!sink(std::span(chunk.data(), std::size_t(got)))) return ok_status();
    }
}

StoppableChunkSink to_the_end(const ChunkSink& sink) {
    return [&sink](std::span<const std::uint8_t> chunk) {
        sink(chunk);
        return true;
    };
}

}  // namespace

Status read_regular_file_chunks(const std::string& path, const ChunkSink& sink, Readable readable,
                                std::chrono::milliseconds pipe_wait) {
    struct stat info {};
    auto opened = open_regular(path, info, readable, pipe_wait);
    if (!opened) return opened.failure();
    Fd fd(opened.value());
    return read_chunks(fd.get(), to_the_end(sink));
}

Status read_regular_file_chunks(const std::string& path, std::uint64_t& size,
                                const StoppableChunkSink& sink) {
    struct stat info {};
    auto opened = open_regular(path, info, Readable::RegularFile, kPipeWait);
    if (!opened) return opened.failure();
    Fd fd(opened.value());
    size = std::uint64_t(info.st_size);
    return read_chunks(fd.get(), sink);
}

Status read_stream_chunks(int fd, const ChunkSink& sink) { return read_chunks(fd, to_the_end(sink)); }

std::optional<std::uint64_t> regular_file_size(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return std::uint64_t(info.st_size);
}

Result<std::vector<std::string>> regular_files_under(const std::string& folder, std::size_t max_files) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return ec ? system_failure(ec.value()) : system_failure(ENOTDIR);
    std::vector<std::string> names;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return system_failure(ec.value());
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return system_failure(ec.value());
        // symlink_status: a link is neither followed nor listed, so nothing
        // outside the folder is hashed under a name inside it.
        if (!fs::is_regular_file(it->symlink_status(ec))) continue;
        if (names.size() == max_files)
            return fail(ErrorKind::TooLarge, "more than " + std::to_string(max_files) + " files");
        names.push_back(fs::relative(it->path(), folder, ec).generic_string());
        if (ec) return system_failure(ec.value());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool is_regular_file(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}
// --- Streams ---------------------------------------------------------------------------

Result<int> open_for_reading(const std::string& path, std::uint64_t& size, Readable readable) {
    struct stat info {};
    auto opened = open_regular(path, info, readable, kPipeWait);
    if (!opened) return opened.failure();
    size = std::uint64_t(info.st_size);
    return opened.value();
}

Result<std::size_t> FdSource::read(std::span<std::uint8_t> into) {
    const ssize_t got = read_some(fd_, reinterpret_cast<char*>(into.data()), into.size());
    if (got < 0) return system_failure(errno);
    return std::size_t(got);
}

}  // namespace tessara
