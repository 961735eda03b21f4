// Image files dropped on the TOTP page or named to tess totp --scan: the PNG
// and JPEG decoders and the QR finder must answer with codes or an error
// text, whatever the bytes. Only small images are scanned, to keep runs fast.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "actions/otp_scan.h"
#include "platform/qr_images.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = tessara::decode_image(std::span(data, size));
    if (!image) {
        if (image.error().empty()) std::abort();
        return 0;
    }
    const tessara::GrayImage& pixels = image.value();
    if (pixels.pixels.size() != std::size_t(pixels.width) * std::size_t(pixels.height)) std::abort();
    if (pixels.width > 512 || pixels.height > 512) return 0;
    auto accounts = tessara::scan_otp_image(pixels);
    if (accounts) {
        for (const tessara::OtpAccount& account : accounts.value()) {
            if (account.link.empty() || account.label.empty()) std::abort();
        }
    } else if (accounts.error().empty()) {
        std::abort();
    }
    return 0;
}
