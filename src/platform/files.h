// The one way a user's file is read or written, by the window and by tess.
//
// Reads take regular files only, opened without blocking: a FIFO, a terminal
// or a device named by mistake (or on purpose) would otherwise freeze the
// window or never end. Every read has a size bound, and a first line is read
// without reading the rest of the file.
//
// Writes never damage what was there: the bytes go to a new file beside the
// target (named after it, cut to fit the longest name the folder takes), are
// synced, and only then take its place, with the folder synced after, so a
// full disk or an I/O error leaves the old file whole. Secrets get mode 0600
// whatever the old file had. A path that is a symbolic link has its target
// replaced, the link stays.
//
// Error texts are the reason alone ("No such file or directory", "not a
// regular file"); callers name the path and the operation.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/chunks.h"
#include "base/result.h"
#include "base/secure.h"
#include "base/sizes.h"
#include "base/streams.h"

namespace tessara {

// The system's text for an errno value ("No such file or directory").
std::string system_error(int err);

// Every byte to the descriptor, retried after partial writes and signals.
Status write_all(int fd, std::string_view bytes);

// A descriptor closed on every path out.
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
    int release() { return std::exchange(fd_, -1); }
    // Closing is where some file systems report a failed write.
    int close_checked() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// What a read by name may open. A secret or a fingerprint's input named on
// tess's command line may also be a pipe or a FIFO (a process substitution
// such as <(pass show key), /dev/stdin): it is read as it comes, but what
// nothing is written into within kPipeWait ends in "nothing was written into
// it within 10 seconds" instead of waiting for ever. Devices, folders and
// sockets are refused whatever is asked.
enum class Readable { RegularFile, FileOrPipe };
inline constexpr std::chrono::milliseconds kPipeWait{10000};

// The whole regular file (or pipe, where asked); larger than max_bytes is refused.
Result<SecretString> read_regular_file(const std::string& path, std::size_t max_bytes,
                                       Readable readable = Readable::RegularFile,
                                       std::chrono::milliseconds pipe_wait = kPipeWait);

// The first line of a regular file without its LF or CR LF; an empty file
// gives an empty line. A first line longer than max_bytes is refused.
Result<SecretString> read_first_line(const std::string& path, std::size_t max_bytes,
                                     Readable readable = Readable::RegularFile,
                                     std::chrono::milliseconds pipe_wait = kPipeWait);

// An open stream (standard input) to its end; longer than max_bytes is refused.
Result<SecretString> read_stream(int fd, std::size_t max_bytes);
// The first line of an open stream, as read_first_line reads a file's. What
// follows the line may be consumed with it.
Result<SecretString> read_first_line(int fd, std::size_t max_bytes);

// Every chunk of a regular file, read in order without holding the whole of
// it (a file larger than the memory is fine). The error is the reason.
Status read_regular_file_chunks(const std::string& path, const ChunkSink& sink,
                                Readable readable = Readable::RegularFile,
                                std::chrono::milliseconds pipe_wait = kPipeWait);
// The same for an open stream (standard input), to its end.
Status read_stream_chunks(int fd, const ChunkSink& sink);
// A regular file's chunks for work the user can stop: `size` learns the
// file's length once it is open, and a sink answering false ends the read
// there (still a success: the caller knows why it stopped).
using StoppableChunkSink = std::function<bool(std::span<const std::uint8_t>)>;
Status read_regular_file_chunks(const std::string& path, std::uint64_t& size, const StoppableChunkSink& sink);

// The length of the regular file a path names (links followed); nothing for
// anything else.
std::optional<std::uint64_t> regular_file_size(const std::string& path);

// The regular files under a folder, links not followed, as names relative to
// it ("a/b.iso"), sorted; at most max_files. The error is the reason.
Result<std::vector<std::string>> regular_files_under(const std::string& folder, std::size_t max_files);

// Whether the path (links followed) names an existing regular file.
bool is_regular_file(const char* path);
inline bool is_regular_file(const std::string& path) { return is_regular_file(path.c_str()); }

// Which file a path or descriptor is, to tell two names of one file apart
// from two files.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of(const std::string& path);
std::optional<FileIdentity> identity_of(int fd);

// Whether two paths would write the same file: the same existing file (links
// followed), or the same name in the same folder.
bool same_destination(const std::string& a, const std::string& b);

enum class Secrecy { Plain, Secret };

struct FileWrite {
    std::string path;
    std::string_view bytes;
    Secrecy secrecy = Secrecy::Plain;
};

enum class Existing { Replace, Refuse };

// Writes one file as described above. With Existing::Refuse a path that
// exists in any form (a dangling link included) fails with "File exists".
Status write_file(const FileWrite& file, Existing existing = Existing::Replace);

// For overwriting a file where it lies (a secure wipe), touching nothing but
// the file the path names: a symbolic link is refused, not followed (its
// target has a name of its own to be wiped by); a file with other hard links
// is refused (they would keep the emptied file); so is a file its folder
// would not let go of afterwards. Everything happens through the folder
// opened once, and the file is checked to be the one looked at when it is
// opened and again right before its name is removed, so a file swapped in
// meanwhile is never written or deleted.
class Overwrite {
public:
    enum class Refusal {
        Access,         // the name cannot be looked at (reason: the system's text)
        SymbolicLink,   // the name is a symbolic link
        NotRegular,     // a folder, a device, a FIFO...
        HardLinks,      // the file has `links` names
        FolderRefuses,  // its folder does not allow deleting it (reason)
        Open,           // opening it for writing failed (reason)
        Changed,        // it is no longer the file that was looked at
    };
    struct Refused {
        Refusal refusal;
        std::string reason;
        std::uint64_t links = 0;
    };

    // Looks at the path, without following a link at its end, and at its folder.
    static std::variant<Overwrite, Refused> examine(const std::string& path);
    // Its length when it was looked at.
    std::uint64_t size() const { return size_; }
    // Opens the file for writing, neither created nor truncated, through no link.
    std::optional<Refused> open();

    Overwrite(Overwrite&& other) noexcept;
    Overwrite& operator=(Overwrite&&) = delete;
    Overwrite(const Overwrite&) = delete;
    ~Overwrite();

    Status rewind();
    Status write(std::span<const std::uint8_t> bytes);  // all of them, retried as needed
    Status sync();                                      // the data out to the device
    Status truncate();                                  // to length zero
    void close();
    // Deletes the name, as long as it still names the file that was looked at.
    Status remove();

private:
    Overwrite() = default;
    Status still_there() const;

    int folder_ = -1;
    int fd_ = -1;
    std::string name_;
    FileIdentity identity_;
    std::uint64_t size_ = 0;
};

// Writes several files, all or none: every target is checked and every new
// file written before the first one takes its place. Each old file is
// exchanged with its new one, not overwritten, so that when a later step fails
// (a rename, the folder's sync) the old files are put back. Runs writing into
// the same folders take turns (an advisory lock on each folder), so two runs
// replacing one key pair leave one pair or the other, never a mix. On failure
// `failed` is the index of the file the error text is about.
Status write_files(std::span<const FileWrite> files, Existing existing, std::size_t& failed);

// --- Streams of any size ------------------------------------------------------------

// A path opened for reading as the reads above open it (regular files, or
// pipes where asked); `size` learns a regular file's length, 0 otherwise.
Result<int> open_for_reading(const std::string& path, std::uint64_t& size,
                             Readable readable = Readable::RegularFile);

// An open descriptor read as it comes (standard input, a file opened above).
class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd, std::optional<std::uint64_t> size = std::nullopt) : fd_(fd), size_(size) {}
    Result<std::size_t> read(std::span<std::uint8_t> into) override;
    std::optional<std::uint64_t> size() const override { return size_; }

private:
    int fd_;
    std::optional<std::uint64_t> size_;
};

class FdSink final : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    Status write(std::span<const std::uint8_t> bytes) override;

private:
    int fd_;
};

// A file written as a stream, staged beside its target as write_file stages
// one, that takes the target's name only on commit(): until then, and for
// ever when the writer goes without committing (a failed decryption), there
// is no file under the name that could be taken for a whole one. A target
// that is a symbolic link is refused, never written through.
class StagedFile final : public ByteSink {
public:
    static Result<std::unique_ptr<StagedFile>> create(const std::string& path, Secrecy secrecy,
                                                      Existing existing);
    ~StagedFile() override;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    Status write(std::span<const std::uint8_t> bytes) override;
    Status commit();

    // For a program that an interrupt may end mid-file (tess): SIGINT,
    // SIGTERM and SIGHUP then remove the staged files still open before the
    // program ends as the signal would end it, so no partial output stays.
    static void remove_on_signals();

private:
    struct Impl;
    explicit StagedFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessara
