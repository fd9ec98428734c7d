// Platform bitmaps, PNG decoding and pixel access.

#include "vstgui/lib/cbitmap.h"
#include "vstgui/lib/cdrawcontext.h"

#include <cairo.h>
#include <png.h>

#include <cstring>

namespace VSTGUI {

namespace {

// Larger pictures than this are refused rather than allocated (64 Mpixel).
constexpr std::int64_t kMaxPixels = 64ll * 1024 * 1024;

// Builds platform bitmaps either decoded from PNG bytes or blank. Empty pictures and pictures over
// kMaxPixels are refused with nullptr rather than allocated.
class CairoPlatformFactory final : public IPlatformFactory {
public:
    // Uses libpng's simplified API. The begin call reads only the header, and setting format to
    // RGBA asks for 8-bit straight-alpha bytes. After the size check, the finish call decodes
    // straight into the bitmap's zeroed buffer, and a row stride of 0 means tightly packed rows.
    PlatformBitmapPtr createBitmapFromMemory(const void* data, uint32_t size) const override {
        if (!data || size == 0) return nullptr;
        png_image image;
        // The simplified API requires a zeroed png_image with version set before the first call.
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
        image.format = PNG_FORMAT_RGBA;
        // The product is taken in 64 bits so that huge dimensions cannot wrap. For example,
        // 9000×8000 = 72,000,000 exceeds 67,108,864 and is refused.
        if (image.width == 0 || image.height == 0 ||
            std::int64_t(image.width) * image.height > kMaxPixels) {
            png_image_free(&image);
            return nullptr;
        }
        auto bitmap = makeOwned<IPlatformBitmap>(int(image.width), int(image.height));
        if (!png_image_finish_read(&image, nullptr, bitmap->pixels(), 0, nullptr)) {
            png_image_free(&image);
            return nullptr;
        }
        // Marks the drawing surface stale, so the next drawingSurface call converts the decoded
        // bytes.
        bitmap->pixelsChanged();
        return bitmap;
    }

    PlatformBitmapPtr createBitmap(const CPoint& size) const override {
        const auto w = std::int64_t(size.x);
        const auto h = std::int64_t(size.y);
        // Fractional sizes truncate first, so a width of 0.5 becomes 0 and is refused.
        if (w <= 0 || h <= 0 || w * h > kMaxPixels) return nullptr;
        return makeOwned<IPlatformBitmap>(int(w), int(h));
    }
};

} // namespace

// The function-local static is constructed once, on first call, and shared by every caller.
const IPlatformFactory& getPlatformFactory() {
    static const CairoPlatformFactory factory;
    return factory;
}

// ---- IPlatformBitmap ----

IPlatformBitmap::IPlatformBitmap(int w, int h)
    : width(w), height(h), rgba(std::size_t(w) * std::size_t(h) * 4, 0) {}

IPlatformBitmap::~IPlatformBitmap() {
    if (surface) cairo_surface_destroy(surface);
}

void IPlatformBitmap::pixelsChanged() {
    surfaceStale = true;
}

// Creates the cairo surface lazily and reconverts the straight RGBA buffer into premultiplied
// ARGB32 only when the buffer is stale. Returns nullptr if the surface is in an error state. The
// flush before writing and mark_dirty after it are what cairo requires when its pixel data is
// edited directly.
cairo_surface_t* IPlatformBitmap::drawingSurface() {
    if (!surface) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        surfaceStale = true;
    }
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    if (surfaceStale) {
        cairo_surface_flush(surface);
        unsigned char* dst = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // Cairo's stride may exceed width*4, so each destination row is addressed through the
        // stride.
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* s = rgba.data() + std::size_t(y) * width * 4;
            auto* d = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * stride);
            for (int x = 0; x < width; ++x, s += 4) {
                const std::uint32_t a = s[3];
                // cairo wants premultiplied native-endian ARGB; round to nearest.
                const std::uint32_t r = (s[0] * a + 127) / 255;
                const std::uint32_t g = (s[1] * a + 127) / 255;
                const std::uint32_t b = (s[2] * a + 127) / 255;
                // Example: RGBA (255,0,0,128) gives r = (32640+127)/255 = 128, which packs to
                // 0x80800000.
                d[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        cairo_surface_mark_dirty(surface);
        surfaceStale = false;
    }
    return surface;
}

// ---- CBitmap ----

CBitmap::CBitmap(const PlatformBitmapPtr& p) : platform(p) {}

// Converts pixels to points. For example, 200 pixels at scale factor 2 gives 100 points. A CBitmap
// without a platform bitmap reports 0.
CCoord CBitmap::getWidth() const {
    return platform ? platform->getSize().x / platform->getScaleFactor() : 0;
}

CCoord CBitmap::getHeight() const {
    return platform ? platform->getSize().y / platform->getScaleFactor() : 0;
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset, float alpha) {
    if (context) context->drawBitmap(this, dest, offset, alpha);
}

// ---- CBitmapPixelAccess ----

CBitmapPixelAccess* CBitmapPixelAccess::create(CBitmap* bitmap, bool alphaPremultiplied) {
    if (!bitmap || !bitmap->getPlatformBitmap()) return nullptr;
    IPlatformBitmap* p = bitmap->getPlatformBitmap();
    if (p->pixelWidth() <= 0 || p->pixelHeight() <= 0) return nullptr;
    return new CBitmapPixelAccess(bitmap, p, alphaPremultiplied);
}

CBitmapPixelAccess::CBitmapPixelAccess(CBitmap* b, IPlatformBitmap* p, bool pm)
    : bitmap(b), platform(p), premultiplied(pm), width(uint32_t(p->pixelWidth())),
      height(uint32_t(p->pixelHeight())) {}

// Only a setColor call sets changed, so reading pixels never forces a surface reconversion.
CBitmapPixelAccess::~CBitmapPixelAccess() {
    if (changed) platform->pixelsChanged();
}

// An out-of-range request leaves the current position unchanged.
bool CBitmapPixelAccess::setPosition(uint32_t px, uint32_t py) {
    if (px >= width || py >= height) return false;
    x = px;
    y = py;
    return true;
}

// Walks the pixels row by row. At (2,1) in a 3×2 bitmap, x wraps to 0 and y becomes 2, so the call
// returns false, and every later call also returns false.
bool CBitmapPixelAccess::operator++() {
    if (y >= height) return false;
    if (++x >= width) {
        x = 0;
        ++y;
    }
    return y < height;
}

// The buffer stores straight alpha. In premultiplied mode the colour is scaled by alpha on the way
// out, so (200,…,128) reads as 100.
void CBitmapPixelAccess::getColor(CColor& c) const {
    if (y >= height) return;
    const std::uint8_t* p = platform->pixels() + (std::size_t(y) * width + x) * 4;
    c = CColor(p[0], p[1], p[2], p[3]);
    if (premultiplied) {
        c.red = std::uint8_t((c.red * c.alpha + 127) / 255);
        c.green = std::uint8_t((c.green * c.alpha + 127) / 255);
        c.blue = std::uint8_t((c.blue * c.alpha + 127) / 255);
    }
}

void CBitmapPixelAccess::setColor(const CColor& c) {
    if (y >= height) return;
    std::uint8_t* p = platform->pixels() + (std::size_t(y) * width + x) * 4;
    CColor s = c;
    // Reverses premultiplication with rounding. For example, v=64 and alpha 128 gives
    // (16320+64)/128 = 128. Results are clamped at 255 because an input channel may exceed its
    // alpha. With alpha 0 the channels are stored as given.
    if (premultiplied && c.alpha != 0) {
        auto un = [&](std::uint8_t v) {
            const int r = (v * 255 + c.alpha / 2) / c.alpha;
            return std::uint8_t(r > 255 ? 255 : r);
        };
        s = CColor(un(c.red), un(c.green), un(c.blue), c.alpha);
    }
    p[0] = s.red;
    p[1] = s.green;
    p[2] = s.blue;
    p[3] = s.alpha;
    changed = true;
}

} // namespace VSTGUI
