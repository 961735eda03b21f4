/* Keeps a copy of every heap block the program frees, so that a test can look
   there afterwards for secrets that were given back without being wiped. Its
   free and realloc take the place of the C library's: linked into a test, or
   preloaded into a tess run, where FREE_PROBE_DUMP names the file that gets
   the copies when the process ends. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <malloc.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "free_probe.h"

extern void* __libc_malloc(size_t size);
extern void __libc_free(void* block);

/* Larger blocks are Argon2's working memory and the like, which their owners
   clear; copying them would only slow the runs down. */
#define MAX_RECORDED_BLOCK ((size_t)4 << 20)
#define ARENA_SIZE ((size_t)512 << 20)

static unsigned char* arena;
static size_t arena_used;
static int overflowed;
static atomic_int recording;
static atomic_flag lock = ATOMIC_FLAG_INIT;

static void record(const void* block) {
    if (!atomic_load(&recording)) return;
    const size_t size = malloc_usable_size((void*)block);
    if (size > MAX_RECORDED_BLOCK) return;
    while (atomic_flag_test_and_set(&lock)) {
    }
    if (arena_used + size <= ARENA_SIZE) {
        memcpy(arena + arena_used, block, size);
        arena_used += size;
    } else {
        overflowed = 1;
    }
    atomic_flag_clear(&lock);
}

void free(void* block) {
    if (block == NULL) return;
    record(block);
    __libc_free(block);
}

/* Growing copies into a new block and frees the old one through free above,
   so a block left behind by a reallocation is seen like any other. */
void* realloc(void* block, size_t size) {
    if (block == NULL) return __libc_malloc(size);
    if (size == 0) {
        free(block);
        return NULL;
    }
    const size_t old = malloc_usable_size(block);
    if (size <= old) return block;
    void* grown = __libc_malloc(size);
    if (grown == NULL) return NULL;
    memcpy(grown, block, old);
    free(block);
    return grown;
}

void free_probe_start(void) {
    if (arena == NULL) {
        void* space = mmap(NULL, ARENA_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (space == MAP_FAILED) return;
        arena = space;
    }
    arena_used = 0;
    overflowed = 0;
    atomic_store(&recording, 1);
}

void free_probe_stop(void) { atomic_store(&recording, 0); }

int free_probe_found(const void* needle, size_t size) {
    return arena != NULL && size > 0 && memmem(arena, arena_used, needle, size) != NULL;
}

size_t free_probe_recorded(void) { return arena_used; }
int free_probe_overflowed(void) { return overflowed; }

__attribute__((constructor)) static void start_from_environment(void) {
    if (getenv("FREE_PROBE_DUMP") != NULL) free_probe_start();
}

__attribute__((destructor)) static void dump_to_file(void) {
    const char* path = getenv("FREE_PROBE_DUMP");
    if (path == NULL || arena == NULL) return;
    free_probe_stop();
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < arena_used) {
        const ssize_t put = write(fd, arena + done, arena_used - done);
        if (put <= 0) break;
        done += (size_t)put;
    }
    close(fd);
}
