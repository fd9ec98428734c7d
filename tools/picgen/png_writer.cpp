/*
 * Converts a cairo ARGB32 image surface to a PNG file with straight RGBA colour. Each row is
 * converted from premultiplied native-endian words into one reusable byte buffer, then streamed to
 * libpng at maximum compression. The file is closed by its unique_ptr deleter on every return. The
 * libpng structures are destroyed explicitly on each path, including the setjmp error return.
 */
#include "png_writer.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace picgen {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// cairo stores premultiplied native-endian 0xAARRGGBB words.
void unpremultiplyRow(const std::uint32_t* src, int width, std::uint8_t* dst) {
    for (int x = 0; x < width; ++x) {
        const std::uint32_t p = src[x];
        const unsigned a = p >> 24;
        unsigned r = (p >> 16) & 0xff;
        unsigned g = (p >> 8) & 0xff;
        unsigned b = p & 0xff;
        if (a != 0 && a != 255) {
            // Rounds to the nearest value. For example a = 128 and premultiplied r = 64 give
            // (16320 + 64) / 128 = 128.
            r = (r * 255 + a / 2) / a;
            g = (g * 255 + a / 2) / a;
            b = (b * 255 + a / 2) / a;
        } else if (a == 0) {
            // Fully transparent pixels get zero colour. A pixel with a == 255 passes through
            // unchanged.
            r = g = b = 0;
        }
        // The clamp keeps each byte in range when a premultiplied channel exceeds its alpha.
        dst[4 * x + 0] = static_cast<std::uint8_t>(r > 255 ? 255 : r);
        dst[4 * x + 1] = static_cast<std::uint8_t>(g > 255 ? 255 : g);
        dst[4 * x + 2] = static_cast<std::uint8_t>(b > 255 ? 255 : b);
        dst[4 * x + 3] = static_cast<std::uint8_t>(a);
    }
}

} // namespace

bool writeRgbaPng(cairo_surface_t* surface, const std::string& path) {
    // Flushing makes pending drawing reach the pixel data before it is read.
    cairo_surface_flush(surface);
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return false;
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    // libpng jumps back here on an error. Both structures are freed and false is returned, and the
    // file's deleter then closes it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Rows are located by stride, which may exceed width * 4.
        unpremultiplyRow(
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride),
            width, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Only the fflush result reports whether the buffered bytes were written; the fclose in the
    // deleter is unchecked.
    return std::fflush(file.get()) == 0;
}

} // namespace picgen
