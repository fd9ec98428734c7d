// The frame: dirty region, mouse routing and the link to its platform window.

#include "vstgui/lib/cframe.h"

#include "x11frame.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>

namespace VSTGUI {

// Shared by every CKnob: a knob takes a press only when this equals kLinearMode, so with this
// starting value knob presses fall through.
int32_t CFrame::kDefaultKnobMode = kCircularMode;

CFrame::CFrame(const CRect& r, VSTGUIEditorInterface*) : CViewContainer(r) {}

CFrame::~CFrame() {
    platform.reset();
}

// Only the X11 embed type is accepted, and only while no platform frame exists. The parent pointer
// carries the host's 32-bit X window id rather than an address.
bool CFrame::open(void* parent, PlatformType type, IPlatformFrameConfig*) {
    if (platform || type != PlatformType::kX11EmbedWindowID) return false;
    const auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(parent));
    platform.reset(X11::Frame::create(*this, id, X11::currentRunLoop()));
    if (!platform) return false;
    // Marking the whole frame dirty and pumping once paints the first picture before open returns.
    invalidRect(getViewSize());
    platform->pump();
    return true;
}

void CFrame::close() {
    // A press is cancelled first so the captured view hears of it while still attached; dirty
    // rectangles left over are dropped since nothing can paint them any more.
    if (mouseDownView) onMouseCancel();
    removeAll();
    platform.reset();
    dirtyRegion.clear();
    forget();
}

bool CFrame::reparent(void* parent) {
    if (!platform) return false;
    return platform->reparent(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(parent)));
}

void CFrame::setWindowVisible(bool visible) {
    if (platform) platform->setMapped(visible);
}

bool CFrame::isWindowVisible() const {
    return platform && platform->isMapped();
}

std::uint32_t CFrame::platformWindow() const {
    return platform ? platform->windowId() : 0;
}

void CFrame::setZoom(double z) {
    // Rejects zero, negative and NaN, for which z > 0 is false. zoom is stored before
    // platform->setZoom, which reads it back through getZoom to size the window.
    if (!(z > 0)) return;
    zoom = z;
    if (platform) platform->setZoom(z);
}

void CFrame::setDirty(bool state) {
    if (state) invalidRect(getViewSize());
}

void CFrame::invalidRect(const CRect& rect) {
    CRect r = rect;
    r.bound(getViewSize());
    // Clipped to the frame first, so a rectangle wholly outside adds nothing.
    if (r.isEmpty()) return;
    // Merge with every rectangle it touches, so no area is painted twice.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = dirtyRegion.begin(); it != dirtyRegion.end(); ++it) {
            // The region never holds two overlapping rectangles. Example: with [0,0,10,10] stored,
            // adding [5,5,20,20] unites to [0,0,20,20] and erases the old one; the scan restarts
            // because the grown rectangle may now reach others, and ends on a pass with no merge.
            if (it->rectOverlap(r)) {
                r.unite(*it);
                // erase invalidates the iterator, so the scan must break and start over.
                dirtyRegion.erase(it);
                merged = true;
                break;
            }
        }
    }
    dirtyRegion.push_back(r);
}

std::vector<CRect> CFrame::takeDirtyRegion() {
    std::vector<CRect> out;
    // Leaves the region empty, so rectangles invalidated during the paint start the next round's
    // region.
    out.swap(dirtyRegion);
    return out;
}

void CFrame::paintDirty() {
    if (platform)
        platform->paintNow();
    else
        dirtyRegion.clear();
}

int CFrame::drawRect(CDrawContext* context, const CRect& updateRect) {
    // The panel picture may not cover the frame to its last pixel row: start from black.
    context->resetState();
    context->setClipRect(updateRect);
    context->setFillColor(kBlackCColor);
    context->drawRect(updateRect, kDrawFilled);
    return CViewContainer::drawRect(context, updateRect);
}

// Draws the whole frame offscreen at the scale (non-positive or NaN means 1; 300 wide at 1.5 gives
// 450 pixels) and converts cairo's premultiplied ARGB32 into straight-alpha bytes in R, G, B, A
// order.
PlatformBitmapPtr CFrame::renderToBitmap(double scale) const {
    if (!(scale > 0)) scale = 1.0;
    const int w = int(std::lround(getWidth() * scale));
    const int h = int(std::lround(getHeight() * scale));
    PlatformBitmapPtr out = getPlatformFactory().createBitmap(CPoint(w, h));
    if (!out) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    {
        CDrawContext context(cr, scale);
        const_cast<CFrame*>(this)->drawRect(&context, getViewSize());
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        std::uint8_t* dst = out->pixels() + std::size_t(y) * w * 4;
        for (int x = 0; x < w; ++x, dst += 4) {
            const std::uint32_t p = src[x];
            const std::uint32_t a = p >> 24;
            auto un = [a](std::uint32_t v) {
                // Undoes premultiplication with rounding: alpha 128 with stored 64 gives
                // (64*255+64)/128 = 128; alpha 0 gives 0.
                return std::uint8_t(a ? std::min<std::uint32_t>(255, (v * 255 + a / 2) / a) : 0);
            };
            dst[0] = un((p >> 16) & 0xFF);
            dst[1] = un((p >> 8) & 0xFF);
            dst[2] = un(p & 0xFF);
            dst[3] = std::uint8_t(a);
        }
    }
    cairo_surface_destroy(s);
    out->pixelsChanged();
    return out;
}

// ---- mouse routing: the view that takes a press gets its moves and its release ----

CMouseEventResult CFrame::onMouseDown(CPoint& where, const CButtonState& buttons) {
    if (mouseDownView) return kMouseEventHandled; // a second button during a press: ignored
    // Only the topmost visible, mouse-enabled child under the point is asked, with a copy of the
    // point. Capture needs kMouseEventHandled exactly; a view answering
    // kMouseDownEventHandledButDontNeedMovedOrUpEvents gets no moves or release.
    SharedPointer<CView> hit = getViewAt(where);
    if (!hit) return kMouseEventNotHandled;
    CPoint p = where;
    const CMouseEventResult r = hit->onMouseDown(p, buttons);
    if (r == kMouseEventHandled) mouseDownView = hit;
    return r;
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!mouseDownView) return kMouseEventNotHandled;
    // The local reference keeps the view alive if the call removes it; the identity check leaves
    // capture alone when the callback already changed it.
    SharedPointer<CView> v = mouseDownView;
    CPoint p = where;
    const CMouseEventResult r = v->onMouseMoved(p, buttons);
    if (r == kMouseMoveEventHandledButDontNeedMoreEvents && mouseDownView == v)
        mouseDownView = nullptr;
    return r;
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const CButtonState& buttons) {
    if (!mouseDownView) return kMouseEventNotHandled;
    // Capture is cleared before the view is called, so a press or cancel raised inside the call
    // starts from a free state.
    SharedPointer<CView> v = std::move(mouseDownView);
    mouseDownView = nullptr;
    CPoint p = where;
    return v->onMouseUp(p, buttons);
}

CMouseEventResult CFrame::onMouseCancel() {
    if (!mouseDownView) return kMouseEventNotHandled;
    SharedPointer<CView> v = std::move(mouseDownView);
    mouseDownView = nullptr;
    return v->onMouseCancel();
}

bool CFrame::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                     const CButtonState& buttons) {
    if (mouseDownView) return false;
    SharedPointer<CView> hit = getViewAt(where);
    return hit && hit->onWheel(where, axis, distance, buttons);
}

bool CFrame::dispatchEvent(Event& event) {
    CMouseEventResult r = kMouseEventNotHandled;
    switch (event.type) {
    case EventType::MouseDown:
    case EventType::MouseMove:
    case EventType::MouseUp: {
        auto& me = static_cast<MouseEvent&>(event);
        CPoint where = me.mousePosition;
        const CButtonState buttons = buttonStateOf(me);
        if (event.type == EventType::MouseDown)
            r = onMouseDown(where, buttons);
        else if (event.type == EventType::MouseMove)
            r = onMouseMoved(where, buttons);
        else
            r = onMouseUp(where, buttons);
        break;
    }
    case EventType::MouseCancel:
        r = onMouseCancel();
        break;
    default:
        break;
    }
    // Not handled and not implemented leave the event unconsumed for the host.
    event.consumed = r == kMouseEventHandled ||
                     r == kMouseDownEventHandledButDontNeedMovedOrUpEvents ||
                     r == kMouseMoveEventHandledButDontNeedMoreEvents;
    return event.consumed;
}

} // namespace VSTGUI
