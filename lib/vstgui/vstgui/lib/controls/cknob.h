#pragma once

// A rotary knob. Dragging with the left button while CFrame::kDefaultKnobMode is kLinearMode
// turns it: right and up increase the value, 200 points of travel span the whole range. The
// press opens an edit, every move that changes the value reports it, the release closes the
// edit; a cancelled press restores the value the drag started from. The wheel steps the value
// by the wheel increment.

#include "ccontrol.h"

namespace VSTGUI {

class CKnob : public CControl {
public:
    CKnob(const CRect& size, IControlListener* listener, int32_t tag, CBitmap* background,
          CBitmap* handle, const CPoint& offset = CPoint(0, 0), int32_t drawStyle = 0);
    CKnob(const CKnob& other);

    void setDrawStyle(int32_t style) { drawStyle = style; }
    int32_t getDrawStyle() const { return drawStyle; }
    CBitmap* getHandleBitmap() const { return handle.get(); }

    void draw(CDrawContext* context) override;
    CView* newCopy() const override { return new CKnob(*this); }
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;

    static constexpr CCoord kLinearRange = 200.0; // points of drag for the whole range

protected:
    SharedPointer<CBitmap> handle;
    CPoint offset;
    int32_t drawStyle;

private:
    bool dragging = false;
    CPoint dragStart;
    float dragStartValue = 0.f;
};

} // namespace VSTGUI
