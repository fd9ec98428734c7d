#include "knobs.h"

#include "paint.h"

#include <algorithm>
#include <cmath>

namespace picgen {

namespace {

// Outer radius of a knob that fills its picture, with room for the antialiased rim.
double knobRadius(const Canvas& c) {
    return std::min(c.w, c.h) / 2 - 0.6;
}

// A disc filled with concentric shading: `centre` in the middle, `edge` at the rim.
void shadedDisc(cairo_t* cr, double x, double y, double r, Rgb centre, Rgb edge, double mid = 0.6) {
    cairo_pattern_t* p = cairo_pattern_create_radial(x, y, 0, x, y, r);
    addStop(p, 0, centre);
    addStop(p, mid, mix(centre, edge, 0.45));
    addStop(p, 1, edge);
    circle(cr, x, y, r);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void ring(cairo_t* cr, double x, double y, double r, double width, Rgb c, double alpha) {
    circle(cr, x, y, r);
    cairo_set_line_width(cr, width);
    setSource(cr, c, alpha);
    cairo_stroke(cr);
}

// Grip ridges round the skirt between radius r0 and r1: each ridge a lit crest and a dark
// groove, so the edge reads as knurled at every rotation.
void knurl(cairo_t* cr, double x, double y, double r0, double r1, int ridges, double strength) {
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    const double step = 2 * M_PI / ridges;
    const double width = r1 * step * 0.42;
    for (int i = 0; i < ridges; ++i) {
        const double a = i * step;
        const double ca = std::cos(a), sa = std::sin(a);
        cairo_move_to(cr, x + r0 * ca, y + r0 * sa);
        cairo_line_to(cr, x + r1 * ca, y + r1 * sa);
        cairo_set_line_width(cr, width);
        setSource(cr, {0, 0, 0}, 0.55 * strength);
        cairo_stroke(cr);
        const double b = a + step / 2;
        const double cb = std::cos(b), sb = std::sin(b);
        cairo_move_to(cr, x + r0 * cb, y + r0 * sb);
        cairo_line_to(cr, x + r1 * cb, y + r1 * sb);
        cairo_set_line_width(cr, width * 0.45);
        setSource(cr, {1, 1, 1}, 0.22 * strength);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// Fine turned rings of a machined metal face.
void machinedRings(cairo_t* cr, double x, double y, double r, double spacing, std::uint32_t seed) {
    Rng rng(seed);
    for (double rr = spacing; rr < r; rr += spacing) {
        const double v = rng.next();
        ring(cr, x, y, rr, spacing * 0.5, v > 0.5 ? Rgb{1, 1, 1} : Rgb{0, 0, 0},
             0.05 + 0.08 * rng.next());
    }
}

void pointerLine(cairo_t* cr, double x, double y, double r0, double r1, double width, Rgb c) {
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x, y - r0);
    cairo_line_to(cr, x, y - r1);
    setSource(cr, c);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Engraved groove: a dark cut with a faint lit lip on both sides.
void engravedPointer(cairo_t* cr, double x, double y, double r0, double r1, double width) {
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width * 1.6);
    cairo_move_to(cr, x, y - r0);
    cairo_line_to(cr, x, y - r1);
    setSource(cr, {1, 1, 1}, 0.35);
    cairo_stroke(cr);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x, y - r0);
    cairo_line_to(cr, x, y - r1);
    setSource(cr, hex(0x15161a));
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Plastic "cap and skirt" knob: knurled skirt, raised top with a soft sheen, printed line.
struct CapKnob {
    Rgb skirt;
    Rgb cap;
    Rgb pointer;
    int ridges;
    double capRatio;    // cap radius / knob radius
    double sheen;       // strength of the concentric highlight on the cap
    double ridgeShadow; // contrast of the knurl
};

void drawCapKnob(cairo_t* cr, const Canvas& c, const CapKnob& k) {
    const double x = c.cx(), y = c.cy(), r = knobRadius(c);
    // Skirt body, darker towards its outer edge.
    shadedDisc(cr, x, y, r, shade(k.skirt, 0.08), shade(k.skirt, -0.35), 0.8);
    knurl(cr, x, y, r * (k.capRatio + 0.04), r * 0.985, k.ridges, k.ridgeShadow);
    ring(cr, x, y, r - 0.5, 1.0, {0, 0, 0}, 0.55);
    // Cap casts a thin ring of shade onto the skirt.
    cairo_pattern_t* lip =
        cairo_pattern_create_radial(x, y, r * k.capRatio * 0.96, x, y, r * (k.capRatio + 0.08));
    addStop(lip, 0, {0, 0, 0}, 0.45);
    addStop(lip, 1, {0, 0, 0}, 0);
    circle(cr, x, y, r * (k.capRatio + 0.08));
    cairo_set_source(cr, lip);
    cairo_fill(cr);
    cairo_pattern_destroy(lip);
    // Cap.
    const double rc = r * k.capRatio;
    shadedDisc(cr, x, y, rc, shade(k.cap, k.sheen), shade(k.cap, -0.22), 0.55);
    ring(cr, x, y, rc - 0.6, 1.2, shade(k.cap, 0.45), 0.55);
    ring(cr, x, y, rc * 0.62, rc * 0.5, {1, 1, 1}, 0.03);
    // Printed line from near the middle across the skirt, the way it is read from a distance.
    pointerLine(cr, x, y, rc * 0.28, r * 0.9, std::max(1.6, r * 0.085), k.pointer);
}

} // namespace

void drawKnobBlack(cairo_t* cr, const Canvas& c) {
    drawCapKnob(cr, c, {hex(0x1c1c1e), hex(0x26272a), hex(0xf4f1e8), 44, 0.74, 0.12, 1.0});
}

void drawKnobWhite(cairo_t* cr, const Canvas& c) {
    drawCapKnob(cr, c, {hex(0xd9d5ca), hex(0xf1eee6), hex(0x17171a), 44, 0.74, 0.5, 0.7});
}

void drawKnobSmall(cairo_t* cr, const Canvas& c) {
    drawCapKnob(cr, c, {hex(0x1b1b1d), hex(0x2a2b2e), hex(0xf4f1e8), 28, 0.7, 0.12, 1.0});
}

namespace {

// Large glossy coloured knob: coloured skirt and cap, wide lit rim, line in a contrasting ink.
void drawGlossKnob(cairo_t* cr, const Canvas& c, Rgb colour, Rgb pointer) {
    drawCapKnob(cr, c, {shade(colour, -0.12), colour, pointer, 60, 0.78, 0.28, 0.6});
    const double x = c.cx(), y = c.cy(), r = knobRadius(c) * 0.78;
    // Glossy ring of light round the cap, the same at every rotation.
    cairo_pattern_t* g = cairo_pattern_create_radial(x, y, r * 0.55, x, y, r * 0.95);
    addStop(g, 0, {1, 1, 1}, 0);
    addStop(g, 0.6, {1, 1, 1}, 0.16);
    addStop(g, 1, {1, 1, 1}, 0);
    circle(cr, x, y, r * 0.95);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

} // namespace

void drawKnobLargeBlue(cairo_t* cr, const Canvas& c) {
    drawGlossKnob(cr, c, hex(0x1f5fbf), hex(0xf7f5ef));
}

void drawKnobLargeOrange(cairo_t* cr, const Canvas& c) {
    drawGlossKnob(cr, c, hex(0xe8661c), hex(0xf7f5ef));
}

void drawKnobLargeYellow(cairo_t* cr, const Canvas& c) {
    drawGlossKnob(cr, c, hex(0xf2c12e), hex(0x1b1a17));
}

void drawKnobLargeWhite(cairo_t* cr, const Canvas& c) {
    drawGlossKnob(cr, c, hex(0xeeebe3), hex(0x1b1a17));
}

void drawKnobFluted(cairo_t* cr, const Canvas& c) {
    const double x = c.cx(), y = c.cy(), r = knobRadius(c);
    const int flutes = 18;
    const double depth = r * 0.07;
    // Scalloped outline: r(a) dips between the flutes.
    cairo_new_path(cr);
    for (int i = 0; i <= 720; ++i) {
        const double a = 2 * M_PI * i / 720;
        const double rr = r - depth * (0.5 - 0.5 * std::cos(flutes * a));
        cairo_line_to(cr, x + rr * std::cos(a), y + rr * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_pattern_t* body = cairo_pattern_create_radial(x, y, 0, x, y, r);
    addStop(body, 0, hex(0x3a3b3f));
    addStop(body, 0.7, hex(0x2b2c30));
    addStop(body, 1, hex(0x0e0e10));
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    // Each flute: a lit crest and a shaded hollow running down the skirt.
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < flutes; ++i) {
        const double a = 2 * M_PI * i / flutes;
        const double h = a + M_PI / flutes;
        cairo_move_to(cr, x + r * 0.74 * std::cos(a), y + r * 0.74 * std::sin(a));
        cairo_line_to(cr, x + (r - 1.2) * std::cos(a), y + (r - 1.2) * std::sin(a));
        cairo_set_line_width(cr, r * 0.05);
        setSource(cr, {1, 1, 1}, 0.22);
        cairo_stroke(cr);
        cairo_move_to(cr, x + r * 0.74 * std::cos(h), y + r * 0.74 * std::sin(h));
        cairo_line_to(cr, x + (r - depth - 0.5) * std::cos(h), y + (r - depth - 0.5) * std::sin(h));
        cairo_set_line_width(cr, r * 0.09);
        setSource(cr, {0, 0, 0}, 0.5);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    // Brushed aluminium insert on top.
    const double ri = r * 0.64;
    ring(cr, x, y, ri + 1.0, 2.0, {0, 0, 0}, 0.6);
    shadedDisc(cr, x, y, ri, hex(0xe4e6e9), hex(0x9a9ea4), 0.7);
    machinedRings(cr, x, y, ri, 0.55, 0x51f7u);
    ring(cr, x, y, ri - 0.5, 1.0, {1, 1, 1}, 0.5);
    engravedPointer(cr, x, y, ri * 0.2, ri * 0.9, std::max(1.3, r * 0.06));
    // The skirt carries the line on to the rim as a white tick.
    pointerLine(cr, x, y, ri + 2.5, r - 2.0, std::max(1.4, r * 0.06), hex(0xf2f2ee));
}

void drawKnobBrutal(cairo_t* cr, const Canvas& c) {
    const double x = c.cx(), y = c.cy(), r = knobRadius(c);
    // Coarse knurled aluminium skirt.
    shadedDisc(cr, x, y, r, hex(0xc9ccd0), hex(0x5e6167), 0.85);
    knurl(cr, x, y, r * 0.8, r * 0.99, 72, 1.3);
    ring(cr, x, y, r - 0.5, 1.0, {0, 0, 0}, 0.6);
    // Chamfer between skirt and face: a bright turned band.
    cairo_pattern_t* ch = cairo_pattern_create_radial(x, y, r * 0.74, x, y, r * 0.81);
    addStop(ch, 0, hex(0x6a6d72));
    addStop(ch, 0.35, hex(0xf3f4f6));
    addStop(ch, 1, hex(0x7d8086));
    circle(cr, x, y, r * 0.81);
    cairo_set_source(cr, ch);
    cairo_fill(cr);
    cairo_pattern_destroy(ch);
    // Black anodised face with turned rings.
    const double rf = r * 0.74;
    shadedDisc(cr, x, y, rf, hex(0x34363b), hex(0x17181b), 0.7);
    machinedRings(cr, x, y, rf, 0.6, 0xb7a1u);
    // Centre boss.
    shadedDisc(cr, x, y, rf * 0.22, hex(0x4a4d53), hex(0x1d1e21), 0.6);
    ring(cr, x, y, rf * 0.22, 1.0, {1, 1, 1}, 0.18);
    // Deep pointer slot filled with red, running out over the chamfer.
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, x, y - rf * 0.34);
    cairo_line_to(cr, x, y - r * 0.86);
    cairo_set_line_width(cr, r * 0.09);
    setSource(cr, hex(0x0a0a0b));
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, r * 0.055);
    setSource(cr, hex(0xe0312a));
    cairo_stroke(cr);
    cairo_restore(cr);
}

} // namespace picgen
