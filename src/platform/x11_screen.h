// The whole X11 screen as a grey image, for finding the QR codes on it. The
// pixels stay in the process.
#pragma once

#include "base/result.h"
#include "platform/qr_images.h"

namespace tessara {

// The root window of the default screen: "No X display to grab" without a
// display, "Could not grab the screen" when the server refuses.
Result<GrayImage> grab_screen(const char* display = nullptr);

}  // namespace tessara
