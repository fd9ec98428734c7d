// Views, containers, controls and the knob.

#include "vstgui/lib/cframe.h"
#include "vstgui/lib/controls/ccontrol.h"
#include "vstgui/lib/controls/cknob.h"
#include "vstgui/lib/cview.h"
#include "vstgui/lib/cviewcontainer.h"

#include <algorithm>
#include <cmath>

namespace VSTGUI {

// ---- CView ----

CView::CView(const CRect& r) : size(r) {}

// The copy takes geometry, background and flags but not the parent or the dirty flag, so it starts
// detached.
CView::CView(const CView& o)
    : CBaseObject(o), size(o.size), background(o.background), mouseEnabled(o.mouseEnabled),
      transparent(o.transparent), visible(o.visible) {}

CView::~CView() = default;

void CView::draw(CDrawContext* context) {
    if (background) background->draw(context, size);
    setDirty(false);
}

CMouseEventResult CView::onMouseDown(CPoint&, const CButtonState&) {
    // The base answer counts as neither handled nor captured: CFrame does not capture the view and
    // does not mark the event consumed.
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseMoved(CPoint&, const CButtonState&) {
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseUp(CPoint&, const CButtonState&) {
    return kMouseEventNotImplemented;
}
CMouseEventResult CView::onMouseCancel() {
    return kMouseEventNotImplemented;
}
bool CView::onWheel(const CPoint&, const CMouseWheelAxis&, const float&, const CButtonState&) {
    return false;
}

void CView::invalid() {
    // The flag is cleared because the request goes straight up the parent chain to the frame,
    // which clips and merges it; a view without a parent drops it.
    dirty = false;
    invalidRect(size);
}

void CView::invalidRect(const CRect& rect) {
    if (parent) parent->invalidRect(rect);
}

void CView::setDirty(bool state) {
    dirty = state;
    if (state) invalidRect(size);
}

void CView::setVisible(bool state) {
    if (visible == state) return;
    visible = state;
    invalidRect(size);
}

void CView::setViewSize(const CRect& rect, bool invalidate) {
    // Both the old and the new rectangle are invalidated so the uncovered area is repainted too.
    if (invalidate) invalidRect(size);
    size = rect;
    if (invalidate) invalidRect(size);
}

CFrame* CView::getFrame() const {
    const CView* v = this;
    while (v->parent) v = v->parent;
    return dynamic_cast<CFrame*>(const_cast<CView*>(v));
}

// ---- CViewContainer ----

CViewContainer::CViewContainer(const CRect& r) : CView(r) {}

CViewContainer::~CViewContainer() {
    removeAll();
}

bool CViewContainer::addView(CView* view) {
    if (!view) return false;
    // addView adopts the caller's reference: the SharedPointer is built without remember, and on
    // refusal the reference is forgotten so the caller never has to.
    if (view->isAttached() || view == this) {
        view->forget();
        return false;
    }
    children.emplace_back(view, false);
    view->attached(this);
    view->invalid();
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget) {
    auto it = std::find_if(children.begin(), children.end(),
                           [&](const SharedPointer<CView>& c) { return c.get() == view; });
    if (it == children.end()) return false;
    // The area is invalidated while the view still has its size; keep holds the view through
    // removed(). With withForget false a reference is handed to the caller.
    invalidRect(view->getViewSize());
    SharedPointer<CView> keep = *it;
    children.erase(it);
    keep->removed();
    if (!withForget) keep->remember(); // the caller takes over the container's reference
    return true;
}

void CViewContainer::removeAll(bool withForget) {
    std::vector<SharedPointer<CView>> old;
    // Swapped out first, so a removed() callback sees an empty container. Nothing is invalidated
    // here.
    old.swap(children);
    for (auto& c : old) {
        c->removed();
        if (!withForget) c->remember();
    }
}

CView* CViewContainer::getView(uint32_t index) const {
    return index < children.size() ? children[index].get() : nullptr;
}

CView* CViewContainer::getViewAt(const CPoint& where) const {
    // Scans from the last child, which is drawn last and so lies on top. The point is compared in
    // the container's own coordinates, the same space as the children's sizes.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* v = it->get();
        if (v->isVisible() && v->getMouseEnabled() && v->getViewSize().pointInside(where)) return v;
    }
    return nullptr;
}

void CViewContainer::draw(CDrawContext* context) {
    drawRect(context, size);
}

int CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect) {
    context->resetState();
    context->setClipRect(updateRect);
    if (background) background->draw(context, size);
    int drawn = 0;
    // Children are drawn in insertion order, each clipped to where its rectangle meets the update
    // area; the count returned feeds the frame's paint statistics.
    for (auto& c : children) {
        CView* v = c.get();
        if (!v->isVisible() || !v->getViewSize().rectOverlap(updateRect)) continue;
        CRect clip = v->getViewSize();
        clip.bound(updateRect);
        context->resetState();
        context->setClipRect(clip);
        v->draw(context);
        ++drawn;
    }
    setDirty(false);
    return drawn;
}

// ---- CControl ----

CControl::CControl(const CRect& r, IControlListener* l, int32_t t, CBitmap* bg)
    : CView(r), listener(l), tag(t) {
    setBackground(bg);
}

CControl::CControl(const CControl& o)
    : CView(o), listener(o.listener), tag(o.tag), value(o.value), vmin(o.vmin), vmax(o.vmax),
      defaultValue(o.defaultValue), wheelInc(o.wheelInc) {}

void CControl::bounceValue() {
    // NaN becomes vmin, then the value is clamped between the two limits in either order: vmin 1,
    // vmax 0 and value 2 give 1.
    if (std::isnan(value)) value = vmin;
    const float lo = std::min(vmin, vmax);
    const float hi = std::max(vmin, vmax);
    value = std::clamp(value, lo, hi);
}

void CControl::setValue(float v) {
    value = v;
    bounceValue();
}

void CControl::setValueNormalized(float n) {
    if (std::isnan(n)) n = 0.f;
    n = std::clamp(n, 0.f, 1.f);
    // NaN maps to 0 and the input is clamped first: vmin -1, vmax 1, n 0.25 gives -0.5.
    setValue(vmin + n * (vmax - vmin));
}

float CControl::getValueNormalized() const {
    const float range = vmax - vmin;
    // A zero range answers 0 instead of dividing by zero.
    if (range == 0.f) return 0.f;
    return (value - vmin) / range;
}

void CControl::setMin(float v) {
    vmin = v;
    bounceValue();
}

void CControl::setMax(float v) {
    vmax = v;
    bounceValue();
}

void CControl::setTag(int32_t t) {
    if (listener) listener->controlTagWillChange(this);
    tag = t;
    if (listener) listener->controlTagDidChange(this);
}

void CControl::beginEdit() {
    // Nested begin/end pairs are counted; the listener hears only the outermost pair, and an
    // unmatched endEdit is ignored.
    if (editing++ == 0 && listener) listener->controlBeginEdit(this);
}

void CControl::endEdit() {
    if (editing == 0) return;
    if (--editing == 0 && listener) listener->controlEndEdit(this);
}

void CControl::valueChanged() {
    if (listener) listener->valueChanged(this);
}

// ---- CKnob ----

CKnob::CKnob(const CRect& r, IControlListener* l, int32_t t, CBitmap* bg, CBitmap* h,
             const CPoint& o, int32_t style)
    : CControl(r, l, t, bg), handle(h), offset(o), drawStyle(style) {}

CKnob::CKnob(const CKnob& o)
    : CControl(o), handle(o.handle), offset(o.offset), drawStyle(o.drawStyle) {}

void CKnob::draw(CDrawContext* context) {
    // Plain knob: background picture, then a pointer line from the centre.
    if (background) background->draw(context, size, offset);
    const double cx = size.left + size.getWidth() / 2;
    const double cy = size.top + size.getHeight() / 2;
    const double radius = std::min(size.getWidth(), size.getHeight()) / 2 - 2;
    // Value 0 points 135 degrees left of straight up, 1 points 135 degrees right, 0.5 straight up;
    // y uses minus cosine because screen y grows downward. Example: a 40x30 knob has radius 13,
    // and at 0.5 the dot sits 10.4 above the centre.
    const double angle = (-135.0 + 270.0 * getValueNormalized()) * M_PI / 180.0;
    context->setDrawMode(kAntiAliasing);
    context->setFillColor(kWhiteCColor);
    const double px = cx + std::sin(angle) * radius * 0.8;
    const double py = cy - std::cos(angle) * radius * 0.8;
    context->drawEllipse(CRect(px - 2, py - 2, px + 2, py + 2), kDrawFilled);
    setDirty(false);
}

CMouseEventResult CKnob::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (!buttons.isLeftButton() || CFrame::kDefaultKnobMode != kLinearMode)
        return kMouseEventNotHandled;
    dragging = true;
    dragStart = where;
    dragStartValue = getValueNormalized();
    beginEdit();
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseMoved(CPoint& where, const CButtonState&) {
    if (!dragging) return kMouseEventNotHandled;
    // Right and up both increase: moving 30 right and 20 up gives travel 50, so 50/kLinearRange is
    // added to the start value; the drag is measured from the press, not step by step.
    const double travel = (where.x - dragStart.x) - (where.y - dragStart.y);
    const float old = getValue();
    setValueNormalized(float(dragStartValue + travel / kLinearRange));
    // Repaint and listener only when clamping left a real change.
    if (getValue() != old) {
        invalid();
        valueChanged();
    }
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseUp(CPoint&, const CButtonState&) {
    if (!dragging) return kMouseEventNotHandled;
    dragging = false;
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseCancel() {
    if (!dragging) return kMouseEventNotHandled;
    dragging = false;
    const float old = getValue();
    // Cancel puts the value back to where the drag started and tells the listener if that differs.
    setValueNormalized(dragStartValue);
    if (getValue() != old) {
        invalid();
        valueChanged();
    }
    endEdit();
    return kMouseEventHandled;
}

bool CKnob::onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance,
                    const CButtonState&) {
    if (!getMouseEnabled()) return false;
    const float old = getValue();
    // Each wheel step is its own edit cycle; true is returned even at a limit so the turn is not
    // passed on.
    setValueNormalized(getValueNormalized() + distance * wheelInc);
    if (getValue() != old) {
        invalid();
        beginEdit();
        valueChanged();
        endEdit();
    }
    return true;
}

} // namespace VSTGUI
