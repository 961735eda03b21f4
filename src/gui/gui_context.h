// What the shell hands to pages besides App: the repaint request, the native
// file dialogs, the way workers are started and the clock of the TOTP page
// (tests replace the last three).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "base/secure.h"
#include "gui/jobs.h"
#include "platform/dialogs.h"

namespace tessara {

struct GuiContext {
    std::shared_ptr<RepaintRequester> repaint;
    FileDialogs* dialogs = nullptr;
    // Starts a detached thread running the task; throws std::system_error when
    // the system refuses. Empty: std::thread.
    std::function<void(std::function<void()>)> start_thread;
    // Puts Copy's text on the window system's clipboard, saying whether it is
    // a secret (which clipboard managers are asked not to keep). Empty: the
    // toolkit's clipboard, which cannot say so.
    std::function<void(std::string_view text, bool secret)> put_on_clipboard;
    // Seconds since 1970, for one-time codes. Empty: the system clock.
    std::function<Result<std::int64_t>()> clock = {};
    // The clipboard's image as PNG bytes, for the TOTP page's scan. Empty:
    // no clipboard that can say (no X display).
    std::function<Result<SecretString>()> read_clipboard_png = {};
};

}  // namespace tessara
