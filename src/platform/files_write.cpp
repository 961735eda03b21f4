// Staged writes: the new bytes beside the target, synced, then put in its
// place, never leaving a damaged old file behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <cerrno>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

#include "base/random.h"
#include "platform/file_parts.h"
#include "platform/files.h"

namespace tessara {

using namespace file_parts;

namespace {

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
        // A folder is never a file to replace, forced or not: say what it is.
        if (::lstat(path.c_str(), &info) == 0) return system_failure(S_ISDIR(info.st_mode) ? EISDIR : EEXIST);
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