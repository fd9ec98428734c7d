/*
 * Implements the lever toggle and the footswitch. Both draw a bitmap with anti-aliasing and
 * high-quality interpolation and take a press only from a plain left button. Each value change is
 * reported between beginEdit and endEdit. The toggle maps the click's height in the view to a
 * position and finishes its edit on the press. A momentary footswitch holds 1 and keeps its edit
 * open until the release or a cancel, both of which go through releaseMomentary.
 */
#include "switch_views.h"

#include <algorithm>
#include <cmath>

namespace fxcoreplug {

using namespace VSTGUI;

namespace {

// The press is taken only when exactly the left button is down; modifiers and the
// double-click flag are not looked at.
bool leftOnly(const CButtonState& buttons) {
    return buttons.getButtonState() == kLButton;
}

void prepare(CDrawContext* context) {
    context->setDrawMode(CDrawMode(kAntiAliasing | kNonIntegralMode));
    context->setBitmapInterpolationQuality(BitmapInterpolationQuality::kHigh);
}

} // namespace

// ---- ToggleView ----

ToggleView::ToggleView(const CRect& size, IControlListener* listener, int tag, CBitmap* up,
                       CBitmap* mid, CBitmap* down, int count)
    : CControl(size, listener, tag, nullptr), upBitmap(up), midBitmap(mid), downBitmap(down),
      positions(count <= 2 ? 2 : 3) {
    setTransparency(true);
    setMin(0.f);
    // With min 0 and max positions-1, the value is the position itself, not a normalised fraction.
    setMax(float(positions - 1));
    setValue(positions == 3 ? 1.f : 0.f);
}

int ToggleView::position() const {
    // Rounding and then clamping keep any stored value on a valid position: 1.6 in a two-position
    // toggle gives 1, and -3 gives 0.
    const long p = std::lround(getValue());
    return int(std::clamp<long>(p, 0, positions - 1));
}

void ToggleView::setPosition(int p) {
    setValue(float(std::clamp(p, 0, positions - 1)));
    invalid();
}

int ToggleView::pictureIndex() const {
    const int p = position();
    // A two-position toggle shows the down picture when down, so its mid picture is never drawn: p
    // 1 gives index 2.
    return (positions == 2 && p == 1) ? 2 : p;
}

void ToggleView::draw(CDrawContext* context) {
    prepare(context);
    const int index = pictureIndex();
    CBitmap* picture = index == 0   ? upBitmap.get()
                       : index == 1 ? midBitmap.get()
                                    : downBitmap.get();
    if (picture) {
        const CRect& v = getViewSize();
        const double w = picture->getWidth();
        const double h = picture->getHeight();
        // Centred at the picture's own size; a picture larger than the view gets negative offsets
        // and reaches past its edges.
        const double left = v.left + (v.getWidth() - w) * 0.5;
        const double top = v.top + (v.getHeight() - h) * 0.5;
        picture->draw(context, CRect(left, top, left + w, top + h), CPoint(0, 0), 1.f);
    }
    setDirty(false);
}

CMouseEventResult ToggleView::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!leftOnly(buttons)) return kMouseEventNotHandled;
    const CRect& v = getViewSize();
    // The max with 1 keeps a zero-height view from dividing by zero.
    const double fraction = (where.y - v.top) / std::max(v.getHeight(), 1.0);
    // Three positions, view 90 tall, click 50 below the top: fraction 0.556, trunc(1.67) = 1, the
    // middle. Clicks outside the view clamp to the end positions.
    const int hit = std::clamp(int(std::trunc(positions * fraction)), 0, positions - 1);
    // A click on the current position opens no edit and tells the listener nothing.
    if (hit == position()) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    setValue(float(hit));
    invalid();
    valueChanged();
    endEdit();
    // The whole throw is one edit: the release has nothing left to do.
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

// ---- FootswitchView ----

FootswitchView::FootswitchView(const CRect& size, IControlListener* listener, int tag, CBitmap* b,
                               bool m)
    : CControl(size, listener, tag, nullptr), bitmap(b), momentary(m) {
    setTransparency(true);
}

void FootswitchView::draw(CDrawContext* context) {
    prepare(context);
    if (bitmap) {
        const CRect& v = getViewSize();
        // Unscaled from the top-left corner, clipped to the view.
        bitmap->draw(context, v, CPoint(0, 0), 1.f);
    }
    setDirty(false);
}

CMouseEventResult FootswitchView::onMouseDown(CPoint&, const CButtonState& buttons) {
    if (!leftOnly(buttons)) return kMouseEventNotHandled;
    beginEdit();
    // Latching flips around 0.5: 0 gives 1, 1 gives 0. Momentary always goes to 1.
    const float v = momentary ? 1.f : (getValue() > 0.5f ? 0.f : 1.f);
    setValue(v);
    valueChanged();
    invalid();
    if (!momentary) {
        endEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // The edit stays open: pressed marks it so that only the release or cancel closes it.
    pressed = true;
    return kMouseEventHandled;
}

void FootswitchView::releaseMomentary() {
    // The guard lets endEdit run once per press; a latching switch or a second release does
    // nothing here.
    if (momentary && pressed) {
        pressed = false;
        setValue(0.f);
        valueChanged();
        invalid();
        endEdit();
    }
}

CMouseEventResult FootswitchView::onMouseUp(CPoint&, const CButtonState&) {
    releaseMomentary();
    return kMouseEventHandled;
}

CMouseEventResult FootswitchView::onMouseCancel() {
    releaseMomentary();
    return kMouseEventHandled;
}

} // namespace fxcoreplug
