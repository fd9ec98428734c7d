#pragma once

#include <cairo.h>

namespace picgen {

// Drawing area of one picture in points. A picture is drawn in points and rendered at 1 or 2
// pixels per point, so "name" and "name@2x" are the same drawing; the @2x sizes are not always
// exact doubles (151 x 150 pixels is 75.5 x 75 points), so drawers centre on (w / 2, h / 2).
struct Canvas {
    double w;
    double h;
    double cx() const { return w / 2; }
    double cy() const { return h / 2; }
};

using Drawer = void (*)(cairo_t* cr, const Canvas& canvas);

} // namespace picgen
