#pragma once

#include "canvas.h"

namespace picgen {

// Bat-lever toggle seen from the front, lever thrown up, centred or down. The editor draws the
// picture unscaled and centred on the toggle's place.
void drawToggleUp(cairo_t* cr, const Canvas& canvas);
void drawToggleMid(cairo_t* cr, const Canvas& canvas);
void drawToggleDown(cairo_t* cr, const Canvas& canvas);

// Stomp switches seen from above. The editor draws them unscaled from the top-left corner of the
// footswitch place (about 82 points square), so the switch is centred on that square, not on the
// picture, whose sizes differ slightly (84.5 x 79.5 and 79 x 84.5 points).
void drawFootswitchLeft(cairo_t* cr, const Canvas& canvas);
void drawFootswitchRight(cairo_t* cr, const Canvas& canvas);

} // namespace picgen
