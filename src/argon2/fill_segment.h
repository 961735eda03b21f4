/* Which implementation of Argon2's block function runs: the widest the
 * processor supports, unless a test asks for another. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* "avx512f", "avx2", "ssse3", "sse2" or "ref". */
const char* tessara_argon2_variant(void);

/* Makes the named variant the one that runs; 0 when this build or this
 * processor does not have it. For tests, before any hashing starts. */
int tessara_argon2_use_variant(const char* name);

#ifdef __cplusplus
}
#endif
