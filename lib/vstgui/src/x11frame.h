#pragma once

// The platform side of an open CFrame: an X11 child window of the host's window on a
// connection of its own, drawn with cairo. Pixels are first drawn into a client-side backing
// image and the repainted rectangles copied to the window, so a repaint touches only the dirty
// region. The connection's fd is watched through the host's run loop; its events are also
// handled after every timer tick and after every flush, since cairo's round trips move events
// into xcb's queue without waking the fd. The host's hide and show unmap and map the window
// (unmapped, it draws nothing); a later set_parent reparents it. When the server destroys it
// (the host destroyed its own window around it), a press in progress is released as if the
// button had come up elsewhere, and nothing is drawn any more.

#include "vstgui/lib/cframe.h"
#include "vstgui/lib/platform/linux/x11runloop.h"

#include <cstdint>

#include <xcb/xcb.h>

typedef struct _cairo_surface cairo_surface_t;

namespace VSTGUI::X11 {

class Frame final : private IEventHandler {
public:
    // Null when the window cannot be made (see CFrame::open).
    static Frame* create(CFrame& frame, std::uint32_t parent, IRunLoop* loop);
    ~Frame() override;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    void setZoom(double zoom);
    // Handles queued events and repaints until neither is left (bounded).
    void pump();
    // Repaints now and then handles what the paint's round trips queued (a pump, unless one is
    // running already: that one handles the events).
    void paintNow();
    bool reparent(std::uint32_t parent);
    void setMapped(bool mapped);
    bool isMapped() const { return mapped; }
    IRunLoop* runLoop() const { return loop; }
    // 0 once the server has destroyed the window.
    std::uint32_t windowId() const { return windowGone ? 0 : window; }

private:
    Frame(CFrame& frame, IRunLoop* loop);
    bool open(std::uint32_t parent);
    void onEvent() override;
    bool handleEvents(); // true when at least one event was handled
    void handle(xcb_generic_event_t* event);
    void paint();
    // The press in progress will never see its release.
    void loseButtons();
    void resizeSurfaces();

    CFrame& frame;
    IRunLoop* loop;
    xcb_connection_t* conn = nullptr;
    std::uint32_t window = 0;
    std::uint32_t parentWindow = 0;
    bool mapped = true;         // as the host last asked (hide/show)
    bool windowGone = false;    // destroyed by the server (with its parent): draw nothing more
    std::uint32_t colormap = 0; // ours to free, or 0
    void* visual = nullptr;     // xcb_visualtype_t of the window
    cairo_surface_t* windowSurface = nullptr;
    cairo_surface_t* backing = nullptr;
    int pixelWidth = 0;
    int pixelHeight = 0;
    int fd = -1;
    bool fdWatched = false;
    bool pumping = false;
    std::int32_t heldButtons = 0; // CButtonState bits of the buttons down in our window
};

} // namespace VSTGUI::X11
