#include "actions/passwords.h"

#include "actions/keygen.h"

namespace tessara {

std::uint64_t parse_bcrypt_cost(std::string_view text) {
    const auto cost = parse_count(text);
    return cost && *cost <= 0xFFFFFFFFu ? *cost : kDefaultBcryptCost;
}

Result<HashJob> hash_job(std::string_view password, std::uint64_t cost, bool use_argon2id) {
    if (password.empty()) return missing("Password required");
    return HashJob{.cost = cost, .password = SecretString(password), .use_argon2id = use_argon2id};
}

Result<VerifyJob> verify_job(std::string_view password, std::string_view stored_hash, bool use_argon2id) {
    if (password.empty()) return missing("Password required");
    if (stored_hash.empty()) return missing("Hash required");
    return VerifyJob{.password = SecretString(password),
                     .stored_hash = std::string(stored_hash),
                     .use_argon2id = use_argon2id};
}

ActionResult run_hash_job(const HashJob& job) {
    return guard_memory([&]() -> ActionResult {
        auto hashed = job.use_argon2id ? argon2id_hash(job.password) : bcrypt_hash(job.password, job.cost);
        if (!hashed) return hashed.failure();
        return ActionOutput{.text = SecretString(hashed.value())};
    });
}

ActionResult run_verify_job(const VerifyJob& job) {
    return guard_memory([&]() -> ActionResult {
        auto matches = job.use_argon2id ? argon2_check(job.password, job.stored_hash)
                                        : bcrypt_check(job.password, job.stored_hash);
        if (!matches) return matches.failure();
        return ActionOutput{.text = SecretString(matches.value() ? kPasswordMatch : kPasswordNoMatch),
                            .verdict = matches.value() ? Verdict::Positive : Verdict::Negative};
    });
}

}  // namespace tessara
