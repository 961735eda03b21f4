/* Preloaded into a tess run to see what it does to one file: every open,
   seek, write, sync, truncate, close and unlink of a path under
   TRACE_PREFIX is written as a line to TRACE_OUT. With TRACE_DENY_WRITE set,
   opening such a path for writing fails with EACCES, as for a read-only
   file when the tests run as root (who may write anything). With
   TRACE_FAIL_WRITE=N, the Nth write to such a path and every later one fail
   with EIO, as on a failing disk. With TRACE_BEFORE_OPEN=swap:PATH,
   link:PATH or symlink:PATH, the first open of a traced path for writing is
   preceded by renaming PATH over it, by giving it the other name PATH, or by
   putting a symbolic link to PATH in its place: another program changing
   the file between a check and the open. Calls relative to a folder
   (openat, unlinkat) are traced by the whole path. With TRACE_FAIL_RENAME=N
   the Nth rename touching a traced path fails with EIO (once), and with
   TRACE_FAIL_FOLDER_SYNC set every sync of a folder fails with EIO. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FDS 1024
static char traced[MAX_FDS];

static int under_prefix(const char* path) {
    const char* prefix = getenv("TRACE_PREFIX");
    return prefix != NULL && path != NULL && strncmp(path, prefix, strlen(prefix)) == 0;
}

static void trace(const char* format, ...) {
    const char* out = getenv("TRACE_OUT");
    if (out == NULL) return;
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    int fd = (int)syscall(__NR_open, out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    syscall(__NR_write, fd, line, (size_t)n);
    syscall(__NR_close, fd);
}

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);

/* The whole path of a name relative to a folder descriptor. */
static const char* full_path(int dirfd, const char* name, char* out, size_t size) {
    if (name == NULL || name[0] == '/' || dirfd == AT_FDCWD) return name;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, out, size - 1);
    if (n < 0) return name;
    out[n] = 0;
    snprintf(out + n, size - (size_t)n, "/%s", name);
    return out;
}

static void before_open(const char* path) {
    static int done;
    const char* action = getenv("TRACE_BEFORE_OPEN");
    if (done || action == NULL) return;
    done = 1;
    const char* other = strchr(action, ':');
    if (other == NULL) return;
    ++other;
    int rc = -1;
    if (strncmp(action, "swap:", 5) == 0) rc = rename(other, path);
    if (strncmp(action, "link:", 5) == 0) rc = link(path, other);
    if (strncmp(action, "symlink:", 8) == 0) {
        int (*real_unlink)(const char*) = dlsym(RTLD_NEXT, "unlink");
        rc = real_unlink(path) == 0 ? symlink(other, path) : -1;
    }
    trace("before open: %s %s\n", action, rc == 0 ? "done" : "failed");
}

static int open_traced(int dirfd, const char* name, const char* path, int flags, va_list args) {
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
    char whole[4096];
    const char* shown = full_path(dirfd, path, whole, sizeof whole);
    const int watched = under_prefix(shown);
    const int writing = (flags & O_ACCMODE) != O_RDONLY;
    if (watched && getenv("TRACE_DENY_WRITE") != NULL && writing) {
        trace("open %s denied\n", shown);
        errno = EACCES;
        return -1;
    }
    if (watched && writing) before_open(shown);
    int fd;
    if (name[4] != 'a') {
        fd = ((open_fn)dlsym(RTLD_NEXT, name))(path, flags, mode);
    } else {
        fd = ((openat_fn)dlsym(RTLD_NEXT, name))(dirfd, path, flags, mode);
    }
    if (watched) {
        trace("open %s %s\n", shown, writing ? "write" : "read");
        if (fd >= 0 && fd < MAX_FDS) traced[fd] = 1;
    }
    return fd;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = open_traced(AT_FDCWD, "open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = open_traced(AT_FDCWD, "open64", path, flags, args);
    va_end(args);
    return fd;
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = open_traced(dirfd, "openat", path, flags, args);
    va_end(args);
    return fd;
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = open_traced(dirfd, "openat64", path, flags, args);
    va_end(args);
    return fd;
}

static int is_traced(int fd) { return fd >= 0 && fd < MAX_FDS && traced[fd]; }

static long writes_seen;

ssize_t write(int fd, const void* buffer, size_t size) {
    ssize_t (*real)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
    if (is_traced(fd)) {
        const char* fail_at = getenv("TRACE_FAIL_WRITE");
        if (fail_at != NULL && ++writes_seen >= atol(fail_at)) {
            trace("write %zu failed\n", size);
            errno = EIO;
            return -1;
        }
        const unsigned char* bytes = buffer;
        size_t zeros = 0, ones = 0;
        for (size_t i = 0; i < size; ++i) {
            zeros += bytes[i] == 0x00;
            ones += bytes[i] == 0xFF;
        }
        trace("write %zu %s\n", size, zeros == size ? "zeros" : ones == size ? "ones" : "mixed");
    }
    return real(fd, buffer, size);
}

off_t lseek(int fd, off_t offset, int whence) {
    off_t (*real)(int, off_t, int) = dlsym(RTLD_NEXT, "lseek");
    if (is_traced(fd)) trace("seek %lld %d\n", (long long)offset, whence);
    return real(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    off64_t (*real)(int, off64_t, int) = dlsym(RTLD_NEXT, "lseek64");
    if (is_traced(fd)) trace("seek %lld %d\n", (long long)offset, whence);
    return real(fd, offset, whence);
}

static int is_folder(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

int fsync(int fd) {
    int (*real)(int) = dlsym(RTLD_NEXT, "fsync");
    if (is_traced(fd)) trace("sync\n");
    if (getenv("TRACE_FAIL_FOLDER_SYNC") != NULL && is_folder(fd)) {
        trace("folder sync failed\n");
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int fdatasync(int fd) {
    int (*real)(int) = dlsym(RTLD_NEXT, "fdatasync");
    if (is_traced(fd)) trace("sync\n");
    return real(fd);
}

int ftruncate(int fd, off_t length) {
    int (*real)(int, off_t) = dlsym(RTLD_NEXT, "ftruncate");
    if (is_traced(fd)) trace("truncate %lld\n", (long long)length);
    return real(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    int (*real)(int, off64_t) = dlsym(RTLD_NEXT, "ftruncate64");
    if (is_traced(fd)) trace("truncate %lld\n", (long long)length);
    return real(fd, length);
}

int close(int fd) {
    int (*real)(int) = dlsym(RTLD_NEXT, "close");
    if (is_traced(fd)) {
        trace("close\n");
        traced[fd] = 0;
    }
    return real(fd);
}

int unlink(const char* path) {
    int (*real)(const char*) = dlsym(RTLD_NEXT, "unlink");
    if (under_prefix(path)) trace("unlink %s\n", path);
    return real(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    int (*real)(int, const char*, int) = dlsym(RTLD_NEXT, "unlinkat");
    char whole[4096];
    const char* shown = full_path(dirfd, path, whole, sizeof whole);
    if (under_prefix(shown)) trace("unlink %s\n", shown);
    return real(dirfd, path, flags);
}

static long renames_seen;

/* Whether this rename is the one to fail. */
static int rename_fails(const char* from, const char* to) {
    const char* fail_at = getenv("TRACE_FAIL_RENAME");
    if (!under_prefix(from) && !under_prefix(to)) return 0;
    ++renames_seen;
    trace("rename %ld\n", renames_seen);
    if (fail_at == NULL || renames_seen != atol(fail_at)) return 0;
    trace("rename %ld failed\n", renames_seen);
    errno = EIO;
    return 1;
}

int rename(const char* from, const char* to) {
    int (*real)(const char*, const char*) = dlsym(RTLD_NEXT, "rename");
    if (rename_fails(from, to)) return -1;
    return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    int (*real)(int, const char*, int, const char*) = dlsym(RTLD_NEXT, "renameat");
    char whole_from[4096], whole_to[4096];
    if (rename_fails(full_path(from_dir, from, whole_from, sizeof whole_from),
                     full_path(to_dir, to, whole_to, sizeof whole_to)))
        return -1;
    return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    int (*real)(int, const char*, int, const char*, unsigned) = dlsym(RTLD_NEXT, "renameat2");
    char whole_from[4096], whole_to[4096];
    if (rename_fails(full_path(from_dir, from, whole_from, sizeof whole_from),
                     full_path(to_dir, to, whole_to, sizeof whole_to)))
        return -1;
    return real(from_dir, from, to_dir, to, flags);
}
