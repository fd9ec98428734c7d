#pragma once

// The root container: owns every view of an editor, keeps the region that needs repainting,
// routes mouse input, and lives in a platform window (an X11 child of the host's window).
// Main (GUI) thread only.

#include "cviewcontainer.h"
#include "events.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace VSTGUI {

class VSTGUIEditorInterface;
class IPlatformFrameConfig;
namespace X11 {
class Frame;
}

enum class PlatformType { kHWND, kNSView, kX11EmbedWindowID, kDefaultNative = kX11EmbedWindowID };

// Knob drag modes; CFrame::kDefaultKnobMode picks the one every knob uses.
enum CKnobMode : int32_t { kCircularMode = 0, kRelativCircularMode, kLinearMode };

class CFrame : public CViewContainer {
public:
    CFrame(const CRect& size, VSTGUIEditorInterface* editor);

    // Creates the platform window inside `parent` (an X11 window id for kX11EmbedWindowID) on
    // the run loop current at this call (X11::RunLoopScope). False when the window cannot be
    // made: no display, a parent the server does not know, or a run loop that can run neither
    // timers nor fd watches; the frame stays closed then.
    bool open(void* parent, PlatformType type = PlatformType::kDefaultNative,
              IPlatformFrameConfig* config = nullptr);
    // Removes and releases every view, closes the window and drops the creator's reference
    // (which normally deletes the frame).
    void close();
    bool isOpen() const { return platform != nullptr; }
    // Moves the open window into another parent (same kind of id as open's). True when it is
    // there (also when it already was); false, with the window left where it was, when the
    // server refuses (an unknown parent) or the frame is closed.
    bool reparent(void* parent);
    // Maps or unmaps the open window. An unmapped window draws nothing; mapped again, it
    // repaints whole. Mapped after open.
    void setWindowVisible(bool visible);
    bool isWindowVisible() const;

    // Points to device pixels; the window is the frame size times the zoom.
    void setZoom(double zoom);
    double getZoom() const { return zoom; }

    void invalidRect(const CRect& rect) override;
    void setDirty(bool state = true) override;
    // Repaints the dirty region now (also done after every timer tick and X event), then handles
    // the X events that came in meanwhile.
    void paintDirty();
    bool hasDirtyRegion() const { return !dirtyRegion.empty(); }

    bool dispatchEvent(Event& event);
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;

    int drawRect(CDrawContext* context, const CRect& updateRect) override;

    static int32_t kDefaultKnobMode;

    // ---- inspection, for tests and benchmarks ----
    struct PaintStats {
        std::uint64_t paints = 0;     // dirty rectangles repainted
        std::uint64_t viewsDrawn = 0; // view draw calls made by those repaints
    };
    const PaintStats& paintStats() const { return stats; }
    // The whole view tree drawn into a new bitmap of the frame size times `scale` pixels
    // (straight RGBA); works whether or not the frame is open.
    PlatformBitmapPtr renderToBitmap(double scale) const;
    // The X11 window id of the open frame, 0 while closed or once the server destroyed it.
    std::uint32_t platformWindow() const;

private:
    ~CFrame() override;
    friend class X11::Frame;
    std::vector<CRect> takeDirtyRegion();

    double zoom = 1.0;
    std::unique_ptr<X11::Frame> platform;
    std::vector<CRect> dirtyRegion;
    SharedPointer<CView> mouseDownView;
    PaintStats stats;
};

} // namespace VSTGUI
