#pragma once

// A knob drawn from pre-rotated copies of its picture: the copies are made once when the editor
// opens, and drawing picks the copy that matches the value.

#include "vstgui/vstgui.h"

#include <vector>

namespace fxcoreplug {

using FrameList = std::vector<VSTGUI::SharedPointer<VSTGUI::CBitmap>>;

// `count` copies of `source` turned from (-sweep - offset) to (+sweep - offset) degrees
// (positive turns clockwise on screen), scaled so that the longer side is `size` points
// (size <= 0 keeps the pixel size). Each copy keeps the source's scale factor and holds
// straight colour; pixels whose interpolated alpha is 0.5 or less are fully transparent. An
// empty list means no frame could be made; a failure midway returns the frames made so far.
[[nodiscard]] FrameList makeRotationFrames(VSTGUI::CBitmap* source, int count, double offset,
                                           double sweep, double size);

class RotaryKnob : public VSTGUI::CKnob {
public:
    RotaryKnob(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int tag,
               FrameList frames);
    RotaryKnob(const RotaryKnob& other) = default;
    ~RotaryKnob() override = default;

    VSTGUI::CView* newCopy() const override { return new RotaryKnob(*this); }
    // The frame for the value, centred in the view; nothing without frames.
    void draw(VSTGUI::CDrawContext* context) override;

    // Index of the frame the value shows, -1 without frames.
    int frameIndex() const;
    const FrameList& frameList() const { return frames; }

private:
    FrameList frames;
};

} // namespace fxcoreplug
