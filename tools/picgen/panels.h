#pragma once

#include "canvas.h"

namespace picgen {

// Pedal panels, 394 x 722 points: the enclosure top with its printing, screws and the bezels of
// the LEDs, fitted to the control places of its layout (panel_layouts.h). Knobs, toggles,
// footswitches and the lit LEDs are the editor's own views drawn on top.
void drawPanelOrvane(cairo_t* cr, const Canvas& canvas);
void drawPanelPellory(cairo_t* cr, const Canvas& canvas);
void drawPanelQuistral(cairo_t* cr, const Canvas& canvas);
void drawPanelVellomire(cairo_t* cr, const Canvas& canvas);
void drawPanelHarnbeck(cairo_t* cr, const Canvas& canvas);
void drawPanelSollary(cairo_t* cr, const Canvas& canvas);

} // namespace picgen
