// The one way a user's file is read or written, by the window and by tess.
//
// Reads take regular files only, opened without blocking: a FIFO, a terminal
// or a device named by mistake (or on purpose) would otherwise freeze the
// window or never end. Every read has a size bound, and a first line is read
// without reading the rest of the file.
//
// Writes never damage what was there: the bytes go to a new file beside the
// target, are synced, and only then renamed over it, so a full disk or an I/O
// error leaves the old file whole. Secrets get mode 0600 whatever the old file
// had. A path that is a symbolic link has its target replaced, the link stays.
//
// Error texts are the reason alone ("No such file or directory", "not a
// regular file"); callers name the path and the operation.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto/result.h"
#include "crypto/secure.h"

namespace tessara {

inline constexpr std::size_t kMiB = std::size_t(1) << 20;

// The whole regular file; larger than max_bytes is refused.
Result<SecretString> read_regular_file(const std::string& path, std::size_t max_bytes);

// The first line of a regular file without its LF or CR LF; an empty file
// gives an empty line. A first line longer than max_bytes is refused.
Result<SecretString> read_first_line(const std::string& path, std::size_t max_bytes);

// An open stream (standard input) to its end; longer than max_bytes is refused.
Result<SecretString> read_stream(int fd, std::size_t max_bytes);
// The first line of an open stream, as read_first_line reads a file's. What
// follows the line may be consumed with it.
Result<SecretString> read_first_line(int fd, std::size_t max_bytes);

// Every chunk of a regular file, read in order without holding the whole of
// it (a file larger than the memory is fine). The error is the reason.
using ChunkSink = std::function<void(std::span<const std::uint8_t>)>;
Status read_regular_file_chunks(const std::string& path, const ChunkSink& sink);
// The same for an open stream (standard input), to its end.
Status read_stream_chunks(int fd, const ChunkSink& sink);
// A regular file's chunks for work the user can stop: `size` learns the
// file's length once it is open, and a sink answering false ends the read
// there (still a success: the caller knows why it stopped).
using StoppableChunkSink = std::function<bool(std::span<const std::uint8_t>)>;
Status read_regular_file_chunks(const std::string& path, std::uint64_t& size, const StoppableChunkSink& sink);

// Whether the path (links followed) names an existing regular file.
bool is_regular_file(const std::string& path);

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

// For overwriting a file where it lies (a secure wipe): the existing file
// opened for writing, neither created nor truncated, refused unless it is
// still the regular file it was. Each call gives the system's reason on failure.
class Overwrite {
public:
    static Result<Overwrite> open(const std::string& path);
    Overwrite(Overwrite&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Overwrite& operator=(Overwrite&&) = delete;
    Overwrite(const Overwrite&) = delete;
    ~Overwrite() { close(); }

    Status rewind();
    Status write(std::span<const std::uint8_t> bytes);  // all of them, retried as needed
    Status sync();                                      // the data out to the device
    Status truncate();                                  // to length zero
    void close();

private:
    explicit Overwrite(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Deletes the file (or the link) by path.
Status remove_file(const std::string& path);

// Writes several files, all or none: every target is checked and every new
// file written before the first one takes its place. On failure `failed` is
// the index of the file the error text is about.
Status write_files(std::span<const FileWrite> files, Existing existing, std::size_t& failed);

}  // namespace tessara
