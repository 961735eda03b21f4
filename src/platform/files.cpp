#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "crypto/random.h"

namespace tessara {

namespace {

std::string system_error(int err) { return std::strerror(err); }

// "1 MiB", "64 KiB", "100 bytes": bounds as people say them.
std::string size_text(std::size_t bytes) {
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void adopt(int fd) {
        reset();
        fd_ = fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closing is where some file systems report a failed write.
    int close_checked() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A regular file opened for reading. O_NONBLOCK makes the open itself return
// at once for a FIFO without a writer; the type check then refuses it.
Result<int> open_regular(const std::string& path, struct stat& info) {
    const int fd = open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(system_error(errno));
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(system_error(err));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(info.st_mode) ? system_error(EISDIR) : std::string("not a regular file"));
    }
    return fd;
}

// One read, waiting when the descriptor was left non-blocking by whoever
// handed it to us.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
            continue;
        }
        return -1;
    }
}

// Reads to the end, or to the first line feed when one is enough.
// A whole input is read straight into its final storage: a bounce buffer
// would cost a copy of every byte.
Result<SecretString> read_whole(int fd, std::size_t max_bytes, std::size_t size_hint) {
    SecretString out;
    // One byte past the hint, so that reaching the end costs no growth.
    out.reserve(std::min(size_hint, max_bytes) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.capacity()) out.reserve(std::min(out.capacity() * 2, max_bytes + 1));
        out.resize(out.capacity());
        const ssize_t got = read_some(fd, out.data() + filled, out.size() - filled);
        if (got < 0) return fail(system_error(errno));
        if (got == 0) break;
        filled += std::size_t(got);
        if (filled > max_bytes) return fail("file is larger than " + size_text(max_bytes));
    }
    out.resize(filled);
    return out;
}

Result<SecretString> read_bounded(int fd, std::size_t max_bytes, std::size_t size_hint, bool first_line) {
    if (!first_line) return read_whole(fd, max_bytes, size_hint);
    SecretString out;
    std::array<char, 65536> chunk;
    std::string error;
    bool ended_by_newline = false;
    for (;;) {
        const ssize_t got = read_some(fd, chunk.data(), chunk.size());
        if (got < 0) {
            error = system_error(errno);
            break;
        }
        if (got == 0) break;
        std::string_view part(chunk.data(), std::size_t(got));
        if (const auto eol = part.find('\n'); eol != std::string_view::npos) {
            part = part.substr(0, eol);
            ended_by_newline = true;
        }
        if (out.size() + part.size() > max_bytes) {
            error = "first line is longer than " + size_text(max_bytes);
            break;
        }
        out.append(part);
        if (ended_by_newline) break;
    }
    secure_wipe(chunk.data(), chunk.size());
    if (!error.empty()) return fail(error);
    if (ended_by_newline && out.view().ends_with('\r')) out.resize(out.size() - 1);
    return out;
}

// --- Writing -----------------------------------------------------------------------

std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a write through this name lands on: symbolic links followed to
// their final target, which need not exist yet.
Result<std::string> follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::vector<char> target(std::size_t(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t len = ::readlink(path.c_str(), target.data(), target.size());
        if (len < 0) return fail(system_error(errno));
        if (std::size_t(len) >= target.size()) return fail(system_error(ENAMETOOLONG));
        std::string next(target.data(), std::size_t(len));
        path = next.starts_with('/') ? next : parent_of(path) + "/" + next;
    }
    return fail(system_error(ELOOP));
}

struct Target {
    std::string path;  // where the file lands
    bool exists = false;
    struct stat old {};
};

Result<Target> resolve_target(const std::string& path, Existing existing) {
    Target target;
    if (existing == Existing::Refuse) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0) return fail(system_error(EEXIST));
        target.path = path;
        return target;
    }
    auto followed = follow_links(path);
    if (!followed) return followed.failure();
    target.path = std::move(followed).value();
    if (::stat(target.path.c_str(), &target.old) == 0) {
        if (S_ISDIR(target.old.st_mode)) return fail(system_error(EISDIR));
        // Renaming over a device or a FIFO would replace the node itself.
        if (!S_ISREG(target.old.st_mode)) return fail("not a regular file");
        target.exists = true;
    } else if (errno != ENOENT) {
        return fail(system_error(errno));
    }
    return target;
}

// A file of its own beside the target, never one that was already there.
Result<std::string> create_staging(const Target& target, Secrecy secrecy, Fd& fd) {
    const std::string base = parent_of(target.path) + "/." + name_of(target.path) + ".";
    const mode_t mode = secrecy == Secrecy::Secret ? 0600 : 0666;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint8_t random[6];
        if (auto drawn = random_bytes(random, sizeof random); !drawn) return drawn.failure();
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x%02x%02x", random[0], random[1], random[2],
                      random[3], random[4], random[5]);
        std::string staging = base + suffix + ".tmp";
        const int opened =
            open_retrying(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (opened >= 0) {
            fd.adopt(opened);
            return staging;
        }
        if (errno != EEXIST) return fail(system_error(errno));
    }
    return fail(system_error(EEXIST));
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return fail(system_error(errno));
        }
        bytes.remove_prefix(std::size_t(put));
    }
    return ok_status();
}

// A new file with the bytes on the device, not yet in the target's place.
struct Staged {
    std::string path;
    Target target;
};

Status stage(const FileWrite& file, const Target& target, Staged& staged) {
    Fd fd;
    auto created = create_staging(target, file.secrecy, fd);
    if (!created) return created.failure();
    staged.path = created.value();
    staged.target = target;
    Status written = ok_status();
    if (target.exists) {
        // The old owner keeps the file where we may give it back; plain
        // content keeps its old permissions, secrets never do.
        (void)::fchown(fd.get(), target.old.st_uid, target.old.st_gid);
        if (file.secrecy == Secrecy::Plain && ::fchmod(fd.get(), target.old.st_mode & 07777) != 0) {
            written = fail(system_error(errno));
        }
    }
    if (written) written = write_all(fd.get(), file.bytes);
    if (written && ::fsync(fd.get()) != 0) written = fail(system_error(errno));
    if (written && fd.close_checked() != 0) written = fail(system_error(errno));
    if (!written) ::unlink(staged.path.c_str());
    return written;
}

void sync_folder(const std::string& path) {
    Fd dir(open_retrying(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
}

Status put_in_place(const Staged& staged, Existing existing) {
    if (existing == Existing::Replace) {
        if (::rename(staged.path.c_str(), staged.target.path.c_str()) != 0) return fail(system_error(errno));
    } else {
        // Fails when the name exists, so nothing can slip in between a check
        // and the write. File systems without that kind of rename take a
        // hard link, which fails the same way.
        if (::renameat2(AT_FDCWD, staged.path.c_str(), AT_FDCWD, staged.target.path.c_str(),
                        RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS) return fail(system_error(errno));
            if (::link(staged.path.c_str(), staged.target.path.c_str()) != 0) {
                return fail(system_error(errno));
            }
            ::unlink(staged.path.c_str());
        }
    }
    sync_folder(staged.target.path);
    return ok_status();
}

}  // namespace

Result<SecretString> read_regular_file(const std::string& path, std::size_t max_bytes) {
    struct stat info {};
    auto opened = open_regular(path, info);
    if (!opened) return opened.failure();
    Fd fd(opened.value());
    if (std::uint64_t(info.st_size) > max_bytes) return fail("file is larger than " + size_text(max_bytes));
    return read_bounded(fd.get(), max_bytes, std::size_t(info.st_size), false);
}

Result<SecretString> read_first_line(const std::string& path, std::size_t max_bytes) {
    struct stat info {};
    auto opened = open_regular(path, info);
    if (!opened) return opened.failure();
    Fd fd(opened.value());
    return read_bounded(fd.get(), max_bytes, 0, true);
}

Result<SecretString> read_stream(int fd, std::size_t max_bytes) {
    struct stat info {};
    std::size_t hint = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && at < info.st_size) hint = std::size_t(info.st_size - at);
    }
    auto read = read_bounded(fd, max_bytes, hint, false);
    if (!read && read.error().starts_with("file is larger")) {
        return fail("input is larger than " + size_text(max_bytes));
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
        if (got < 0) return fail(system_error(errno));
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

Status read_regular_file_chunks(const std::string& path, const ChunkSink& sink) {
    std::uint64_t size = 0;
    return read_regular_file_chunks(path, size, to_the_end(sink));
}

Status read_regular_file_chunks(const std::string& path, std::uint64_t& size,
                                const StoppableChunkSink& sink) {
    struct stat info {};
    auto opened = open_regular(path, info);
    if (!opened) return opened.failure();
    Fd fd(opened.value());
    size = std::uint64_t(info.st_size);
    return read_chunks(fd.get(), sink);
}

Status read_stream_chunks(int fd, const ChunkSink& sink) { return read_chunks(fd, to_the_end(sink)); }

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Result<Overwrite> Overwrite::open(const std::string& path) {
    // O_NONBLOCK: were the path swapped for a FIFO since it was looked at, the
    // open returns at once and the check below refuses it.
    const int fd = open_retrying(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(system_error(errno));
    Overwrite file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(system_error(errno));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    return file;
}

Status Overwrite::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) != 0) return fail(system_error(errno));
    return ok_status();
}

Status Overwrite::write(std::span<const std::uint8_t> bytes) {
    return write_all(fd_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Status Overwrite::sync() {
    if (::fsync(fd_) != 0) return fail(system_error(errno));
    return ok_status();
}

Status Overwrite::truncate() {
    if (::ftruncate(fd_, 0) != 0) return fail(system_error(errno));
    return ok_status();
}

void Overwrite::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Status remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return fail(system_error(errno));
    return ok_status();
}

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileIdentity> identity_of(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

bool same_destination(const std::string& a, const std::string& b) {
    auto final_a = follow_links(a);
    auto final_b = follow_links(b);
    if (!final_a || !final_b) return false;
    const auto file_a = identity_of(final_a.value());
    const auto file_b = identity_of(final_b.value());
    if (file_a && file_b) return *file_a == *file_b;
    if (file_a || file_b) return false;
    const auto folder_a = identity_of(parent_of(final_a.value()));
    const auto folder_b = identity_of(parent_of(final_b.value()));
    return folder_a && folder_b && *folder_a == *folder_b &&
           name_of(final_a.value()) == name_of(final_b.value());
}

Status write_file(const FileWrite& file, Existing existing) {
    std::size_t failed = 0;
    return write_files(std::span(&file, 1), existing, failed);
}

Status write_files(std::span<const FileWrite> files, Existing existing, std::size_t& failed) {
    std::vector<Target> targets;
    for (std::size_t i = 0; i < files.size(); ++i) {
        failed = i;
        auto target = resolve_target(files[i].path, existing);
        if (!target) return target.failure();
        for (std::size_t j = 0; j < i; ++j) {
            if (same_destination(files[j].path, files[i].path)) return fail("named twice");
        }
        targets.push_back(std::move(target).value());
    }

    std::vector<Staged> staged(files.size());
    auto remove_staged = [&](std::size_t from) {
        for (std::size_t k = from; k < staged.size(); ++k) {
            if (!staged[k].path.empty()) ::unlink(staged[k].path.c_str());
        }
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        failed = i;
        if (Status done = stage(files[i], targets[i], staged[i]); !done) {
            staged[i].path.clear();
            remove_staged(0);
            return done;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        failed = i;
        if (Status done = put_in_place(staged[i], existing); !done) {
            remove_staged(i);
            // Files we created ourselves can be taken back; replaced ones cannot.
            if (existing == Existing::Refuse) {
                for (std::size_t k = 0; k < i; ++k) ::unlink(staged[k].target.path.c_str());
            }
            return done;
        }
    }
    return ok_status();
}

}  // namespace tessara
