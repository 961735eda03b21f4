#include "actions/sign.h"

#include "base/sizes.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "platform/files.h"

namespace tessara {

namespace {

// A key file is a few kilobytes; the bound keeps a wrong path (a disk image,
// say) from being read whole.
constexpr std::size_t kMaxKeyFileBytes = kMiB;

}  // namespace

Result<SecretString> read_key_file(const std::string& path) {
    auto text = read_regular_file(path, kMaxKeyFileBytes);
    if (!text) return text.failure().prefixed("Read key: '" + path + "': ");
    if (!is_valid_utf8(text.value())) {
        return fail("Read key: '" + path + "': stream did not contain valid UTF-8");
    }
    return text;
}

ActionResult sign_data(SignAlgo algo, std::string_view data, const std::string& key_path, EmptyData empty) {
    return guard_memory([&]() -> ActionResult {
        if (data.empty() && empty == EmptyData::Missing) return missing("Data required");
        if (key_path.empty()) return missing("Key file required");
        auto key = read_key_file(key_path);
        if (!key) return key.failure();
        auto signature = algo == SignAlgo::Ed25519 ? ed25519_sign(as_bytes(data), key.value())
                                                   : rsa_pss_sign(as_bytes(data), key.value());
        if (!signature) return signature.failure();
        return ActionOutput{.text = SecretString(hex_encode(signature.value()))};
    });
}

ActionResult verify_data(SignAlgo algo, std::string_view data, const std::string& key_path,
                         std::string_view signature_hex, EmptyData empty) {
    return guard_memory([&]() -> ActionResult {
        if (data.empty() && empty == EmptyData::Missing) return missing("Data required");
        if (key_path.empty()) return missing("Key file required");
        if (signature_hex.empty()) return missing("Signature required");
        auto key = read_key_file(key_path);
        if (!key) return key.failure();
        auto signature = hex_decode(signature_hex);
        if (!signature) return signature.failure();
        auto holds = algo == SignAlgo::Ed25519
                         ? ed25519_verify(as_bytes(data), signature.value(), key.value())
                         : rsa_pss_verify(as_bytes(data), signature.value(), key.value());
        if (!holds) return holds.failure();
        return ActionOutput{.text = SecretString(holds.value() ? kSignatureValid : kSignatureInvalid),
                            .verdict = holds.value() ? Verdict::Positive : Verdict::Negative};
    });
}

}  // namespace tessara
