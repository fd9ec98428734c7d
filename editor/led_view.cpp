/*
 * Paints the LED and decides when it needs repainting. The setters store the brightness and, in
 * two-colour mode, the shown colour, and they call invalid only on a visible change. draw reads
 * those fields and paints inside bodyRect. setBiColour must run before the two-argument setter, or
 * that setter only forwards to the one-argument form.
 */
#include "led_view.h"

#include <algorithm>
#include <cmath>

namespace fxcoreplug {

using namespace VSTGUI;

LedView::LedView(const CRect& size, CColor c, double d) : CView(size), colour(c), diameter(d) {
    setMouseEnabled(false);
    setTransparency(true);
}

void LedView::setBrightness(float b) {
    if (std::fabs(b - brightness) > 0.004f) {
        brightness = b;
        invalid();
    }
}

void LedView::setBrightness(float a, float b) {
    if (!isBiColour) {
        setBrightness(a);
        return;
    }
    // The lit level follows the brighter output; for example, a = 0.2 and b = 0.7 give 0.7.
    const float level = b > a ? b : a;
    CColor chosen = colour;
    // Both outputs above 0.02 pick biColourB, b alone brighter picks biColourA, and otherwise the
    // base colour stays, e.g. a = 0.5, b = 0.01 shows colour.
    if (a > 0.02f && b > 0.02f)
        chosen = biColourB;
    else if (b > a)
        chosen = biColourA;
    // A colour change alone also repaints, even when the level moved less than the 0.004
    // threshold.
    if (std::fabs(level - brightness) > 0.004f || !(chosen == shownColour)) {
        brightness = level;
        shownColour = chosen;
        invalid();
    }
}

void LedView::setBiColour(CColor a, CColor b) {
    biColourA = a;
    biColourB = b;
    isBiColour = true;
}

CRect LedView::bodyRect() const {
    const CRect& v = getViewSize();
    // Example: a 40 x 30 view with diameter 0 gets d = 30, so the body starts 5 points in from the
    // left edge.
    const double d = diameter > 0 ? diameter : std::min(v.getWidth(), v.getHeight());
    const double left = v.left + (v.getWidth() - d) * 0.5;
    const double top = v.top + (v.getHeight() - d) * 0.5;
    return CRect(left, top, left + d, top + d);
}

void LedView::draw(CDrawContext* context) {
    const CRect body = bodyRect();
    const double d = body.getWidth();
    const double t = std::clamp(double(brightness), 0.0, 1.0);
    const CColor c = isBiColour ? shownColour : colour;

    context->setDrawMode(kAntiAliasing);
    context->setFillColor(CColor(30, 30, 34, 200));
    context->drawEllipse(body, kDrawFilled);

    if (t > 0) {
        // Rings are painted from the widest (k = 6, reaching 0.42 d past the body on each side) to
        // the narrowest, so their alphas stack towards the centre. At t = 1 the outer ring has
        // alpha 6 and the inner one about 54.
        for (int k = 6; k >= 1; --k) {
            const double s = k / 6.0;
            CRect ring = body;
            ring.extend(0.42 * d * s, 0.42 * d * s);
            const double alpha = 70.0 * t * (1.0 - s) * (1.0 - s) + 6.0 * t;
            context->setFillColor(CColor(c.red, c.green, c.blue, std::uint8_t(alpha)));
            context->drawEllipse(ring, kDrawFilled);
        }
        CRect core = body;
        core.inset(0.14 * d, 0.14 * d);
        // The core never goes fully dark while lit: t = 0.5 gives f = 0.675 of each channel.
        const double f = 0.35 + 0.65 * t;
        context->setFillColor(CColor(std::uint8_t(c.red * f), std::uint8_t(c.green * f),
                                     std::uint8_t(c.blue * f), 255));
        context->drawEllipse(core, kDrawFilled);
    }

    context->setFrameColor(CColor(255, 255, 255, 60));
    context->setLineWidth(1);
    context->drawEllipse(body, kDrawStroked);
    setDirty(false);
}

} // namespace fxcoreplug
