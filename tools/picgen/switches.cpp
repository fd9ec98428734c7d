#include "switches.h"

#include "paint.h"

#include <cmath>

namespace picgen {

namespace {

// Bright chrome: a linear sweep with a hard horizon, the look of polished metal under a lamp.
cairo_pattern_t* chrome(double x0, double y0, double x1, double y1) {
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    addStop(p, 0, hex(0xfafbfc));
    addStop(p, 0.38, hex(0xc3c7cc));
    addStop(p, 0.5, hex(0x6e7379));
    addStop(p, 0.62, hex(0x9ea3a9));
    addStop(p, 1, hex(0xe4e7ea));
    return p;
}

void fillWith(cairo_t* cr, cairo_pattern_t* p) {
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void softShadow(cairo_t* cr, double x, double y, double r, double alpha) {
    cairo_pattern_t* p = cairo_pattern_create_radial(x, y, r * 0.6, x, y, r);
    addStop(p, 0, {0, 0, 0}, alpha);
    addStop(p, 1, {0, 0, 0}, 0);
    circle(cr, x, y, r);
    fillWith(cr, p);
}

// Hex nut with chamfered corners: six faces lit from the top left, a turned chamfer ring.
void hexNut(cairo_t* cr, double x, double y, double r, double rotation) {
    for (int i = 0; i < 6; ++i) {
        const double a0 = rotation + M_PI / 3 * i, a1 = a0 + M_PI / 3;
        const double mid = (a0 + a1) / 2;
        // Faces turned towards the upper left catch the light.
        const double lit = 0.5 + 0.5 * std::cos(mid - (-3 * M_PI / 4));
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + r * std::cos(a0), y + r * std::sin(a0));
        cairo_line_to(cr, x + r * std::cos(a1), y + r * std::sin(a1));
        cairo_close_path(cr);
        setSource(cr, mix(hex(0x5d6167), hex(0xf0f2f4), lit));
        cairo_fill(cr);
    }
    regularPolygon(cr, x, y, r, 6, rotation);
    cairo_set_line_width(cr, 0.6);
    setSource(cr, {0, 0, 0}, 0.45);
    cairo_stroke(cr);
    // Chamfer where the turned face meets the flats.
    const double rc = r * 0.8;
    circle(cr, x, y, rc);
    fillWith(cr, chrome(x - rc, y - rc, x + rc, y + rc));
}

void threadedBushing(cairo_t* cr, double x, double y, double r) {
    circle(cr, x, y, r);
    cairo_pattern_t* p = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
    addStop(p, 0, hex(0xb9bdc2));
    addStop(p, 1, hex(0x43474c));
    fillWith(cr, p);
    for (double rr = r * 0.55; rr < r; rr += 0.7) {
        circle(cr, x, y, rr);
        cairo_set_line_width(cr, 0.3);
        setSource(cr, {0, 0, 0}, 0.25);
        cairo_stroke(cr);
    }
    circle(cr, x, y, r * 0.55);
    setSource(cr, hex(0x1c1d20));
    cairo_fill(cr);
}

// dir: -1 lever thrown up, +1 down, 0 centred (pointing at the viewer).
void toggle(cairo_t* cr, const Canvas& c, int dir) {
    const double x = c.cx(), y = c.cy();
    softShadow(cr, x + 0.6, y + 1.6, 21.5, 0.55);
    // Flat washer, then the nut and the bushing the lever comes out of.
    circle(cr, x, y, 18.5);
    cairo_pattern_t* washer = cairo_pattern_create_linear(x - 19, y - 19, x + 19, y + 19);
    addStop(washer, 0, hex(0xb4b8bd));
    addStop(washer, 0.5, hex(0x7b8086));
    addStop(washer, 1, hex(0x3e4247));
    fillWith(cr, washer);
    circle(cr, x, y, 18.5);
    cairo_set_line_width(cr, 0.6);
    setSource(cr, {0, 0, 0}, 0.5);
    cairo_stroke(cr);
    hexNut(cr, x, y, 15.5, M_PI / 6);
    threadedBushing(cr, x, y, 8.2);

    if (dir == 0) {
        // Lever seen end-on: the round bat tip hides the shaft.
        softShadow(cr, x + 0.8, y + 2.0, 8.5, 0.6);
        circle(cr, x, y, 6.4);
        cairo_pattern_t* tip = cairo_pattern_create_radial(x - 2, y - 2.2, 0.4, x, y, 6.4);
        addStop(tip, 0, hex(0xffffff));
        addStop(tip, 0.35, hex(0xd4d8dc));
        addStop(tip, 0.8, hex(0x767b82));
        addStop(tip, 1, hex(0x3f4348));
        fillWith(cr, tip);
        circle(cr, x, y, 6.4);
        cairo_set_line_width(cr, 0.5);
        setSource(cr, {0, 0, 0}, 0.5);
        cairo_stroke(cr);
        return;
    }

    const double len = 21.5;
    const double tipY = y + dir * len;
    // Shadow of the lever on the nut and panel below it.
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 3; i >= 1; --i) {
        cairo_move_to(cr, x + 1.0, y + 1.5);
        cairo_line_to(cr, x + 1.4, tipY + (dir > 0 ? 0.6 : 1.8));
        cairo_set_line_width(cr, 4 + i * 1.6);
        setSource(cr, {0, 0, 0}, 0.12);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    // Shaft: a tapered chrome rod, wider towards the bat.
    cairo_move_to(cr, x - 2.4, y);
    cairo_line_to(cr, x - 3.3, tipY - dir * 3);
    cairo_line_to(cr, x + 3.3, tipY - dir * 3);
    cairo_line_to(cr, x + 2.4, y);
    cairo_close_path(cr);
    cairo_pattern_t* rod = cairo_pattern_create_linear(x - 3.3, 0, x + 3.3, 0);
    addStop(rod, 0, hex(0x5b6066));
    addStop(rod, 0.3, hex(0xfafbfc));
    addStop(rod, 0.55, hex(0xb5bac0));
    addStop(rod, 1, hex(0x41454a));
    fillWith(cr, rod);
    // Bat: the flattened, rounded end of the lever, seen a little from above.
    cairo_save(cr);
    cairo_translate(cr, x, tipY);
    cairo_scale(cr, 4.4, 3.6);
    circle(cr, 0, 0, 1);
    cairo_restore(cr);
    cairo_pattern_t* bat = cairo_pattern_create_radial(x - 1.5, tipY - 1.6, 0.3, x, tipY, 4.6);
    addStop(bat, 0, hex(0xffffff));
    addStop(bat, 0.45, hex(0xc9cdd2));
    addStop(bat, 1, hex(0x50555b));
    fillWith(cr, bat);
    // Collar where the shaft leaves the bushing.
    circle(cr, x, y, 3.0);
    cairo_pattern_t* collar = cairo_pattern_create_radial(x - 0.8, y - 0.8, 0.2, x, y, 3.0);
    addStop(collar, 0, hex(0xf5f6f7));
    addStop(collar, 1, hex(0x5a5e64));
    fillWith(cr, collar);
}

// Stomp switch from above, centred on the footswitch place of about 82 x 82 points whose top
// left corner is the picture's.
void footswitch(cairo_t* cr, double nutRotation) {
    const double x = 41.0, y = 40.0;
    softShadow(cr, x + 0.8, y + 2.0, 39.0, 0.6);
    // Toothed lock washer.
    const int teeth = 36;
    cairo_new_path(cr);
    for (int i = 0; i <= teeth * 8; ++i) {
        const double a = 2 * M_PI * i / (teeth * 8);
        const double rr = 35.5 - 1.6 * (0.5 - 0.5 * std::cos(teeth * a));
        cairo_line_to(cr, x + rr * std::cos(a), y + rr * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_pattern_t* washer = cairo_pattern_create_linear(x - 36, y - 36, x + 36, y + 36);
    addStop(washer, 0, hex(0xdfe2e5));
    addStop(washer, 0.5, hex(0x8e9398));
    addStop(washer, 1, hex(0x54585d));
    fillWith(cr, washer);
    circle(cr, x, y, 33.0);
    cairo_set_line_width(cr, 0.8);
    setSource(cr, {0, 0, 0}, 0.35);
    cairo_stroke(cr);
    // Big hex nut.
    softShadow(cr, x + 0.6, y + 1.5, 33.5, 0.45);
    hexNut(cr, x, y, 30.5, nutRotation);
    // Threaded collar.
    circle(cr, x, y, 21.5);
    cairo_pattern_t* collar = cairo_pattern_create_linear(x - 21, y - 21, x + 21, y + 21);
    addStop(collar, 0, hex(0x4d5156));
    addStop(collar, 1, hex(0xd3d6da));
    fillWith(cr, collar);
    for (double rr = 17.5; rr < 21.5; rr += 0.8) {
        circle(cr, x, y, rr);
        cairo_set_line_width(cr, 0.35);
        setSource(cr, {0, 0, 0}, 0.3);
        cairo_stroke(cr);
    }
    // Gap round the plunger.
    circle(cr, x, y, 17.3);
    setSource(cr, hex(0x101113));
    cairo_fill(cr);
    // Domed actuator with its specular spot.
    circle(cr, x, y, 15.8);
    cairo_pattern_t* dome = cairo_pattern_create_radial(x - 5, y - 6, 0.5, x, y, 15.8);
    addStop(dome, 0, hex(0xffffff));
    addStop(dome, 0.25, hex(0xe6e9ec));
    addStop(dome, 0.7, hex(0x8a8f95));
    addStop(dome, 1, hex(0x3c4045));
    fillWith(cr, dome);
    // Turned rings on the dome.
    for (double rr = 4; rr < 15.5; rr += 2.2) {
        circle(cr, x, y, rr);
        cairo_set_line_width(cr, 0.4);
        setSource(cr, {1, 1, 1}, 0.12);
        cairo_stroke(cr);
    }
    // Reflection of the room on the lower edge of the dome.
    cairo_save(cr);
    circle(cr, x, y, 15.0);
    cairo_clip(cr);
    cairo_pattern_t* bounce = cairo_pattern_create_radial(x + 4, y + 9, 1, x + 4, y + 9, 9);
    addStop(bounce, 0, {1, 1, 1}, 0.35);
    addStop(bounce, 1, {1, 1, 1}, 0);
    circle(cr, x + 4, y + 9, 9);
    fillWith(cr, bounce);
    cairo_restore(cr);
}

} // namespace

void drawToggleUp(cairo_t* cr, const Canvas& c) {
    toggle(cr, c, -1);
}
void drawToggleMid(cairo_t* cr, const Canvas& c) {
    toggle(cr, c, 0);
}
void drawToggleDown(cairo_t* cr, const Canvas& c) {
    toggle(cr, c, 1);
}
void drawFootswitchLeft(cairo_t* cr, const Canvas&) {
    footswitch(cr, 0.12);
}
void drawFootswitchRight(cairo_t* cr, const Canvas&) {
    footswitch(cr, -0.09);
}

} // namespace picgen
