/* Preloaded into a tess run to make the system's random source fail, as it
   would under a seccomp filter or on a system that cannot deliver entropy.
   tess must then refuse to produce keys, signatures or envelopes. OpenSSL's
   own generator seeds itself through getentropy and, failing that, from the
   random devices, so those are closed off too. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <string.h>
#include <sys/types.h>

ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    (void)buffer;
    (void)length;
    (void)flags;
    errno = EIO;
    return -1;
}

int getentropy(void* buffer, size_t length) {
    (void)buffer;
    (void)length;
    errno = EIO;
    return -1;
}

static int is_random_device(const char* path) {
    return path != NULL && strncmp(path, "/dev/", 5) == 0 && strstr(path, "random") != NULL;
}

typedef int (*open_fn)(const char*, int, ...);

static int open_through(const char* name, const char* path, int flags, va_list args) {
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
    if (is_random_device(path)) {
        errno = EIO;
        return -1;
    }
    open_fn real = (open_fn)dlsym(RTLD_NEXT, name);
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = open_through("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = open_through("open64", path, flags, args);
    va_end(args);
    return fd;
}
