// QR codes in images: PNG and JPEG decoded with libpng and libjpeg, codes
// found with ZBar, codes drawn with libqrencode and written as PNG. Nothing
// here keeps or shows what a code holds: the texts may be secrets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secure.h"

namespace tessara {

// 8-bit grey, rows top to bottom without padding. The pixels of a QR code
// that holds a secret are as secret as its text: they are wiped when they go.
// What libpng, libjpeg and ZBar keep in their own working buffers while they
// decode is freed inside those libraries and is not wiped.
struct GrayImage {
    int width = 0;
    int height = 0;
    SecretBytes pixels;
};

// Larger images are refused before their pixels are allocated.
inline constexpr std::size_t kMaxImageFileBytes = 64u << 20;
inline constexpr std::uint64_t kMaxImagePixels = 50'000'000;

// A PNG or JPEG (told by their first bytes) as grey: "Not a PNG or JPEG
// image", "Damaged image: ..." or "Image too large: ...". Colour images are
// read as their luma; CMYK and YCCK JPEGs (print scans) as the grey they print.
Result<GrayImage> decode_image(std::span<const std::uint8_t> bytes);

// Every QR code in the image, each text once, top to bottom then left to
// right. Dark-on-light and light-on-dark codes alike; none found is an empty
// list, not an error.
Result<std::vector<SecretString>> find_qr_codes(const GrayImage& image);

// A QR code's modules, row by row, true for dark; size modules a side.
struct QrMatrix {
    int size = 0;
    // A byte a module, 1 for dark: a secret's code is wiped when it goes.
    SecretBytes dark;
    bool at(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)] != 0; }
};

// The text as a QR code at error correction level M, the smallest version
// that holds it; "Too long for a QR code" past the largest.
Result<QrMatrix> encode_qr(std::string_view text);

// The code as a grey PNG: scale pixels a module and the four-module quiet
// zone around it that readers need.
Result<SecretString> qr_png(const QrMatrix& code, int scale = 8);

}  // namespace tessara
