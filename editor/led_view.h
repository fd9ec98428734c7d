#pragma once

// One indicator LED: a dark lens, a glow of six translucent rings, a lit core and a faint rim.
// Brightness 0 is dark, 1 or more fully lit. A two-colour LED takes both user outputs and picks
// its colour from them. Takes no mouse input.

#include "vstgui/vstgui.h"

namespace fxcoreplug {

class LedView : public VSTGUI::CView {
public:
    LedView(const VSTGUI::CRect& size, VSTGUI::CColor colour, double diameter);
    LedView(const LedView& other) = default;
    ~LedView() override = default;

    // Redraws only when b moved more than 0.004 from the last accepted brightness.
    void setBrightness(float b);
    // Two-colour update (a: first user output, b: second); without setBiColour the same as
    // setBrightness(a).
    void setBrightness(float a, float b);
    // Switches to two-colour mode for good: a while b is brighter, b while both are lit.
    void setBiColour(VSTGUI::CColor a, VSTGUI::CColor b);

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CView* newCopy() const override { return new LedView(*this); }

    float getBrightness() const { return brightness; }
    VSTGUI::CColor getShownColour() const { return isBiColour ? shownColour : colour; }
    // The LED body: the diameter (or the view's smaller side when it is 0 or less) centred in
    // the view.
    VSTGUI::CRect bodyRect() const;

private:
    VSTGUI::CColor colour;
    VSTGUI::CColor biColourA{255, 255, 255, 255};
    VSTGUI::CColor biColourB{255, 255, 255, 255};
    VSTGUI::CColor shownColour{255, 255, 255, 255};
    bool isBiColour = false;
    double diameter;
    float brightness = 0.f;
};

} // namespace fxcoreplug
