// Argon2 as the envelope and the password hashes run it: the library built
// from its source with the widest block function the processor has, and its
// memory in 2 MiB-aligned mappings the kernel may back with huge pages, so
// that 64 MiB is faulted in 32 times rather than 16,384.
#pragma once

#include <argon2.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace tessara {

// Lanes are independent within a pass, so running them on more threads than
// one gives the same output sooner; more threads than cores do not help.
std::uint32_t argon2_threads(std::uint32_t lanes);

// argon2_ctx with that memory; the library wipes it before it is released.
int run_argon2_context(argon2_context& context, argon2_type type);

// What a run computes besides its inputs.
struct Argon2Params {
    argon2_type type = Argon2_id;
    std::uint32_t version = ARGON2_VERSION_13;
    std::uint32_t memory_kib = 0;
    std::uint32_t passes = 0;
    std::uint32_t lanes = 0;
};

// The output for the password and salt, through run_argon2_context on
// argon2_threads(lanes) threads: ARGON2_OK or the library's code. The password
// is only read; it stays in the caller's storage, which wipes itself.
int run_argon2(const Argon2Params& params, std::string_view password, std::span<const std::uint8_t> salt,
               std::span<std::uint8_t> output);

}  // namespace tessara
