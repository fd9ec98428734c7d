#pragma once

#include "canvas.h"

namespace picgen {

// Knob faces. Every knob points straight up and is centred on the picture: the editor turns the
// picture about its centre by up to 135 degrees either way, so nothing in it may assume a light
// direction that stays fixed on screen, and the area outside the knob is transparent.
void drawKnobBlack(cairo_t* cr, const Canvas& canvas);
void drawKnobWhite(cairo_t* cr, const Canvas& canvas);
void drawKnobFluted(cairo_t* cr, const Canvas& canvas);
void drawKnobLargeBlue(cairo_t* cr, const Canvas& canvas);
void drawKnobLargeOrange(cairo_t* cr, const Canvas& canvas);
void drawKnobLargeYellow(cairo_t* cr, const Canvas& canvas);
void drawKnobLargeWhite(cairo_t* cr, const Canvas& canvas);
void drawKnobBrutal(cairo_t* cr, const Canvas& canvas);
void drawKnobSmall(cairo_t* cr, const Canvas& canvas);

} // namespace picgen
