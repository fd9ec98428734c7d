// Drawing onto cairo in points.

#include "vstgui/lib/cdrawcontext.h"

#include <cairo.h>

#include <cmath>

namespace VSTGUI {

// A non-positive scale falls back to 1. This cairo_save pairs with the restore in the destructor,
// so clip and antialias changes made here do not outlive the context.
CDrawContext::CDrawContext(cairo_t* c, double s) : cr(c), scale(s > 0 ? s : 1.0) {
    cairo_save(cr);
}

CDrawContext::~CDrawContext() {
    cairo_restore(cr);
}

// Resets only the fields kept by this object. The clip and the cairo state are left as they are.
void CDrawContext::resetState() {
    drawMode = CDrawMode();
    quality = BitmapInterpolationQuality::kDefault;
    fillColor = kWhiteCColor;
    frameColor = kBlackCColor;
    lineWidth = 1.0;
    globalAlpha = 1.f;
}

// Resetting the clip first makes the new rectangle replace the old clip rather than intersect with
// it.
void CDrawContext::setClipRect(const CRect& r) {
    clip = r;
    cairo_reset_clip(cr);
    applyClip();
}

void CDrawContext::applyClip() {
    cairo_rectangle(cr, clip.left, clip.top, clip.getWidth(), clip.getHeight());
    cairo_clip(cr);
}

// globalAlpha scales every colour's alpha. For example, alpha 255 with globalAlpha 0.5 gives 0.5.
void CDrawContext::setSource(const CColor& c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0,
                          c.alpha / 255.0 * globalAlpha);
}

void CDrawContext::applyAntialias() {
    cairo_set_antialias(cr, drawMode.modeIgnoringIntegralMode() & kAntiAliasing
                                ? CAIRO_ANTIALIAS_DEFAULT
                                : CAIRO_ANTIALIAS_NONE);
}

// Draws a unit circle in a space scaled to the rectangle. The restore comes before paintPath, so
// the stroke width is not stretched by w/2 and h/2.
void CDrawContext::drawEllipse(const CRect& rect, CDrawStyle style) {
    const double w = rect.getWidth();
    const double h = rect.getHeight();
    if (w <= 0 || h <= 0) return;
    applyAntialias();
    cairo_save(cr);
    cairo_translate(cr, rect.left + w / 2, rect.top + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr); // the path stays; the stroke width is in points again
    paintPath(style);
}

// Fill and stroke need the same path, so the fill preserves the path when both are drawn. The
// final new_path keeps the path from leaking into the next drawing call.
void CDrawContext::paintPath(CDrawStyle style) {
    if (style == kDrawFilled || style == kDrawFilledAndStroked) {
        setSource(fillColor);
        if (style == kDrawFilledAndStroked)
            cairo_fill_preserve(cr);
        else
            cairo_fill(cr);
    }
    if (style == kDrawStroked || style == kDrawFilledAndStroked) {
        setSource(frameColor);
        cairo_set_line_width(cr, lineWidth);
        cairo_stroke(cr);
    }
    cairo_new_path(cr);
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
    applyAntialias();
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
    paintPath(style);
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset,
                              float alpha) {
    if (!bitmap || dest.isEmpty()) return;
    IPlatformBitmap* p = bitmap->getPlatformBitmap();
    if (!p) return;
    cairo_surface_t* s = p->drawingSurface();
    if (!s) return;
    const double sf = p->getScaleFactor();
    double x = dest.left - offset.x;
    double y = dest.top - offset.y;
    // Snaps the origin to device pixels. At scale 2, x = 10.3 gives round(20.6) = 21, which is
    // 10.5 points.
    if (drawMode.integralMode()) { // whole device pixels
        x = std::round(x * scale) / scale;
        y = std::round(y * scale) / scale;
    }
    cairo_save(cr);
    // Clipping to dest shows only the window of the bitmap that offset selects.
    cairo_rectangle(cr, dest.left, dest.top, dest.getWidth(), dest.getHeight());
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    // The bitmap is measured in pixels, so a 200-pixel bitmap at scale factor 2 covers 100 points.
    cairo_scale(cr, 1.0 / sf, 1.0 / sf);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_filter_t filter = CAIRO_FILTER_GOOD;
    // kDefault and any other value map to CAIRO_FILTER_GOOD.
    switch (quality) {
    case BitmapInterpolationQuality::kLow:
        filter = CAIRO_FILTER_FAST;
        break;
    case BitmapInterpolationQuality::kHigh:
        filter = CAIRO_FILTER_BEST;
        break;
    default:
        break;
    }
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    cairo_paint_with_alpha(cr, double(alpha) * globalAlpha);
    cairo_restore(cr);
}

} // namespace VSTGUI
