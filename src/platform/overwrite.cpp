// Overwriting a file where it lies, for a secure wipe: through its folder
// opened once, never through a link, and only while it is still the file
// that was looked at.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_parts.h"
#include "platform/files.h"

namespace tessara {

using namespace file_parts;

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

}  // namespace tessara
