#pragma once

// A knob drawn from pre-rotated copies of its picture: drawing picks the copy that matches the
// value and never turns or resamples anything itself.

#include "vstgui/vstgui.h"

#include <cstdint>
#include <vector>

namespace fxcoreplug {

using FrameList = std::vector<VSTGUI::SharedPointer<VSTGUI::CBitmap>>;

// `count` copies of a picture turned from (-sweep - offset) to (+sweep - offset) degrees
// (positive turns clockwise on screen), scaled so that the longer side is `size` points (size
// <= 0 keeps the pixel size). Each copy keeps the source's scale factor and holds straight
// colour; pixels whose interpolated alpha is 0.5 or less are fully transparent.
//
// A copy is made the first time it is asked for and kept while the set lives, so a set costs
// only the copies that have been shown; the source's pixels are read once, at create. Main
// thread only, like the toolkit whose reference counts the copies carry.
class RotationFrames : public VSTGUI::CBaseObject {
public:
    // Null when no copy could be made: no source or no pixels, count <= 0, a zero output size.
    static VSTGUI::SharedPointer<RotationFrames> create(VSTGUI::CBitmap* source, int count,
                                                        double offset, double sweep, double size);
    // A set of copies made elsewhere; null entries stay null.
    explicit RotationFrames(FrameList made);

    int count() const { return int(frames.size()); }
    // Copy i (0 <= i < count), made now if it was not yet; null when it cannot be made (no
    // memory) or i is out of range.
    VSTGUI::CBitmap* frame(int i);
    // How many copies have been made so far, for tests and benchmarks.
    int framesMade() const { return made; }

private:
    // A source pixel with its colour channels multiplied by its alpha, as the colour samples
    // need them: whole numbers, so the products are exact.
    struct Weighted {
        std::int32_t r, g, b, a;
    };

    RotationFrames() = default;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> render(int i) const;

    FrameList frames; // null where not made yet
    int made = 0;
    std::vector<Weighted> src; // w x h, row by row; empty for a set made elsewhere
    int w = 0, h = 0;          // source pixels
    int dw = 0, dh = 0;        // copy pixels
    double scaleFactor = 1.0;
    double offset = 0, sweep = 0;
};

// Every copy of RotationFrames::create at once, lowest value first. An empty list means no
// copy could be made; a failure midway returns the copies made so far.
[[nodiscard]] FrameList makeRotationFrames(VSTGUI::CBitmap* source, int count, double offset,
                                           double sweep, double size);

class RotaryKnob : public VSTGUI::CKnob {
public:
    RotaryKnob(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int tag,
               VSTGUI::SharedPointer<RotationFrames> frames);
    RotaryKnob(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int tag,
               FrameList frames);
    RotaryKnob(const RotaryKnob& other) = default;
    ~RotaryKnob() override = default;

    // The copy shares the frame set.
    VSTGUI::CView* newCopy() const override { return new RotaryKnob(*this); }
    // The frame for the value, centred in the view; nothing without frames.
    void draw(VSTGUI::CDrawContext* context) override;

    // Index of the frame the value shows, -1 without frames.
    int frameIndex() const;
    RotationFrames* frameSet() const { return frames.get(); }

private:
    VSTGUI::SharedPointer<RotationFrames> frames;
};

} // namespace fxcoreplug
