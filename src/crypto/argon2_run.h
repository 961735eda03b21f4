// Argon2 as the envelope and the password hashes run it: the library built
// from its source with the widest block function the processor has, and its
// memory in 2 MiB-aligned mappings the kernel may back with huge pages, so
// that 64 MiB is faulted in 32 times rather than 16,384.
#pragma once

#include <argon2.h>

namespace tessara {

// argon2_ctx with that memory; the library wipes it before it is released.
int run_argon2_context(argon2_context& context, argon2_type type);

}  // namespace tessara
