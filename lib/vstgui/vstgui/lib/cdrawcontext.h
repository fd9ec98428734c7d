#pragma once

// Drawing onto a cairo context in points. The frame hands each view a context whose origin is
// the frame's top-left corner and whose unit is one point at the frame's zoom.

#include "cbitmap.h"
#include "ccolor.h"
#include "cgeometry.h"

typedef struct _cairo cairo_t;

namespace VSTGUI {

enum CDrawModeFlags : int32_t {
    kAliasing = 0,
    kAntiAliasing = 1,
    kNonIntegralMode = 0xF000000,
};

class CDrawMode {
public:
    constexpr CDrawMode(int32_t m = kAliasing) : mode(m) {}
    constexpr int32_t modeIgnoringIntegralMode() const { return mode & ~kNonIntegralMode; }
    constexpr bool integralMode() const { return (mode & kNonIntegralMode) == 0; }
    constexpr bool operator==(const CDrawMode&) const = default;

private:
    int32_t mode;
};

enum class BitmapInterpolationQuality { kDefault = 0, kLow = 1, kMedium = 2, kHigh = 3 };

enum CDrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };

class CDrawContext {
public:
    // Draws on `cr` (not owned); `scale` is the device pixels per point the frame set up.
    CDrawContext(cairo_t* cr, double scale);
    ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    void setDrawMode(CDrawMode m) { drawMode = m; }
    CDrawMode getDrawMode() const { return drawMode; }
    void setBitmapInterpolationQuality(BitmapInterpolationQuality q) { quality = q; }
    BitmapInterpolationQuality getBitmapInterpolationQuality() const { return quality; }
    void setFillColor(const CColor& c) { fillColor = c; }
    CColor getFillColor() const { return fillColor; }
    void setFrameColor(const CColor& c) { frameColor = c; }
    CColor getFrameColor() const { return frameColor; }
    void setLineWidth(CCoord w) { lineWidth = w; }
    CCoord getLineWidth() const { return lineWidth; }
    void setGlobalAlpha(float a) { globalAlpha = a; }

    void setClipRect(const CRect& r);
    CRect getClipRect(CRect& r) const {
        r = clip;
        return r;
    }

    void drawEllipse(const CRect& rect, CDrawStyle style = kDrawStroked);
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    void drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset = CPoint(0, 0),
                    float alpha = 1.f);

    // Puts drawing state back to its defaults; the frame calls it before each view draws.
    void resetState();
    cairo_t* getCairo() const { return cr; }
    double getScaleFactor() const { return scale; }

private:
    void applyClip();
    void setSource(const CColor& c);
    void applyAntialias();
    // Fills and/or strokes the current path as the style asks, then clears it.
    void paintPath(CDrawStyle style);

    cairo_t* cr;
    double scale;
    CRect clip{-1e9, -1e9, 1e9, 1e9};
    CDrawMode drawMode;
    BitmapInterpolationQuality quality = BitmapInterpolationQuality::kDefault;
    CColor fillColor = kWhiteCColor;
    CColor frameColor = kBlackCColor;
    CCoord lineWidth = 1.0;
    float globalAlpha = 1.f;
};

} // namespace VSTGUI
