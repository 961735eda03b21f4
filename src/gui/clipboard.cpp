#include "gui/clipboard.h"

#include <imgui.h>

#include <cstring>

#include "actions/hmac.h"
#include "base/random.h"
#include "base/secure.h"
#include "gui/jobs.h"

namespace tessara {

namespace {

// An unkeyed digest of a short password or a plaintext could be tried
// against guesses by anyone reading the process's memory; a digest under a
// fresh random key cannot.
bool digest_of(std::string_view text, const std::array<std::uint8_t, 32>& key,
               std::array<std::uint8_t, 32>& out) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto tag = hmac_bytes("SHA256", key, bytes);
    if (!tag || tag.value().size() != out.size()) return false;
    std::memcpy(out.data(), tag.value().data(), out.size());
    return true;
}

}  // namespace

void ClipboardGuard::copied(std::string_view text, bool secret, double now) {
    forget();
    if (!secret) return;
    if (!random_bytes(key_.data(), key_.size()).ok() || !digest_of(text, key_, digest_)) {
        // Without a digest the secret could not be told from later copies:
        // clear at the due time whatever the clipboard holds then.
        digest_.fill(0);
        key_.fill(0);
    }
    watching_ = true;
    due_ = now + kClipboardSecretSeconds;
}

void ClipboardGuard::tick(double now, RepaintRequester* repaint) {
    if (!watching_) return;
    if (now >= due_) return release();
    if (repaint) repaint->request_repaint_after(due_ - now);
}

void ClipboardGuard::release() {
    if (!watching_) return;
    if (still_ours()) {
        // What the window system's library kept of the text when it was
        // copied goes when the clipboard is set again: wipe it first.
        if (const char* held = ImGui::GetClipboardText())
            secure_wipe(const_cast<char*>(held), std::strlen(held));
        ImGui::SetClipboardText("");
    }
    forget();
}

bool ClipboardGuard::still_ours() const {
    const std::array<std::uint8_t, 32> no_key{};
    if (key_ == no_key) return true;
    const char* held = ImGui::GetClipboardText();
    if (held == nullptr) return false;
    std::array<std::uint8_t, 32> now{};
    return digest_of(held, key_, now) && ct_equal(now, digest_);
}

void ClipboardGuard::forget() {
    watching_ = false;
    secure_wipe(key_.data(), key_.size());
    secure_wipe(digest_.data(), digest_.size());
}

}  // namespace tessara
