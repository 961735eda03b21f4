/* Preloaded into a tess run to make the system's random source fail, as it
   would under a seccomp filter or on a system that cannot deliver entropy.
   tess must then refuse to produce keys or envelopes. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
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
