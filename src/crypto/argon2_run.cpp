#include "crypto/argon2_run.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <thread>

namespace tessara {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t rounded_up(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

int allocate_blocks(std::uint8_t** memory, std::size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return ARGON2_MEMORY_ALLOCATION_ERROR;
    const std::size_t size = rounded_up(bytes);
    // One huge page more than needed, so an aligned run of the size fits;
    // what lies outside it is given back at once.
    const std::size_t span = size + kHugePage;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (begin + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > begin) ::munmap(mapped, aligned - begin);
    if (begin + span > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), begin + span - aligned - size);
    void* blocks = reinterpret_cast<void*>(aligned);
    // Where transparent huge pages are off this fails, and small pages serve.
    ::madvise(blocks, size, MADV_HUGEPAGE);
    // Derived from the password: kept out of core dumps.
    ::madvise(blocks, size, MADV_DONTDUMP);
    *memory = static_cast<std::uint8_t*>(blocks);
    return ARGON2_OK;
}

void release_blocks(std::uint8_t* memory, std::size_t bytes) {
    if (memory != nullptr) ::munmap(memory, rounded_up(bytes));
}

}  // namespace

std::uint32_t argon2_threads(std::uint32_t lanes) {
    const std::uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<std::uint32_t>(1, std::min(lanes, cores));
}

int run_argon2_context(argon2_context& context, argon2_type type) {
    context.allocate_cbk = allocate_blocks;
    context.free_cbk = release_blocks;
    return argon2_ctx(&context, type);
}

int run_argon2(const Argon2Params& params, std::string_view password, std::span<const std::uint8_t> salt,
               std::span<std::uint8_t> output) {
    if (password.size() > ARGON2_MAX_PWD_LENGTH) return ARGON2_PWD_TOO_LONG;
    argon2_context ctx{};
    ctx.out = output.data();
    ctx.outlen = std::uint32_t(output.size());
    // Without ARGON2_FLAG_CLEAR_PASSWORD the library only reads the password.
    ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
    ctx.pwdlen = std::uint32_t(password.size());
    ctx.salt = const_cast<std::uint8_t*>(salt.data());
    ctx.saltlen = std::uint32_t(salt.size());
    ctx.t_cost = params.passes;
    ctx.m_cost = params.memory_kib;
    ctx.lanes = params.lanes;
    ctx.threads = argon2_threads(params.lanes);
    ctx.version = params.version;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    return run_argon2_context(ctx, params.type);
}

}  // namespace tessara
