#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <utility>
#include <vector>

#include "base/random.h"

namespace tessara {

std::string system_error(int err) { return std::strerror(err); }

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return system_failure(errno);
        }
        bytes.remove_prefix(std::size_t(put));
    }
    return ok_status();
}

namespace {

// "1 MiB", "64 KiB", "100 bytes": bounds as people say them.
std::string size_text(std::size_t bytes) {
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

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
                         std::chrono::milliseconds pipe_wait = kPipeWait) {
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
        return file.release();
    }
    if (!S_ISREG(info.st_mode)) {
        return S_ISDIR(info.st_mode) ? system_failure(EISDIR) : fail("not a regular file");
    }
    return file.release();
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
        if (got < 0) return system_failure(errno);
        if (got == 0) break;
        filled += std::size_t(got);
        if (filled > max_bytes)
            return fail(ErrorKind::TooLarge, "file is larger than " + size_text(max_bytes));
    }
    out.resize(filled);
    return out;
}

Result<SecretString> read_bounded(int fd, std::size_t max_bytes, std::size_t size_hint, bool first_line) {
    if (!first_line) return read_whole(fd, max_bytes, size_hint);
    SecretString out;
    std::array<char, 65536> chunk;
    std::optional<Error> error;
    bool ended_by_newline = false;
    for (;;) {
        const ssize_t got = read_some(fd, chunk.data(), chunk.size());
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
        if (len < 0) return system_failure(errno);
        if (std::size_t(len) >= target.size()) return system_failure(ENAMETOOLONG);
        std::string next(target.data(), std::size_t(len));
        path = next.starts_with('/') ? next : parent_of(path) + "/" + next;
    }
    return system_failure(ELOOP);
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
        if (::lstat(path.c_str(), &info) == 0) return system_failure(EEXIST);
        if (errno != ENOENT) return system_failure(errno);
        target.path = path;
        return target;
    }
    auto followed = follow_links(path);
    if (!followed) return followed.failure();
    target.path = std::move(followed).value();
    if (::stat(target.path.c_str(), &target.old) == 0) {
        if (S_ISDIR(target.old.st_mode)) return system_failure(EISDIR);
        // Renaming over a device or a FIFO would replace the node itself.
        if (!S_ISREG(target.old.st_mode)) return fail("not a regular file");
        target.exists = true;
    } else if (errno != ENOENT) {
        return system_failure(errno);
    }
    return target;
}

// The longest file name the folder takes: 255 bytes on the usual file systems.
std::size_t longest_name(const std::string& folder) {
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? std::size_t(longest) : 255;
}

// The first bytes of a name, at most `bytes`, without cutting a character.
std::string name_prefix(const std::string& name, std::size_t bytes) {
    if (name.size() <= bytes) return name;
    while (bytes > 0 && (static_cast<unsigned char>(name[bytes]) & 0xC0) == 0x80) --bytes;
    return name.substr(0, bytes);
}

// A file of its own beside the target, never one that was already there: the
// target's name, hidden, with a random part and ".tmp" added, and cut short
// where the whole would not fit the folder's longest name.
Result<std::string> create_staging(const Target& target, Secrecy secrecy, Fd& fd) {
    const std::string folder = parent_of(target.path);
    const std::string name = name_of(target.path);
    const std::size_t longest = longest_name(folder);
    // Such a name could never take the target's place: say so before writing.
    if (name.size() > longest) return system_failure(ENAMETOOLONG);
    constexpr std::size_t kAdded = 18;  // ".", ".", 12 hex digits, ".tmp"
    const std::string base = folder + "/." + name_prefix(name, longest > kAdded ? longest - kAdded : 0) + ".";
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
        if (errno != EEXIST) return system_failure(errno);
    }
    return system_failure(EEXIST);
}

// How a staged file took the target's place, which says how to take it back.
enum class Placement {
    None,       // not (yet) in place
    Created,    // under a name that was free
    Exchanged,  // swapped with the old file, which now has the staging name
    Replaced,   // renamed over the old file, which is gone: cannot be taken back
};

// A new file with the bytes on the device, not yet in the target's place.
struct Staged {
    std::string path;
    Target target;
    FileIdentity identity;
    Placement placed = Placement::None;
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
            written = system_failure(errno);
        }
    }
    if (written) written = write_all(fd.get(), file.bytes);
    if (written && ::fsync(fd.get()) != 0) written = system_failure(errno);
    if (written) {
        if (auto identity = identity_of(fd.get())) {
            staged.identity = *identity;
        } else {
            written = system_failure(errno);
        }
    }
    if (written && fd.close_checked() != 0) written = system_failure(errno);
    if (!written) ::unlink(staged.path.c_str());
    return written;
}

// A rename reaches the device with its folder. A folder that cannot be
// opened cannot be synced, and file systems that cannot sync a folder say
// EINVAL; any other failure means the new name may not survive a crash.
Status sync_folder(const std::string& folder) {
    Fd dir(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return ok_status();
    if (::fsync(dir.get()) != 0 && errno != EINVAL) return system_failure(errno);
    return ok_status();
}

bool unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// Under a name that must be free: fails when the name exists, so nothing can
// slip in between a check and the write. File systems without that kind of
// rename take a hard link, which fails the same way.
int create_in_place(Staged& staged) {
    const char* from = staged.path.c_str();
    const char* to = staged.target.path.c_str();
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
        if (!unsupported(errno)) return errno;
        if (::link(from, to) != 0) return errno;
        ::unlink(from);
    }
    staged.placed = Placement::Created;
    return 0;
}

Status put_in_place(Staged& staged, Existing existing) {
    if (existing == Existing::Refuse) {
        const int err = create_in_place(staged);
        return err == 0 ? ok_status() : Status(system_failure(err));
    }
    const char* from = staged.path.c_str();
    const char* to = staged.target.path.c_str();
    // The old file is swapped with the new one rather than replaced, so that
    // it can be put back should a later step fail.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
            staged.placed = Placement::Exchanged;
            return ok_status();
        }
        if (errno == ENOENT && ::access(from, F_OK) == 0) {
            // Nothing there (any more): a name of its own, unless something
            // appeared meanwhile, which is then exchanged in turn.
            const int err = create_in_place(staged);
            if (err == 0) return ok_status();
            if (err != EEXIST) return system_failure(err);
            continue;
        }
        if (!unsupported(errno)) return system_failure(errno);
        // A file system that cannot exchange: replaced for good.
        if (::rename(from, to) != 0) return system_failure(errno);
        staged.placed = Placement::Replaced;
        return ok_status();
    }
    return system_failure(EEXIST);
}

// Puts back what was there before; the staged file goes.
void take_back(Staged& staged) {
    const char* from = staged.path.c_str();
    const char* to = staged.target.path.c_str();
    switch (staged.placed) {
        case Placement::Exchanged:
            if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) return;
            ::unlink(from);
            break;
        case Placement::Created: {
            // Only our own file, should another have been put there since.
            struct stat info {};
            if (::lstat(to, &info) == 0 && FileIdentity{info.st_dev, info.st_ino} == staged.identity)
                ::unlink(to);
            break;
        }
        case Placement::None:
            ::unlink(from);
            break;
        case Placement::Replaced:
            break;
    }
    staged.placed = Placement::None;
}

// An advisory lock on each folder a set of files lands in, held while they
// take their places: two runs replacing the same pair take turns, so neither
// leaves one file of its pair beside one of the other's. A folder that
// cannot be opened for reading goes unlocked.
class FolderLocks {
public:
    explicit FolderLocks(const std::vector<std::string>& folders) {
        std::vector<std::pair<FileIdentity, std::string>> distinct;
        for (const std::string& folder : folders) {
            const auto identity = identity_of(folder);
            if (!identity) continue;
            const bool seen = std::any_of(distinct.begin(), distinct.end(),
                                          [&](const auto& d) { return d.first == *identity; });
            if (!seen) distinct.emplace_back(*identity, folder);
        }
        // Always in the same order, so that two runs cannot wait for each other.
        std::sort(distinct.begin(), distinct.end(), [](const auto& a, const auto& b) {
            return std::tie(a.first.device, a.first.inode) < std::tie(b.first.device, b.first.inode);
        });
        for (const auto& [identity, folder] : distinct) {
            const int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) continue;
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            fds_.push_back(fd);
        }
    }
    ~FolderLocks() {
        for (int fd : fds_) ::close(fd);
    }
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

private:
    std::vector<int> fds_;
};

}  // namespace

Result<SecretString> read_regular_file(const std::string& path, std::size_t max_bytes) {
    struct stat info {};
    auto opened = open_regular(path, info);
    if (!opened) return opened.failure();
    Fd fd(opened.value());
    if (std::uint64_t(info.st_size) > max_bytes) {
        return fail(ErrorKind::TooLarge, "file is larger than " + size_text(max_bytes));
    }
    return read_bounded(fd.get(), max_bytes, std::size_t(info.st_size), false);
}

Result<SecretString> read_first_line(const std::string& path, std::size_t max_bytes, Readable readable,
                                     std::chrono::milliseconds pipe_wait) {
    struct stat info {};
    auto opened = open_regular(path, info, readable, pipe_wait);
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
        if (names.size() == max_files) return fail(ErrorKind::TooLarge, "more than " + std::to_string(max_files) + " files");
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

namespace {

// Whether the folder lets this process delete the file: write and search
// permission on the folder (which also covers a read-only file system and an
// immutable folder), and in a folder with the sticky bit (/tmp), a file or
// folder of its own.
std::optional<std::string> deleting_refused(int folder, const struct stat& file) {
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return system_error(errno);
    struct stat dir {};
    if (::fstat(folder, &dir) != 0) return system_error(errno);
    const uid_t me = ::geteuid();
    if ((dir.st_mode & S_ISVTX) && me != 0 && me != file.st_uid && me != dir.st_uid)
        return system_error(EPERM);
    return std::nullopt;
}

}  // namespace

std::variant<Overwrite, Overwrite::Refused> Overwrite::examine(const std::string& path) {
    // The whole path first, for the system's own reason when it cannot be
    // looked at ("Not a directory" for "file/", say).
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return Refused{Refusal::Access, system_error(errno)};
    if (S_ISLNK(info.st_mode)) return Refused{Refusal::SymbolicLink, {}};
    if (!S_ISREG(info.st_mode)) return Refused{Refusal::NotRegular, {}};
    if (info.st_nlink > 1) return Refused{Refusal::HardLinks, {}, std::uint64_t(info.st_nlink)};

    Overwrite file;
    // O_PATH: a folder the process may search but not list still serves.
    file.folder_ = open_retrying(parent_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (file.folder_ < 0) return Refused{Refusal::Access, system_error(errno)};
    file.name_ = name_of(path);
    struct stat named {};
    if (::fstatat(file.folder_, file.name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return Refused{Refusal::Access, system_error(errno)};
    if (named.st_dev != info.st_dev || named.st_ino != info.st_ino) return Refused{Refusal::Changed, {}};
    if (auto refused = deleting_refused(file.folder_, named))
        return Refused{Refusal::FolderRefuses, *refused};
    file.identity_ = FileIdentity{named.st_dev, named.st_ino};
    file.size_ = std::uint64_t(named.st_size);
    return file;
}

std::optional<Overwrite::Refused> Overwrite::open() {
    // O_NOFOLLOW: a link put in the file's place since it was looked at is
    // refused, not followed. O_NONBLOCK: a FIFO put there opens at once and
    // is refused below instead of waiting for a reader.
    int fd;
    do {
        fd = ::openat(folder_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP) return Refused{Refusal::SymbolicLink, {}};
        return Refused{Refusal::Open, system_error(errno)};
    }
    fd_ = fd;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return Refused{Refusal::Open, system_error(errno)};
    if (!S_ISREG(info.st_mode) || FileIdentity{info.st_dev, info.st_ino} != identity_) {
        close();
        return Refused{Refusal::Changed, {}};
    }
    // A name given to the file since it was looked at shares its fate too.
    if (info.st_nlink > 1) {
        close();
        return Refused{Refusal::HardLinks, {}, std::uint64_t(info.st_nlink)};
    }
    return std::nullopt;
}

Overwrite::Overwrite(Overwrite&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      identity_(other.identity_),
      size_(other.size_) {}

Overwrite::~Overwrite() {
    close();
    if (folder_ >= 0) ::close(folder_);
}

Status Overwrite::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) != 0) return system_failure(errno);
    return ok_status();
}

Status Overwrite::write(std::span<const std::uint8_t> bytes) {
    return write_all(fd_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Status Overwrite::sync() {
    if (::fsync(fd_) != 0) return system_failure(errno);
    return ok_status();
}

Status Overwrite::truncate() {
    if (::ftruncate(fd_, 0) != 0) return system_failure(errno);
    return ok_status();
}

void Overwrite::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Status Overwrite::still_there() const {
    struct stat named {};
    if (::fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return system_failure(errno);
    if (FileIdentity{named.st_dev, named.st_ino} != identity_)
        return fail("the name now belongs to another file");
    return ok_status();
}

Status Overwrite::remove() {
    if (Status there = still_there(); !there) return there;
    if (::unlinkat(folder_, name_.c_str(), 0) != 0) return system_failure(errno);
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
    auto take_all_back = [&] {
        for (std::size_t k = staged.size(); k-- > 0;) {
            if (!staged[k].path.empty()) take_back(staged[k]);
        }
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        failed = i;
        if (Status done = stage(files[i], targets[i], staged[i]); !done) {
            staged[i].path.clear();
            take_all_back();
            return done;
        }
    }

    std::vector<std::string> folders;
    for (const Target& target : targets) folders.push_back(parent_of(target.path));
    std::optional<FolderLocks> locks;
    if (files.size() > 1) locks.emplace(folders);
    for (std::size_t i = 0; i < files.size(); ++i) {
        failed = i;
        if (Status done = put_in_place(staged[i], existing); !done) {
            take_all_back();
            return done;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        failed = i;
        if (Status synced = sync_folder(folders[i]); !synced) {
            take_all_back();
            return synced;
        }
    }
    // The old files, now under the staging names, go.
    for (const Staged& s : staged) {
        if (s.placed == Placement::Exchanged) ::unlink(s.path.c_str());
    }
    return ok_status();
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

Status FdSink::write(std::span<const std::uint8_t> bytes) {
    return write_all(fd_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

// The staging names a signal must remove: a few fixed slots, so that the
// handler touches nothing but these and unlink(2).
constexpr std::size_t kSignalSlots = 8;
constexpr std::size_t kSignalPathMax = 4096;
struct SignalSlot {
    std::atomic<bool> used{false};
    char path[kSignalPathMax];
};
SignalSlot signal_slots[kSignalSlots];

void remove_staged_and_end(int signo) {
    for (SignalSlot& slot : signal_slots) {
        if (slot.used.load()) ::unlink(slot.path);
    }
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}

int take_signal_slot(const std::string& path) {
    if (path.size() >= kSignalPathMax) return -1;
    for (std::size_t i = 0; i < kSignalSlots; ++i) {
        SignalSlot& slot = signal_slots[i];
        if (slot.used.load()) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        bool expected = false;
        if (slot.used.compare_exchange_strong(expected, true)) return int(i);
    }
    return -1;
}

}  // namespace

void StagedFile::remove_on_signals() {
    struct sigaction action {};
    action.sa_handler = remove_staged_and_end;
    sigemptyset(&action.sa_mask);
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signo, &action, nullptr);
}

struct StagedFile::Impl {
    Staged staged;
    Existing existing = Existing::Refuse;
    Fd fd;
    bool committed = false;
    std::uint64_t written = 0;
    std::uint64_t flushed = 0;  // handed to the device up to here
    int signal_slot = -1;
    void release_slot() {
        if (signal_slot >= 0) signal_slots[signal_slot].used.store(false);
        signal_slot = -1;
    }
};

// The device is given each written stretch while the next one is made, so
// the sync that ends a large file waits for little, and the dirty pages a
// stream leaves behind stay few.
constexpr std::uint64_t kWritebackStretch = 8 * kMiB;

Result<std::unique_ptr<StagedFile>> StagedFile::create(const std::string& path, Secrecy secrecy,
                                                       Existing existing) {
    struct stat info {};
    Target target;
    target.path = path;
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) return fail("is a symbolic link (not written through)");
        if (existing == Existing::Refuse) return system_failure(EEXIST);
        if (S_ISDIR(info.st_mode)) return system_failure(EISDIR);
        if (!S_ISREG(info.st_mode)) return fail("not a regular file");
        target.exists = true;
        target.old = info;
    } else if (errno != ENOENT) {
        return system_failure(errno);
    }
    auto impl = std::make_unique<Impl>();
    impl->existing = existing;
    auto created = create_staging(target, secrecy, impl->fd);
    if (!created) return created.failure();
    impl->staged.path = created.value();
    impl->staged.target = target;
    impl->signal_slot = take_signal_slot(impl->staged.path);
    if (target.exists) {
        (void)::fchown(impl->fd.get(), target.old.st_uid, target.old.st_gid);
        if (secrecy == Secrecy::Plain) (void)::fchmod(impl->fd.get(), target.old.st_mode & 07777);
    }
    return std::unique_ptr<StagedFile>(new StagedFile(std::move(impl)));
}

StagedFile::StagedFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StagedFile::~StagedFile() {
    if (!impl_->committed) {
        impl_->fd.reset();
        ::unlink(impl_->staged.path.c_str());
    }
    impl_->release_slot();
}

Status StagedFile::write(std::span<const std::uint8_t> bytes) {
    if (impl_->fd.get() < 0) return system_failure(EBADF);
    if (auto w = write_all(impl_->fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        !w)
        return w;
    impl_->written += bytes.size();
    if (impl_->written - impl_->flushed >= kWritebackStretch) {
        // Only a hint: where the file system cannot, the final sync does it all.
        (void)::sync_file_range(impl_->fd.get(), off_t(impl_->flushed), off_t(impl_->written - impl_->flushed),
                                SYNC_FILE_RANGE_WRITE);
        impl_->flushed = impl_->written;
    }
    return ok_status();
}

Status StagedFile::commit() {
    Staged& staged = impl_->staged;
    if (::fsync(impl_->fd.get()) != 0) return system_failure(errno);
    auto identity = identity_of(impl_->fd.get());
    if (!identity) return system_failure(errno);
    staged.identity = *identity;
    if (impl_->fd.close_checked() != 0) return system_failure(errno);
    // The name may have become a link since it was looked at: never replace one.
    struct stat info {};
    if (::lstat(staged.target.path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return fail("is a symbolic link (not written through)");
    if (Status placed = put_in_place(staged, impl_->existing); !placed) return placed;
    // In its place it is the output, no longer for a signal to remove.
    impl_->release_slot();
    if (Status synced = sync_folder(parent_of(staged.target.path)); !synced) {
        take_back(staged);
        return synced;
    }
    if (staged.placed == Placement::Exchanged) ::unlink(staged.path.c_str());
    impl_->committed = true;
    return ok_status();
}

}  // namespace tessara
