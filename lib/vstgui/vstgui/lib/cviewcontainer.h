#pragma once

// A view that holds other views in drawing order (later ones on top). Child rectangles are in
// the coordinates of the frame: containers are not nested in this toolkit.

#include "cview.h"

#include <vector>

namespace VSTGUI {

class CViewContainer : public CView {
public:
    explicit CViewContainer(const CRect& size);
    ~CViewContainer() override;
    CViewContainer(const CViewContainer&) = delete;
    CViewContainer& operator=(const CViewContainer&) = delete;

    // Takes over the reference the caller holds on `view` (a freshly made view is handed over
    // as it is). False, and the reference is dropped, when view is null or already attached.
    bool addView(CView* view);
    bool removeView(CView* view, bool withForget = true);
    void removeAll(bool withForget = true);
    uint32_t getNbViews() const { return static_cast<uint32_t>(children.size()); }
    CView* getView(uint32_t index) const;

    // The topmost visible, mouse-enabled child under `where`, or null.
    CView* getViewAt(const CPoint& where) const;

    void draw(CDrawContext* context) override;
    // Draws the background and every child that overlaps `updateRect`; returns how many
    // children drew.
    virtual int drawRect(CDrawContext* context, const CRect& updateRect);

protected:
    std::vector<SharedPointer<CView>> children;
};

} // namespace VSTGUI
