/* The block function Argon2's core calls, handed to the variant built for
 * the widest instruction set the processor has. */
#include "fill_segment.h"

#include <string.h>

#include "argon2.h"
#include "core.h"

typedef void (*fill_segment_fn)(const argon2_instance_t*, argon2_position_t);

#ifdef TESSARA_ARGON2_X86
void tessara_argon2_fill_segment_avx512f(const argon2_instance_t*, argon2_position_t);
void tessara_argon2_fill_segment_avx2(const argon2_instance_t*, argon2_position_t);
void tessara_argon2_fill_segment_ssse3(const argon2_instance_t*, argon2_position_t);
void tessara_argon2_fill_segment_sse2(const argon2_instance_t*, argon2_position_t);
#else
void tessara_argon2_fill_segment_ref(const argon2_instance_t*, argon2_position_t);
#endif

struct variant {
    const char* name;
    fill_segment_fn fill;
    int (*supported)(void);
};

#ifdef TESSARA_ARGON2_X86
/* The compiler's checks look at the operating system's support for the
 * registers as well as at the processor. */
static int has_avx512f(void) { return __builtin_cpu_supports("avx512f"); }
static int has_avx2(void) { return __builtin_cpu_supports("avx2"); }
static int has_ssse3(void) { return __builtin_cpu_supports("ssse3"); }
static int always(void) { return 1; }
static const struct variant variants[] = {
    {"avx512f", tessara_argon2_fill_segment_avx512f, has_avx512f},
    {"avx2", tessara_argon2_fill_segment_avx2, has_avx2},
    {"ssse3", tessara_argon2_fill_segment_ssse3, has_ssse3},
    {"sse2", tessara_argon2_fill_segment_sse2, always},
};
#else
static int always(void) { return 1; }
static const struct variant variants[] = {{"ref", tessara_argon2_fill_segment_ref, always}};
#endif

enum { variant_count = sizeof variants / sizeof variants[0] };

/* Chosen on first use; lanes run on threads, so the choice is made under
 * the compiler's one-time initialisation. */
static const struct variant* chosen;

static const struct variant* widest(void) {
    __builtin_cpu_init();
    for (int i = 0; i < variant_count; ++i) {
        if (variants[i].supported()) return &variants[i];
    }
    return &variants[variant_count - 1];
}

static const struct variant* current(void) {
    const struct variant* v = __atomic_load_n(&chosen, __ATOMIC_ACQUIRE);
    if (!v) {
        v = widest();
        const struct variant* expected = NULL;
        if (!__atomic_compare_exchange_n(&chosen, &expected, v, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            v = expected;
    }
    return v;
}

void fill_segment(const argon2_instance_t* instance, argon2_position_t position) {
    current()->fill(instance, position);
}

const char* tessara_argon2_variant(void) { return current()->name; }

int tessara_argon2_use_variant(const char* name) {
    __builtin_cpu_init();
    for (int i = 0; i < variant_count; ++i) {
        if (strcmp(variants[i].name, name) == 0 && variants[i].supported()) {
            __atomic_store_n(&chosen, &variants[i], __ATOMIC_RELEASE);
            return 1;
        }
    }
    return 0;
}
