/*
 * Grabs the root window of the default screen on a connection of its own and turns it into a
 * GrayImage of one byte per pixel. The size from the window attributes is checked against
 * kMaxImagePixels before any pixels are fetched; then the whole window is read as one ZPixmap
 * image. Each channel's shift and width come from that image's masks, so the code does not assume
 * one pixel layout, and every pixel is weighted into a luma value. The unique_ptr deleters close
 * the display and wipe and free the image on every return.
 */
#include "platform/x11_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

#include "base/secure.h"

namespace tessara {
namespace {

// Only a connection that opened is closed: unique_ptr never calls its deleter on null, so the
// early "No X display" return skips this.
struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
// The screen may show a secret QR code: its pixels are wiped before they go.
struct ImageDestroyer {
    void operator()(XImage* i) const {
        // bytes_per_line times height covers the row padding as well, so the whole buffer is wiped
        // and not only width times depth bytes.
        if (i->data != nullptr) secure_wipe(i->data, std::size_t(i->bytes_per_line) * std::size_t(i->height));
        XDestroyImage(i);
    }
};

// The position of a mask's lowest bit and its width, to read any TrueColor
// layout (24 and 32 bits, 16-bit 565 too).
void mask_shape(unsigned long mask, int& shift, int& bits) {
    // An empty mask leaves shift and bits at 0; grab_screen refuses any channel that comes back
    // with 0 bits.
    shift = 0;
    bits = 0;
    if (mask == 0) return;
    // For a 565 red mask 0xF800, this loop gives shift 11 and the next loop gives bits 5.
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    while ((mask & 1) != 0) {
        mask >>= 1;
        ++bits;
    }
}

std::uint8_t channel(unsigned long pixel, int shift, int bits) {
    if (bits == 0) return 0;
    // This scales the channel to 0..255. With 5 bits, 31 gives 31*255/31 = 255 and 16 gives
    // 4080/31 = 131. The bits == 0 test above keeps the divisor from being zero.
    const unsigned long value = (pixel >> shift) & ((1ul << bits) - 1);
    return std::uint8_t(value * 255 / ((1ul << bits) - 1));
}

}  // namespace

Result<GrayImage> grab_screen(const char* display_name) {
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(display_name));
    if (!display) return fail("No X display to grab");
    const Window root = DefaultRootWindow(display.get());
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display.get(), root, &attributes)) return fail("Could not grab the screen");
    const int width = attributes.width;
    const int height = attributes.height;
    // The product is taken in 64 bits, so a huge reported size cannot wrap before it is compared
    // or before width*height bytes are allocated.
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > kMaxImagePixels) {
        return fail("Could not grab the screen: it is too large");
    }
    std::unique_ptr<XImage, ImageDestroyer> image(
        XGetImage(display.get(), root, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap));
    if (!image) return fail("Could not grab the screen");
    int red_shift, red_bits, green_shift, green_bits, blue_shift, blue_bits;
    mask_shape(image->red_mask, red_shift, red_bits);
    mask_shape(image->green_mask, green_shift, green_bits);
    mask_shape(image->blue_mask, blue_shift, blue_bits);
    // If any mask is empty, mask_shape yields no bits for that channel, and the format cannot be
    // read as TrueColor.
    if (red_bits == 0 || green_bits == 0 || blue_bits == 0) {
        return fail("Could not grab the screen: its colour format is not supported");
    }
    GrayImage out{width, height, SecretBytes(std::size_t(width) * std::size_t(height))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image.get(), x, y);
            // Rec. 601 luma, in integers.
            const unsigned luma = (299u * channel(pixel, red_shift, red_bits) +
                                   587u * channel(pixel, green_shift, green_bits) +
                                   114u * channel(pixel, blue_shift, blue_bits)) /
                                  1000u;
            // Rows are stored one after another. The weights add up to 1000, so white gives
            // 255*1000/1000 = 255, which still fits in a byte.
            out.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint8_t(luma);
        }
    }
    return out;
}

}  // namespace tessara
