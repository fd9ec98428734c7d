#pragma once

// The panel's lever toggles and footswitches. Both report begin-edit, value changes and
// end-edit to their listener and know nothing of parameters.

#include "vstgui/vstgui.h"

namespace fxcoreplug {

// A two- or three-position lever switch. Its value is the position: 0 up (top), 1 middle, 2
// down; a two-position toggle has 0 up and 1 down. A click on the upper, middle or lower part
// (halves for two positions) throws it there.
class ToggleView : public VSTGUI::CControl {
public:
    // positions: 2 or less gives two positions starting up, 3 or more three starting in the
    // middle. Any picture may be null.
    ToggleView(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int tag,
               VSTGUI::CBitmap* up, VSTGUI::CBitmap* mid, VSTGUI::CBitmap* down, int positions);
    ToggleView(const ToggleView& other) = default;
    ~ToggleView() override = default;

    int position() const;
    // Moves the lever without telling the listener (the editor following the plugin).
    void setPosition(int p);
    int positionCount() const { return positions; }
    // Index of the picture the current position shows: 0 up, 1 middle, 2 down.
    int pictureIndex() const;

    VSTGUI::CView* newCopy() const override { return new ToggleView(*this); }
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where,
                                          const VSTGUI::CButtonState& buttons) override;

private:
    VSTGUI::SharedPointer<VSTGUI::CBitmap> upBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> midBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> downBitmap;
    int positions;
};

// A footswitch: momentary (1 while the left button is held) or latching (each click flips).
// Its look does not change with the value.
class FootswitchView : public VSTGUI::CControl {
public:
    FootswitchView(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int tag,
                   VSTGUI::CBitmap* bitmap, bool momentary);
    FootswitchView(const FootswitchView& other) = default;
    ~FootswitchView() override = default;

    bool isMomentary() const { return momentary; }

    VSTGUI::CView* newCopy() const override { return new FootswitchView(*this); }
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where,
                                          const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where,
                                        const VSTGUI::CButtonState& buttons) override;
    // A momentary press whose release is lost returns to 0 and closes its edit, so the switch
    // can never stay down with an open gesture.
    VSTGUI::CMouseEventResult onMouseCancel() override;

private:
    // Returns an open momentary press to 0 and closes its gesture.
    void releaseMomentary();
    VSTGUI::SharedPointer<VSTGUI::CBitmap> bitmap;
    bool momentary;
    bool pressed = false; // a momentary press is open
};

} // namespace fxcoreplug
