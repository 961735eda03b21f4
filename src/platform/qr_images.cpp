#include "platform/qr_images.h"

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>
#include <qrencode.h>
#include <zbar.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>

namespace tessara {
namespace {

// zbar.h puts its C interface into a namespace when read as C++.
using namespace zbar;

Error too_large(int width, int height) {
    return fail(ErrorKind::TooLarge,
                "Image too large: " + std::to_string(width) + "×" + std::to_string(height) + " pixels");
}

bool size_fits(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= 65535 && height <= 65535 && width * height <= kMaxImagePixels;
}

Result<GrayImage> decode_png(std::span<const std::uint8_t> bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return fail(std::string("Damaged image: ") + image.message);
    }
    if (!size_fits(image.width, image.height)) {
        png_image_free(&image);
        return too_large(int(std::min<png_uint_32>(image.width, INT32_MAX)),
                         int(std::min<png_uint_32>(image.height, INT32_MAX)));
    }
    // Transparent pixels are composed onto white, as a viewer shows them.
    image.format = PNG_FORMAT_GRAY;
    png_color white{255, 255, 255};
    GrayImage out{int(image.width), int(image.height), {}};
    out.pixels.resize(std::size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, &white, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return fail(std::string("Damaged image: ") + image.message);
    }
    png_image_free(&image);
    return out;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

// No object with a destructor is made between setjmp and a longjmp back to
// it: the pixels belong to the caller, and growing them may throw only
// where no jump can follow.
enum class JpegOutcome { Done, Failed, TooLarge, OutOfMemory };

// Each pixel's ink as the grey it prints: red, green and blue as the ink
// leaves them, then their Rec. 601 luma, as the screen's pixels are read.
void cmyk_to_grey(const SecretBytes& cmyk, std::uint8_t* grey, int width, bool inverted) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = cmyk.data() + std::size_t(x) * 4;
        // Light left by each ink, 0-255.
        unsigned light[4];
        for (int i = 0; i < 4; ++i) light[i] = inverted ? p[i] : 255u - p[i];
        const unsigned r = light[0] * light[3] / 255u;
        const unsigned g = light[1] * light[3] / 255u;
        const unsigned b = light[2] * light[3] / 255u;
        grey[x] = std::uint8_t((299u * r + 587u * g + 114u * b) / 1000u);
    }
}

// What libjpeg may take for its own work on one image. A progressive image
// keeps every coefficient until its last scan, 128 bytes per 8×8 block of
// each component: a few hundred bytes of file may claim 300 MB. 256 MiB takes
// a 50-megapixel photo in the usual 4:2:0 sampling; beyond it the image is
// refused as too large before the memory is taken.
constexpr long kJpegWorkBytes = 256L << 20;

JpegOutcome decode_jpeg_into(std::span<const std::uint8_t> bytes, GrayImage& out, SecretBytes& row_buffer,
                             JpegError& error) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    error.manager.emit_message = jpeg_quiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return JpegOutcome::Failed;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kJpegWorkBytes;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    out.width = int(std::min<JDIMENSION>(info.image_width, INT32_MAX));
    out.height = int(std::min<JDIMENSION>(info.image_height, INT32_MAX));
    if (!size_fits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return JpegOutcome::TooLarge;
    }
    // libjpeg converts to grey from grey and YCbCr only; ink is read as
    // CMYK and made grey below.
    const bool ink = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = ink ? JCS_CMYK : JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    out.width = int(info.output_width);
    out.height = int(info.output_height);
    try {
        out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
        if (ink) row_buffer.resize(std::size_t(out.width) * 4);
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&info);
        return JpegOutcome::OutOfMemory;
    }
    // Photoshop and most tools after it (an Adobe marker) store CMYK
    // inverted, 255 for no ink.
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        std::uint8_t* grey = out.pixels.data() + std::size_t(info.output_scanline) * std::size_t(out.width);
        JSAMPROW row = ink ? row_buffer.data() : grey;
        jpeg_read_scanlines(&info, &row, 1);
        if (ink) cmyk_to_grey(row_buffer, grey, out.width, inverted);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return JpegOutcome::Done;
}

Result<GrayImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
    JpegError error{};
    GrayImage out;
    SecretBytes row_buffer;
    switch (decode_jpeg_into(bytes, out, row_buffer, error)) {
        case JpegOutcome::Done: return out;
        case JpegOutcome::TooLarge: return too_large(out.width, out.height);
        case JpegOutcome::OutOfMemory: return fail(ErrorKind::OutOfMemory, "Out of memory");
        case JpegOutcome::Failed: break;
    }
    // libjpeg says so when its work would pass the bound above.
    if (error.manager.msg_code == JERR_NO_BACKING_STORE || error.manager.msg_code == JERR_OUT_OF_MEMORY)
        return too_large(out.width, out.height);
    return fail(std::string("Damaged image: ") + error.message);
}

struct ScannerDeleter {
    void operator()(zbar_image_scanner_t* s) const { zbar_image_scanner_destroy(s); }
};
struct ImageDeleter {
    void operator()(zbar_image_t* i) const { zbar_image_destroy(i); }
};

// The texts are copied out into secret storage, and ZBar's own copy of each
// (the symbol's data, which it allocated and frees with the image) is wiped
// in place before the image goes. What ZBar's QR decoder keeps while it works
// (the thresholded image, the decoded bytes before they become a symbol) is
// freed inside the library, out of our reach, and is not wiped.
void scan_image(zbar_image_scanner_t* scanner, const GrayImage& image, const SecretBytes& pixels,
                std::vector<std::tuple<int, int, SecretString>>& found) {
    std::unique_ptr<zbar_image_t, ImageDeleter> zimage(zbar_image_create());
    zbar_image_set_format(zimage.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage.get(), unsigned(image.width), unsigned(image.height));
    zbar_image_set_data(zimage.get(), pixels.data(), pixels.size(), nullptr);
    if (zbar_scan_image(scanner, zimage.get()) <= 0) return;
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(zimage.get()); symbol != nullptr;
         symbol = zbar_symbol_next(symbol)) {
        const unsigned length = zbar_symbol_get_data_length(symbol);
        // The buffer is ZBar's own heap copy, handed out as const only.
        char* data = const_cast<char*>(zbar_symbol_get_data(symbol));
        if (zbar_symbol_get_type(symbol) == ZBAR_QRCODE) {
            const std::string_view text(data, length);
            int x = INT32_MAX, y = INT32_MAX;
            for (unsigned i = 0; i < zbar_symbol_get_loc_size(symbol); ++i) {
                x = std::min(x, zbar_symbol_get_loc_x(symbol, i));
                y = std::min(y, zbar_symbol_get_loc_y(symbol, i));
            }
            const bool known =
                std::ranges::any_of(found, [&](const auto& f) { return std::get<2>(f) == text; });
            if (!known) found.emplace_back(y, x, SecretString(text));
        }
        if (data != nullptr) secure_wipe(data, length);
    }
}

}  // namespace

Result<GrayImage> decode_image(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), bytes.begin())) {
        return decode_png(bytes);
    }
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decode_jpeg(bytes);
    return fail("Not a PNG or JPEG image");
}

Result<std::vector<SecretString>> find_qr_codes(const GrayImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height)) {
        return fail("Damaged image: no pixels");
    }
    std::unique_ptr<zbar_image_scanner_t, ScannerDeleter> scanner(zbar_image_scanner_create());
    if (!scanner) return fail(ErrorKind::OutOfMemory, "Out of memory");
    // QR codes only; binary codes keep their bytes, where ZBar would
    // otherwise guess a charset. A ZBar without either would read other
    // codes or change the bytes: it is not used.
    if (zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0) != 0 ||
        zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1) != 0 ||
        zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1) != 0) {
        return fail("The QR reader (ZBar) cannot be set to read QR codes as bytes");
    }
    std::vector<std::tuple<int, int, SecretString>> found;
    scan_image(scanner.get(), image, image.pixels, found);
    // Light-on-dark codes (dark themes, inverted prints) read once flipped.
    SecretBytes flipped(image.pixels.size());
    std::ranges::transform(image.pixels, flipped.begin(),
                           [](std::uint8_t p) { return std::uint8_t(255 - p); });
    scan_image(scanner.get(), image, flipped, found);
    std::ranges::sort(found, [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    std::vector<SecretString> texts;
    texts.reserve(found.size());
    for (auto& f : found) texts.push_back(std::move(std::get<2>(f)));
    return texts;
}

Result<QrMatrix> encode_qr(std::string_view text) {
    // 8-bit mode takes the bytes as they are; the string form would stop at
    // a NUL and reject nothing.
    QRcode* code = QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                     QR_ECLEVEL_M);
    if (code == nullptr) return fail("Too long for a QR code");
    QrMatrix out{code->width, {}};
    out.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    for (std::size_t i = 0; i < out.dark.size(); ++i) out.dark[i] = code->data[i] & 1;
    secure_wipe(code->data, std::size_t(code->width) * std::size_t(code->width));
    QRcode_free(code);
    return out;
}

Result<SecretString> qr_png(const QrMatrix& code, int scale) {
    constexpr int kQuiet = 4;
    const int side = (code.size + 2 * kQuiet) * scale;
    SecretBytes pixels(std::size_t(side) * std::size_t(side), 255);
    for (int y = 0; y < code.size; ++y) {
        for (int x = 0; x < code.size; ++x) {
            if (!code.at(x, y)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                std::uint8_t* row = pixels.data() + std::size_t((y + kQuiet) * scale + dy) * std::size_t(side);
                std::fill_n(row + (x + kQuiet) * scale, scale, std::uint8_t(0));
            }
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(side);
    image.height = png_uint_32(side);
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        return fail(std::string("Could not write the PNG: ") + image.message);
    }
    SecretString out;
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.bytes(), &size, 0, pixels.data(), 0, nullptr)) {
        return fail(std::string("Could not write the PNG: ") + image.message);
    }
    out.resize(size);
    return out;
}

}  // namespace tessara
