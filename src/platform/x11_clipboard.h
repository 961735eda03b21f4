// The CLIPBOARD selection of an X11 display, owned and read on a connection
// and a thread of its own. The window system library's clipboard offers plain
// text only and waits for ever for an owner's answer; this one
// - tells clipboard managers (Klipper, GPaste, CopyQ...) that a copied text is
//   a secret, with the target x-kde-passwordManagerHint = "secret", so that
//   their histories keep no copy of it;
// - answers TARGETS, UTF8_STRING, STRING (Latin-1), MULTIPLE and SAVE_TARGETS,
//   and serves large texts in pieces (INCR);
// - gives up reading after a deadline, so an owner that never answers cannot
//   stall the window;
// - hands a plain text it still owns to the clipboard manager when it closes,
//   never a secret.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "base/secure.h"

namespace tessara {

inline constexpr std::chrono::milliseconds kClipboardReadWait{1000};

class X11Clipboard {
public:
    // Null when no X display can be reached (DISPLAY unset, no server).
    static std::unique_ptr<X11Clipboard> connect(const char* display = nullptr);
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Owns the clipboard with this text; an empty text gives the clipboard up
    // (if it is still ours).
    void offer(std::string_view text, bool secret);
    // The clipboard's text, from whoever owns it. Fails when it holds no
    // text, or when its owner has not answered by the deadline.
    Result<SecretString> read(std::chrono::milliseconds deadline = kClipboardReadWait);
    // The clipboard's image as PNG bytes (the image/png target), for finding
    // QR codes in it. Fails when it holds none.
    Result<SecretString> read_png(std::chrono::milliseconds deadline = kClipboardReadWait);

    struct State;

private:
    explicit X11Clipboard(std::unique_ptr<State> state);
    Result<SecretString> read_target(std::chrono::milliseconds deadline, bool png);
    std::unique_ptr<State> state_;
};

}  // namespace tessara
