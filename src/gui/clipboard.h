// A secret put on the clipboard by Copy is taken off again 30 seconds later,
// and when the window closes, if the clipboard still holds it; text copied
// since, by this window or another program, is left alone. To recognise the
// secret only a digest of it is kept, keyed afresh for every copy.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tessara {

class RepaintRequester;

inline constexpr double kClipboardSecretSeconds = 30;
inline constexpr char kCopySecretTooltip[] =
    "A secret: it is cleared from the clipboard after 30 seconds, and when the window closes";

class ClipboardGuard {
public:
    // After Copy put this text on the clipboard at this moment (the
    // toolkit's clock): a secret is watched, anything else ends the watch.
    void copied(std::string_view text, bool secret, double now);
    // Once a frame: clears the clipboard when the time is up, or asks for a
    // frame at that time.
    void tick(double now, RepaintRequester* repaint);
    // The window closes: clears the clipboard now.
    void release();

private:
    bool still_ours() const;
    void forget();

    bool watching_ = false;
    double due_ = 0;
    std::array<std::uint8_t, 32> key_{};
    std::array<std::uint8_t, 32> digest_{};
};

}  // namespace tessara
