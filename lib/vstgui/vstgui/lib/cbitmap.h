#pragma once

// Bitmaps. A platform bitmap keeps its pixels as straight (not premultiplied) 8-bit RGBA rows,
// so that what CBitmapPixelAccess writes is exactly what it reads back; the premultiplied copy
// that cairo draws from is made on the first draw after a change. Pixel sizes are whole pixels;
// a CBitmap reports points, the pixel size divided by the platform bitmap's scale factor.

#include "ccolor.h"
#include "cgeometry.h"
#include "vstguibase.h"

#include <cstdint>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace VSTGUI {

class CDrawContext;

class IPlatformBitmap : public CBaseObject {
public:
    IPlatformBitmap(int width, int height);
    ~IPlatformBitmap() override;

    CPoint getSize() const { return {double(width), double(height)}; }
    void setScaleFactor(double f) { scaleFactor = f > 0 ? f : 1.0; }
    double getScaleFactor() const { return scaleFactor; }

    int pixelWidth() const { return width; }
    int pixelHeight() const { return height; }
    std::uint8_t* pixels() { return rgba.data(); } // straight RGBA, rows of width * 4 bytes
    const std::uint8_t* pixels() const { return rgba.data(); }

    // The premultiplied ARGB32 surface cairo draws; rebuilt after pixels changed. Owned here.
    cairo_surface_t* drawingSurface();
    void pixelsChanged();

private:
    int width;
    int height;
    double scaleFactor = 1.0;
    std::vector<std::uint8_t> rgba;
    cairo_surface_t* surface = nullptr;
    bool surfaceStale = true;
};

using PlatformBitmapPtr = SharedPointer<IPlatformBitmap>;

class IPlatformFactory {
public:
    virtual ~IPlatformFactory() = default;
    // Decodes a PNG file held in memory; null when the bytes are no PNG the decoder reads.
    virtual PlatformBitmapPtr createBitmapFromMemory(const void* data, uint32_t size) const = 0;
    // A transparent bitmap of size.x by size.y pixels; null for an empty or absurd size.
    virtual PlatformBitmapPtr createBitmap(const CPoint& size) const = 0;
};

const IPlatformFactory& getPlatformFactory();

class CBitmap : public CBaseObject {
public:
    explicit CBitmap(const PlatformBitmapPtr& platformBitmap);

    CCoord getWidth() const;  // points
    CCoord getHeight() const; // points
    IPlatformBitmap* getPlatformBitmap() const { return platform.get(); }

    // Draws the bitmap so that its point `offset` lands on dest's top-left corner, clipped to
    // dest.
    void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint(0, 0),
              float alpha = 1.f);

private:
    PlatformBitmapPtr platform;
};

// Reads and writes the pixels of a bitmap one at a time, in straight or premultiplied colour.
// Made by create(); the caller owns the one reference it comes with.
class CBitmapPixelAccess : public CBaseObject {
public:
    static CBitmapPixelAccess* create(CBitmap* bitmap, bool alphaPremultiplied = true);
    ~CBitmapPixelAccess() override;

    bool setPosition(uint32_t x, uint32_t y);
    // Moves to the next pixel in row order; false past the last one.
    bool operator++();
    void getColor(CColor& c) const;
    void setColor(const CColor& c);
    uint32_t getX() const { return x; }
    uint32_t getY() const { return y; }
    uint32_t getBitmapWidth() const { return width; }
    uint32_t getBitmapHeight() const { return height; }

private:
    CBitmapPixelAccess(CBitmap* bitmap, IPlatformBitmap* platform, bool premultiplied);

    SharedPointer<CBitmap> bitmap;
    IPlatformBitmap* platform;
    bool premultiplied;
    uint32_t width;
    uint32_t height;
    uint32_t x = 0;
    uint32_t y = 0;
    bool changed = false;
};

} // namespace VSTGUI
