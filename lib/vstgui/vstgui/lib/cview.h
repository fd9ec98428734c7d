#pragma once

// The base of everything on a frame: a rectangle in frame coordinates that draws itself and may
// take mouse input. Views are reference counted; the container they are added to owns them.

#include "cbitmap.h"
#include "cbuttonstate.h"
#include "cdrawcontext.h"
#include "cgeometry.h"
#include "vstguibase.h"

namespace VSTGUI {

class CFrame;
class CViewContainer;

class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);
    CView(const CView& other);
    ~CView() override;

    // Draws the view into `context`, which is clipped to the part being repainted. The default
    // draws the background bitmap, if any, at the view's top-left corner.
    virtual void draw(CDrawContext* context);
    // A new view like this one, not attached to any container; the caller owns one reference.
    virtual CView* newCopy() const { return new CView(*this); }

    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseCancel();
    virtual bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                         const CButtonState& buttons);

    // Asks for the whole view to be drawn again at the frame's next repaint.
    void invalid();
    virtual void invalidRect(const CRect& rect);
    // true: the view wants a repaint (and asks the frame for one); false: it has drawn.
    virtual void setDirty(bool state = true);
    bool isDirty() const { return dirty; }

    void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    void setTransparency(bool state) { transparent = state; }
    bool getTransparency() const { return transparent; }
    void setVisible(bool state);
    bool isVisible() const { return visible; }

    const CRect& getViewSize() const { return size; }
    virtual void setViewSize(const CRect& rect, bool invalidate = true);
    CCoord getWidth() const { return size.getWidth(); }
    CCoord getHeight() const { return size.getHeight(); }

    void setBackground(CBitmap* bitmap) { background = bitmap; }
    CBitmap* getBackground() const { return background.get(); }

    CViewContainer* getParentView() const { return parent; }
    CFrame* getFrame() const;
    bool isAttached() const { return parent != nullptr; }

    // Called by the container that takes or gives up the view.
    virtual void attached(CViewContainer* container) { parent = container; }
    virtual void removed() { parent = nullptr; }

protected:
    CRect size;
    SharedPointer<CBitmap> background;

private:
    CViewContainer* parent = nullptr;
    bool dirty = false;
    bool mouseEnabled = true;
    bool transparent = false;
    bool visible = true;
};

} // namespace VSTGUI
