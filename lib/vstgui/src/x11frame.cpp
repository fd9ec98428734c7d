/*
 * Opens one X11 child window per CFrame on a connection of its own, paints it through a cairo
 * backing image, and turns X events into CFrame mouse and invalidation calls. Frame::pump is the
 * single place where work happens: it drains queued events and repaints the dirty region in
 * bounded rounds, and is reached from the fd watch (onEvent), from timer ticks through idleFrames,
 * and from CFrame calls such as paintNow, setZoom and reparent. Window pixels are divided by the
 * frame's zoom to get frame coordinates. The current run loop lives in a global set by
 * RunLoopScope, and s_frames lists each frame whose open succeeded, until its destructor.
 */
#include "x11frame.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace VSTGUI::X11 {

namespace {

IRunLoop* s_current = nullptr;
std::vector<Frame*> s_frames; // open platform frames; main thread

// xcb replies are malloc'd, so they are released with free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XReply = std::unique_ptr<T, FreeDeleter>;

// Returns the matching depth too, since the window must be created with the depth belonging to the
// parent's visual.
xcb_visualtype_t* findVisual(xcb_connection_t* c, xcb_visualid_t id, std::uint8_t* depthOut) {
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem; xcb_screen_next(&s)) {
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == id) {
                    if (depthOut) *depthOut = d.data->depth;
                    return v.data;
                }
            }
        }
    }
    return nullptr;
}

xcb_screen_t* screenOfRoot(xcb_connection_t* c, xcb_window_t root) {
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem; xcb_screen_next(&s))
        if (s.data->root == root) return s.data;
    return nullptr;
}

// X core button numbers: 1 left, 2 middle, 3 right, 8 and 9 map to kButton4 and kButton5; 4 to 7
// are wheel clicks handled apart and, like any other number, give 0.
std::int32_t buttonBit(std::uint8_t detail) {
    switch (detail) {
    case 1:
        return kLButton;
    case 2:
        return kMButton;
    case 3:
        return kRButton;
    case 8:
        return kButton4;
    case 9:
        return kButton5;
    default:
        return 0;
    }
}

std::int32_t stateBits(std::uint16_t state) {
    std::int32_t s = 0;
    if (state & XCB_MOD_MASK_SHIFT) s |= kShift;
    if (state & XCB_MOD_MASK_CONTROL) s |= kControl;
    // Mod1 is taken as Alt.
    if (state & XCB_MOD_MASK_1) s |= kAlt;
    if (state & XCB_BUTTON_MASK_1) s |= kLButton;
    if (state & XCB_BUTTON_MASK_2) s |= kMButton;
    if (state & XCB_BUTTON_MASK_3) s |= kRButton;
    return s;
}

} // namespace

IRunLoop* currentRunLoop() {
    return s_current;
}

// Scopes nest: each restores the loop that was current before it.
RunLoopScope::RunLoopScope(IRunLoop* loop) : previous(s_current) {
    s_current = loop;
}

RunLoopScope::~RunLoopScope() {
    s_current = previous;
}

void idleFrames(IRunLoop* loop) {
    // A pump may close frames (a click that ends in the host destroying the editor is not
    // possible from here, but stay safe): walk a copy and re-check membership.
    const std::vector<Frame*> frames = s_frames;
    for (Frame* f : frames) {
        if (std::find(s_frames.begin(), s_frames.end(), f) == s_frames.end()) continue;
        // Only frames on the ticking loop are pumped; frames of other loops wait for their own.
        if (f->runLoop() == loop) f->pump();
    }
}

Frame* Frame::create(CFrame& frame, std::uint32_t parent, IRunLoop* loop) {
    // A loop that can neither run timers nor watch fds would never deliver events, and parent 0
    // names no window.
    if (!loop || (!loop->canRunTimers() && !loop->canWatchFds()) || parent == 0) return nullptr;
    auto* f = new Frame(frame, loop);
    if (!f->open(parent)) {
        // Deleting a half-opened frame runs the destructor, which releases whatever open had made.
        delete f;
        return nullptr;
    }
    return f;
}

Frame::Frame(CFrame& fr, IRunLoop* l) : frame(fr), loop(l) {}

bool Frame::open(std::uint32_t parent) {
    // A null display name means the DISPLAY environment variable.
    conn = xcb_connect(nullptr, nullptr);
    if (!conn || xcb_connection_has_error(conn)) return false;

    // The parent decides visual and depth; a parent unknown to the server fails here.
    XReply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, parent), nullptr));
    XReply<xcb_get_geometry_reply_t> geom(
        xcb_get_geometry_reply(conn, xcb_get_geometry(conn, parent), nullptr));
    if (!attrs || !geom) return false;
    xcb_screen_t* screen = screenOfRoot(conn, geom->root);
    std::uint8_t depth = 0;
    auto* vt = findVisual(conn, attrs->visual, &depth);
    if (!screen || !vt) return false;
    visual = vt;

    xcb_colormap_t cmap = screen->default_colormap;
    // A visual other than the root's needs a colormap of its own for window creation; it is
    // remembered so the destructor frees it.
    if (attrs->visual != screen->root_visual) {
        colormap = xcb_generate_id(conn);
        xcb_create_colormap(conn, XCB_COLORMAP_ALLOC_NONE, colormap, geom->root, attrs->visual);
        cmap = colormap;
    }

    const double zoom = frame.getZoom();
    // At least one pixel per side, as X refuses zero sizes: 400x300 at zoom 1.5 is 600x450.
    pixelWidth = std::max(1, int(std::lround(frame.getWidth() * zoom)));
    pixelHeight = std::max(1, int(std::lround(frame.getHeight() * zoom)));
    window = xcb_generate_id(conn);
    const std::uint32_t mask =
        XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    // Values go in the bit order of mask: back pixmap, border pixel, event mask, colormap. With no
    // back pixmap the server paints no background into exposed areas; the next paint fills them.
    const std::uint32_t values[] = {
        XCB_BACK_PIXMAP_NONE, 0,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW |
            XCB_EVENT_MASK_STRUCTURE_NOTIFY,
        cmap};
    const xcb_void_cookie_t made = xcb_create_window_checked(
        conn, depth, window, parent, 0, 0, std::uint16_t(pixelWidth), std::uint16_t(pixelHeight), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, attrs->visual, mask, values);
    // The checked request makes a round trip, so a refused window fails open here rather than
    // erroring later.
    if (XReply<xcb_generic_error_t> err{xcb_request_check(conn, made)}) {
        window = 0;
        return false;
    }
    xcb_map_window(conn, window);
    parentWindow = parent;

    windowSurface = cairo_xcb_surface_create(conn, window, vt, pixelWidth, pixelHeight);
    // The backing image is where views draw; paint copies only its dirty parts to the window.
    backing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    if (cairo_surface_status(windowSurface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_status(backing) != CAIRO_STATUS_SUCCESS)
        return false;

    fd = xcb_get_file_descriptor(conn);
    // Without fd watching, events are handled only on timer ticks through idleFrames.
    if (loop->canWatchFds()) {
        // A host that offers fd watching but refuses ours would leave a window that never
        // takes input.
        fdWatched = loop->registerEventHandler(fd, this);
        if (!fdWatched) return false;
    }
    // Registered only after every step has succeeded.
    s_frames.push_back(this);
    xcb_flush(conn);
    return true;
}

Frame::~Frame() {
    // Leaving the registry first keeps idleFrames from pumping a frame being torn down.
    s_frames.erase(std::remove(s_frames.begin(), s_frames.end(), this), s_frames.end());
    if (fdWatched) loop->unregisterEventHandler(this);
    if (backing) cairo_surface_destroy(backing);
    if (windowSurface) {
        // The cairo device holds the connection: finish it before the connection goes, or a
        // later editor on a new connection trips over its cached state.
        cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(windowSurface));
        cairo_surface_finish(windowSurface);
        cairo_surface_destroy(windowSurface);
        if (device) {
            cairo_device_finish(device);
            cairo_device_destroy(device);
        }
    }
    if (conn) {
        // Skipped when the server already destroyed the window with its parent.
        if (window && !windowGone) xcb_destroy_window(conn, window);
        if (colormap) xcb_free_colormap(conn, colormap);
        // A round trip, so the server has destroyed the window when the host gets control
        // back: other clients (the host) see its parent without our child from then on.
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        xcb_disconnect(conn);
    }
}

// The backing image is recreated empty at the new size, so the caller must invalidate the whole
// frame, as setZoom does.
void Frame::resizeSurfaces() {
    const double zoom = frame.getZoom();
    pixelWidth = std::max(1, int(std::lround(frame.getWidth() * zoom)));
    pixelHeight = std::max(1, int(std::lround(frame.getHeight() * zoom)));
    const std::uint32_t size[] = {std::uint32_t(pixelWidth), std::uint32_t(pixelHeight)};
    xcb_configure_window(conn, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    cairo_xcb_surface_set_size(windowSurface, pixelWidth, pixelHeight);
    cairo_surface_destroy(backing);
    backing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
}

// The argument is unused: the size comes from frame.getZoom, which CFrame::setZoom updates before
// calling.
void Frame::setZoom(double) {
    resizeSurfaces();
    frame.invalidRect(frame.getViewSize());
    pump();
}

void Frame::onEvent() {
    pump();
}

void Frame::paintNow() {
    if (pumping)
        paint();
    else
        pump();
}

bool Frame::reparent(std::uint32_t parent) {
    if (parent == 0 || windowGone) return false;
    // The same parent succeeds without a request; another is checked with a round trip, so a
    // parent unknown to the server fails here.
    if (parent == parentWindow) return true;
    const xcb_void_cookie_t done = xcb_reparent_window_checked(conn, window, parent, 0, 0);
    if (XReply<xcb_generic_error_t> err{xcb_request_check(conn, done)}) return false;
    // The server unmaps and maps the window again on its own when it was mapped.
    parentWindow = parent;
    frame.invalidRect(frame.getViewSize());
    pump();
    return true;
}

void Frame::setMapped(bool m) {
    if (m == mapped || windowGone) return;
    mapped = m;
    if (mapped) {
        xcb_map_window(conn, window);
        // While unmapped, paint dropped every dirty rectangle, so mapping repaints the whole
        // frame.
        frame.invalidRect(frame.getViewSize());
        pump();
    } else {
        xcb_unmap_window(conn, window);
        // Flushed here since no pump follows to send the unmap.
        xcb_flush(conn);
    }
}

void Frame::loseButtons() {
    heldButtons = 0;
    frame.onMouseCancel();
}

void Frame::pump() {
    // The pumping flag stops reentry from paths that pump again from within a paint or an event,
    // such as paintNow.
    if (pumping || !conn) return;
    pumping = true;
    // At most 16 rounds, so a view that dirties itself on every paint cannot hold the caller
    // forever; the loop stops early on a round that handled no event and found nothing dirty.
    for (int round = 0; round < 16; ++round) {
        const bool handled = handleEvents();
        const bool dirty = frame.hasDirtyRegion();
        if (dirty) paint();
        if (!handled && !dirty) break;
    }
    if (xcb_connection_has_error(conn) && fdWatched) {
        // The server is gone: stop the host from waking us for a dead fd.
        loop->unregisterEventHandler(this);
        fdWatched = false;
    }
    pumping = false;
}

bool Frame::handleEvents() {
    bool any = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
        any = true;
        handle(e);
        std::free(e);
        // Stops once the CFrame reports itself closed, leaving later events unread.
        if (!frame.isOpen()) break;
    }
    return any;
}

void Frame::handle(xcb_generic_event_t* e) {
    const double zoom = frame.getZoom();
    // The top bit marks events sent by another client; masking it lets those be handled like the
    // server's own.
    switch (e->response_type & 0x7F) {
    case XCB_EXPOSE: {
        auto* ev = reinterpret_cast<xcb_expose_event_t*>(e);
        // Expose areas arrive in pixels and are divided by zoom: at zoom 2, x 10 and width 20 give
        // 5 to 15 in frame units.
        frame.invalidRect(CRect(ev->x / zoom, ev->y / zoom, (ev->x + ev->width) / zoom,
                                (ev->y + ev->height) / zoom));
        break;
    }
    case XCB_BUTTON_PRESS: {
        auto* ev = reinterpret_cast<xcb_button_press_event_t*>(e);
        CPoint where(ev->event_x / zoom, ev->event_y / zoom);
        // Buttons 4 to 7 are wheel clicks: 4 up, 5 down, 6 left, 7 right; 4 and 6 give +1, and
        // their releases are ignored.
        if (ev->detail >= 4 && ev->detail <= 7) {
            const float distance = (ev->detail == 4 || ev->detail == 6) ? 1.f : -1.f;
            const CMouseWheelAxis axis = ev->detail <= 5 ? kMouseWheelAxisY : kMouseWheelAxisX;
            frame.onWheel(where, axis, distance, CButtonState(stateBits(ev->state)));
            break;
        }
        const std::int32_t bit = buttonBit(ev->detail);
        heldButtons |= bit;
        // A press event's state shows buttons as they were before it, so this button's bit is
        // added.
        frame.onMouseDown(where, CButtonState(stateBits(ev->state) | bit));
        break;
    }
    case XCB_BUTTON_RELEASE: {
        auto* ev = reinterpret_cast<xcb_button_release_event_t*>(e);
        if (ev->detail >= 4 && ev->detail <= 7) break;
        const std::int32_t bit = buttonBit(ev->detail);
        heldButtons &= ~bit;
        CPoint where(ev->event_x / zoom, ev->event_y / zoom);
        // A release's state still includes the button, and the bit is cleared and then set again,
        // so the reported state always contains the released button.
        frame.onMouseUp(where, CButtonState((stateBits(ev->state) & ~bit) | bit));
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* ev = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        CPoint where(ev->event_x / zoom, ev->event_y / zoom);
        frame.onMouseMoved(where, CButtonState(stateBits(ev->state)));
        break;
    }
    case XCB_LEAVE_NOTIFY: {
        // Another client took the pointer while a button was down here: the release will
        // never come to us.
        auto* ev = reinterpret_cast<xcb_leave_notify_event_t*>(e);
        // Only a grab-mode leave while a button is held cancels; an ordinary leave keeps the
        // press, since X keeps delivering to the window where it began.
        if (ev->mode == XCB_NOTIFY_MODE_GRAB && heldButtons) {
            heldButtons = 0;
            frame.onMouseCancel();
        }
        break;
    }
    case XCB_UNMAP_NOTIFY:
        // An unmapped window gets no release, so the press is cancelled.
        loseButtons();
        break;
    case XCB_DESTROY_NOTIFY:
        // The host destroyed our window, usually with its own window around it.
        if (reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == window) {
            windowGone = true;
            loseButtons();
        }
        break;
    default:
        break;
    }
}

void Frame::paint() {
    const std::vector<CRect> region = frame.takeDirtyRegion();
    // Nothing shows: what is dirty now is repainted whole when the window is mapped again.
    if (region.empty() || !mapped || windowGone) return;
    const double zoom = frame.getZoom();
    cairo_t* bcr = cairo_create(backing);
    std::vector<CRect> pixels;
    for (const CRect& r : region) {
        cairo_save(bcr);
        // Each rectangle is drawn in frame units, with the zoom applied to the context and undone
        // by restore before the next.
        cairo_scale(bcr, zoom, zoom);
        {
            CDrawContext context(bcr, zoom);
            frame.stats.viewsDrawn += std::uint64_t(frame.drawRect(&context, r));
            ++frame.stats.paints;
        }
        cairo_restore(bcr);
        CRect px(r.left * zoom, r.top * zoom, r.right * zoom, r.bottom * zoom);
        // The rectangle is scaled to pixels, made whole-pixel and clipped to the surface; one that
        // clips away is not copied.
        px.makeIntegral();
        px.bound(CRect(0, 0, pixelWidth, pixelHeight));
        if (!px.isEmpty()) pixels.push_back(px);
    }
    cairo_destroy(bcr);
    cairo_surface_flush(backing);
    // Copy each repainted rectangle on its own: a source limited to the rectangle keeps cairo
    // from sending the whole backing image to the server.
    cairo_t* wcr = cairo_create(windowSurface);
    // SOURCE replaces the window's pixels, alpha included, instead of blending over what is there.
    cairo_set_operator(wcr, CAIRO_OPERATOR_SOURCE);
    for (const CRect& px : pixels) {
        cairo_surface_t* part = cairo_surface_create_for_rectangle(backing, px.left, px.top,
                                                                   px.getWidth(), px.getHeight());
        cairo_set_source_surface(wcr, part, px.left, px.top);
        cairo_rectangle(wcr, px.left, px.top, px.getWidth(), px.getHeight());
        cairo_fill(wcr);
        cairo_surface_destroy(part);
    }
    cairo_destroy(wcr);
    cairo_surface_flush(windowSurface);
    // Flushed so the server receives the copies now rather than at the next request.
    xcb_flush(conn);
}

} // namespace VSTGUI::X11
