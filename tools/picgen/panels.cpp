/*
 * Paints the six pedal face pictures onto a cairo context whose size comes from Canvas. Each
 * drawPanel function looks up its control places by background name. It then paints the enclosure:
 * dark surround, shaded casting edge, and painted top face with a seeded texture and overhead
 * light. Next come corner screws, plus scales and shadows around the knob places. Labels are
 * printed relative to the knobs and footswitches, followed by the panel's name artwork, LED bezels
 * and badge. Scales and labels follow the places table, while the name artwork uses fixed
 * coordinates in points. Fixed Rng seeds make every run lay out the same texture.
 */
#include "panels.h"

#include "paint.h"
#include "panel_layouts.h"

#include <cmath>
#include <cstdio>

namespace picgen {

namespace {

// Selects the texture drawEnclosure lays over the face. Satin adds none.
enum class Finish { Flake, Brushed, Hammertone, Wrinkle, Satin };

// One panel's paint colour, texture and the seed that makes that texture repeatable.
struct Enclosure {
    Rgb paint;
    Finish finish;
    std::uint32_t seed;
};

constexpr double kInset = 3.0;     // enclosure edge inside the picture
constexpr double kCorner = 24.0;   // corner radius of the casting
constexpr double kFaceInset = 9.0; // top face inside the rounded edge

// Fills the current path with p and then drops the caller's reference. Cairo holds its own
// reference while p is the source, so the fill is unaffected.
void fillWith(cairo_t* cr, cairo_pattern_t* p) {
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void faceOutline(cairo_t* cr, const Canvas& c) {
    const double i = kFaceInset;
    // The corner radius shrinks by the 6-point gap between kFaceInset and kInset, so the face
    // corners stay concentric with the casting's: 24 - (9 - 3) = 18.
    roundedRect(cr, i, i, c.w - 2 * i, c.h - 2 * i, kCorner - (kFaceInset - kInset));
}

// Scatters one square fleck per 32 square points of canvas, so a 300×600 canvas gets 5625. Flecks
// with v above 0.82 (about 18%) are near-white sparkles with random alpha. Of the rest, v above
// 0.4 gives a lighter tone of the paint and lower v a darker one.
void flake(cairo_t* cr, const Canvas& c, Rgb paint, std::uint32_t seed) {
    Rng rng(seed);
    const int count = static_cast<int>(c.w * c.h / 32);
    for (int n = 0; n < count; ++n) {
        // The order of rng calls fixes the pattern. Adding or reordering a call changes every
        // fleck after it.
        const double x = rng.range(0, c.w), y = rng.range(0, c.h);
        const double v = rng.next();
        const double size = rng.range(0.35, 0.8);
        cairo_rectangle(cr, x, y, size, size);
        if (v > 0.82)
            setSource(cr, shade(paint, 0.75), 0.55 * rng.next());
        else
            setSource(cr, v > 0.4 ? shade(paint, 0.3) : shade(paint, -0.35), 0.35);
        cairo_fill(cr);
    }
}

// Half-point horizontal bands, each randomly lighter or darker at 1.5% to 6.5% alpha, form the
// grain. Then 500 longer streaks are laid over them; a streak may start up to 60 points left of
// the canvas.
void brushed(cairo_t* cr, const Canvas& c, std::uint32_t seed) {
    Rng rng(seed);
    for (double y = 0; y < c.h; y += 0.5) {
        const double v = rng.next();
        cairo_rectangle(cr, 0, y, c.w, 0.5);
        setSource(cr, v > 0.5 ? Rgb{1, 1, 1} : Rgb{0, 0, 0}, 0.015 + 0.05 * rng.next());
        cairo_fill(cr);
    }
    // Longer streaks that do not run the whole width.
    for (int n = 0; n < 500; ++n) {
        const double y = rng.range(0, c.h), x = rng.range(-60, c.w), len = rng.range(30, 160);
        cairo_rectangle(cr, x, y, len, rng.range(0.3, 0.8));
        setSource(cr, rng.next() > 0.5 ? Rgb{1, 1, 1} : Rgb{0, 0, 0}, 0.05);
        cairo_fill(cr);
    }
}

// One dimple per 70 square points, with radius 2 to 5.5, so a 300×600 canvas gets 2571.
void hammertone(cairo_t* cr, const Canvas& c, std::uint32_t seed) {
    Rng rng(seed);
    const int count = static_cast<int>(c.w * c.h / 70);
    for (int n = 0; n < count; ++n) {
        const double x = rng.range(0, c.w), y = rng.range(0, c.h), r = rng.range(2.0, 5.5);
        // Each dimple: shaded on its upper rim, lit on its lower rim.
        cairo_pattern_t* p = cairo_pattern_create_linear(x, y - r, x, y + r);
        addStop(p, 0, {0, 0, 0}, 0.16);
        // The transparent middle stop leaves the centre of each dimple the plain face colour.
        addStop(p, 0.5, {0, 0, 0}, 0.0);
        addStop(p, 1, {1, 1, 1}, 0.12);
        circle(cr, x, y, r);
        fillWith(cr, p);
    }
}

// Dense short strokes: one per 9 square points, each 0.6 to 1.8 long, at an angle from 0 to π,
// randomly light or dark at 7% alpha.
void wrinkle(cairo_t* cr, const Canvas& c, std::uint32_t seed) {
    Rng rng(seed);
    const int count = static_cast<int>(c.w * c.h / 9);
    // Cap and width are not restored here. drawEnclosure calls this inside its own save/restore,
    // which resets them.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 0.45);
    for (int n = 0; n < count; ++n) {
        const double x = rng.range(0, c.w), y = rng.range(0, c.h), a = rng.range(0, M_PI);
        const double l = rng.range(0.6, 1.8);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + l * std::cos(a), y + l * std::sin(a));
        setSource(cr, rng.next() > 0.5 ? Rgb{1, 1, 1} : Rgb{0, 0, 0}, 0.07);
        cairo_stroke(cr);
    }
}

// Cast enclosure seen from above: dark surroundings, the rounded edge of the casting, and a
// painted top face with a soft overhead light.
void drawEnclosure(cairo_t* cr, const Canvas& c, const Enclosure& e) {
    // The dark surround covers the whole canvas first, so the corners outside the rounded casting
    // stay dark.
    cairo_rectangle(cr, 0, 0, c.w, c.h);
    setSource(cr, hex(0x121214));
    cairo_fill(cr);

    // Rounded edge: lit along the top, falling into shade at the bottom and sides.
    roundedRect(cr, kInset, kInset, c.w - 2 * kInset, c.h - 2 * kInset, kCorner);
    // Stops at 2% and 97% keep most of the edge a flat midtone, with a narrow highlight at the
    // very top and a steeper shadow at the bottom.
    cairo_pattern_t* edge = cairo_pattern_create_linear(0, 0, 0, c.h);
    addStop(edge, 0, shade(e.paint, 0.35));
    addStop(edge, 0.02, shade(e.paint, 0.1));
    addStop(edge, 0.97, shade(e.paint, -0.45));
    addStop(edge, 1, shade(e.paint, -0.7));
    fillWith(cr, edge);
    // A second, translucent pass over the same outline adds a light left edge and a dark right
    // edge on top of the vertical gradient.
    cairo_pattern_t* sides = cairo_pattern_create_linear(0, 0, c.w, 0);
    addStop(sides, 0, {1, 1, 1}, 0.12);
    addStop(sides, 0.03, {1, 1, 1}, 0);
    addStop(sides, 0.97, {0, 0, 0}, 0);
    addStop(sides, 1, {0, 0, 0}, 0.3);
    roundedRect(cr, kInset, kInset, c.w - 2 * kInset, c.h - 2 * kInset, kCorner);
    fillWith(cr, sides);

    // Top face.
    cairo_save(cr);
    faceOutline(cr, c);
    // The clip keeps the textures, which cover the whole canvas, from spilling onto the casting
    // edge.
    cairo_clip(cr);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, 0, c.w * 0.25, c.h);
    addStop(face, 0, shade(e.paint, 0.1));
    addStop(face, 0.5, e.paint);
    addStop(face, 1, shade(e.paint, -0.16));
    cairo_paint(cr);
    // cairo_clip consumed the outline path, so it is built again for the face fill.
    faceOutline(cr, c);
    fillWith(cr, face);
    switch (e.finish) {
    case Finish::Flake:
        flake(cr, c, e.paint, e.seed);
        break;
    case Finish::Brushed:
        brushed(cr, c, e.seed);
        break;
    case Finish::Hammertone:
        hammertone(cr, c, e.seed);
        break;
    case Finish::Wrinkle:
        wrinkle(cr, c, e.seed);
        break;
    case Finish::Satin:
        break;
    }
    // Overhead light pooled on the upper half.
    cairo_pattern_t* light =
        cairo_pattern_create_radial(c.w * 0.42, c.h * 0.22, 10, c.w * 0.42, c.h * 0.3, c.h * 0.75);
    addStop(light, 0, {1, 1, 1}, 0.12);
    addStop(light, 1, {1, 1, 1}, 0);
    // Filling the whole canvas is enough, because the clip still limits the light to the face.
    cairo_rectangle(cr, 0, 0, c.w, c.h);
    fillWith(cr, light);
    cairo_restore(cr);

    // Where the face rolls over into the edge.
    faceOutline(cr, c);
    // The 1.2-wide stroke straddles the face outline: lit along the top, fading through the
    // middle, and dark along the bottom.
    cairo_set_line_width(cr, 1.2);
    cairo_pattern_t* rim = cairo_pattern_create_linear(0, 0, 0, c.h);
    addStop(rim, 0, {1, 1, 1}, 0.45);
    addStop(rim, 0.5, {1, 1, 1}, 0.12);
    addStop(rim, 1, {0, 0, 0}, 0.35);
    cairo_set_source(cr, rim);
    cairo_stroke(cr);
    cairo_pattern_destroy(rim);
}

// Each screw sits inset points in from its corner and has a different slot angle.
void cornerScrews(cairo_t* cr, const Canvas& c, double inset) {
    drawScrew(cr, inset, inset, 4.2, 0.3);
    drawScrew(cr, c.w - inset, inset, 4.2, 1.1);
    drawScrew(cr, inset, c.h - inset, 4.2, 0.8);
    drawScrew(cr, c.w - inset, c.h - inset, 4.2, 0.1);
}

// Scale of dots round a knob's travel, -135 to +135 degrees from straight up.
void tickArc(cairo_t* cr, double x, double y, double r, int count, double dot, Rgb ink) {
    // count dots are spread evenly over 270 degrees, so 11 dots are 27 degrees apart. The first,
    // last and middle dot, at index (count - 1) / 2 (5 of 11), are 1.45 times larger and more
    // opaque.
    for (int i = 0; i < count; ++i) {
        const double deg = -135 + 270.0 * i / (count - 1);
        // Subtracting 90 turns "degrees from straight up" into cairo's angle from +x with y down.
        // For example, -135 becomes -225, which lies down-left of the centre.
        const double a = (deg - 90) * M_PI / 180;
        const bool major = i == 0 || i == count - 1 || i == (count - 1) / 2;
        circle(cr, x + r * std::cos(a), y + r * std::sin(a), major ? dot * 1.45 : dot);
        setSource(cr, ink, major ? 0.95 : 0.75);
        cairo_fill(cr);
    }
}

// The knob whose pot equals skipPot gets no shadow. -1 matches no pot, so with -1 every knob is
// shadowed. Each shadow is nudged down by 3% of the knob size.
void knobShadows(cairo_t* cr, const PanelPlaces& p, int skipPot) {
    for (int i = 0; i < p.knobCount; ++i) {
        const KnobPlace& k = p.knobs[i];
        if (k.pot == skipPot) continue;
        drawContactShadow(cr, k.x, k.y + k.size * 0.03, k.size / 2, 0.55);
    }
}

void ledBezels(cairo_t* cr, const PanelPlaces& p) {
    for (int i = 0; i < p.ledCount; ++i) drawLedBezel(cr, p.leds[i].x, p.leds[i].y, p.leds[i].size);
}

const PanelPlaces& places(const char* background) {
    return *placesForBackground(background);
}

// Starts from the TextStyle defaults with the given size and tracking. Tracking defaults to 1
// point.
TextStyle label(double size, double tracking = 1.0) {
    TextStyle s;
    s.size = size;
    s.tracking = tracking;
    return s;
}

// Label centred under the knob of pot `pot`, `gap` points below its rim.
void labelUnder(cairo_t* cr, const PanelPlaces& p, int pot, const char* text, double gap,
                const TextStyle& style, Rgb ink) {
    // Finds the knob by matching pot rather than by index, so the label follows the table whatever
    // order it lists knobs in. A knob at y 120 of size 60 with gap 17 gets its baseline at 120 +
    // 30 + 17 = 167.
    for (int i = 0; i < p.knobCount; ++i) {
        const KnobPlace& k = p.knobs[i];
        if (k.pot == pot) drawInk(cr, style, text, k.x, k.y + k.size / 2 + gap, ink);
    }
}

void labelUnderFoot(cairo_t* cr, const FootPlace& f, const char* text, const TextStyle& style,
                    Rgb ink) {
    // The text is centred on f.x with its baseline at f.y + f.h / 2 + 17; for f.y 560 and f.h 40
    // the baseline is at 597.
    drawInk(cr, style, text, f.x, f.y + f.h / 2 + 17, ink);
}

// Rounded badge with a monogram, the maker's mark.
void badge(cairo_t* cr, double x, double y, const char* mark, Rgb plate, Rgb ink, double w = 38,
           double h = 20) {
    // A dark copy 0.8 points lower is filled first as a drop shadow. A radius of h/2 makes both
    // ends fully round.
    roundedRect(cr, x - w / 2, y - h / 2 + 0.8, w, h, h / 2);
    setSource(cr, {0, 0, 0}, 0.35);
    cairo_fill(cr);
    roundedRect(cr, x - w / 2, y - h / 2, w, h, h / 2);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y - h / 2, 0, y + h / 2);
    addStop(p, 0, shade(plate, 0.35));
    addStop(p, 0.5, plate);
    addStop(p, 1, shade(plate, -0.3));
    fillWith(cr, p);
    TextStyle s = label(h * 0.55, 0.6);
    s.family = "DejaVu Sans";
    s.slant = CAIRO_FONT_SLANT_OBLIQUE;
    // The baseline sits 0.2 h below the centre, so capitals set at 0.55 h come out about
    // vertically centred.
    drawText(cr, s, mark, x, y + h * 0.2, ink);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Vellomire: swell, tremolo and reverb. Plum metal-flake paint, cream and gold printing.

void drawPanelVellomire(cairo_t* cr, const Canvas& c) {
    // Every knob, LED and footswitch position below comes from this row.
    const PanelPlaces& p = places("qv-vellomire");
    const Rgb ink = hex(0xf3e9cf), gold = hex(0xd8ab52);
    drawEnclosure(cr, c, {hex(0x4a1a3b), Finish::Flake, 0x7e11u});
    cornerScrews(cr, c, 19);

    // Knob scales and their shadows; pot 3's place holds the mode toggle.
    for (int i = 0; i < p.knobCount; ++i) {
        const KnobPlace& k = p.knobs[i];
        if (k.pot == 3) continue;
        // Knobs wider than 50 points get 11 dots of size 1.0; smaller knobs get 7 dots of size
        // 0.8. The dots sit 5.5 points outside the rim.
        tickArc(cr, k.x, k.y, k.size / 2 + 5.5, k.size > 50 ? 11 : 7, k.size > 50 ? 1.0 : 0.8,
                gold);
    }
    // Pot 3 is the toggle, so it gets neither scale nor shadow.
    knobShadows(cr, p, 3);

    const TextStyle big = label(10.5, 1.4);
    labelUnder(cr, p, 0, "FALL\u00b7RATE", 17, big, ink);
    labelUnder(cr, p, 1, "TONE", 17, big, ink);
    labelUnder(cr, p, 2, "RISE\u00b7DEPTH", 17, big, ink);
    const TextStyle small = label(9, 1.2);
    labelUnder(cr, p, 4, "TIME", 18, small, ink);
    labelUnder(cr, p, 5, "SPACE", 18, small, ink);
    // Mode toggle: positions printed beside the lever's three throws.
    const KnobPlace& mode = p.knobs[3];
    drawInk(cr, small, "WAVE", mode.x, mode.y - 33, ink);
    // TOGG is left-aligned to start 27 points right of the lever; WAVE and MOM are centred above
    // and below it.
    drawInk(cr, small, "TOGG", mode.x + 27, mode.y + 3.5, ink, Align::Left);
    drawInk(cr, small, "MOM", mode.x, mode.y + 42, ink);

    // Name panel: gold rules framing ripples spreading over still water.
    const double top = 282, bottom = 508, mid = 392;
    // Each rule gets a thinner inner rule 4 points toward the middle: below the top rule and above
    // the bottom one.
    for (double y : {top, bottom}) {
        cairo_move_to(cr, 34, y);
        cairo_line_to(cr, c.w - 34, y);
        cairo_set_line_width(cr, 1.0);
        setSource(cr, gold, 0.9);
        cairo_stroke(cr);
        cairo_move_to(cr, 48, y + (y < mid ? 4 : -4));
        cairo_line_to(cr, c.w - 48, y + (y < mid ? 4 : -4));
        cairo_set_line_width(cr, 0.5);
        setSource(cr, gold, 0.6);
        cairo_stroke(cr);
    }
    cairo_save(cr);
    // The ripples are clipped 8 points inside both rules, so the widest ellipses stop short of
    // them.
    cairo_rectangle(cr, 20, top + 8, c.w - 40, bottom - top - 16);
    cairo_clip(cr);
    for (int i = 1; i <= 9; ++i) {
        cairo_save(cr);
        cairo_translate(cr, c.w / 2, mid + 10);
        cairo_scale(cr, 1.0, 0.3);
        // The radius grows with i squared, so the rings spread apart outward: i = 1 gives 13.52
        // and i = 9 gives 375.12, both squashed to 30% height.
        circle(cr, 0, 0, 16.0 * i * i * 0.22 + 10 * i);
        // The path is built under the squashed matrix, but stroking happens after the restore, so
        // the line width is not squashed.
        cairo_restore(cr);
        cairo_set_line_width(cr, 0.9);
        // Opacity falls by 0.05 per ring, from 0.5 down to 0.1.
        setSource(cr, gold, 0.55 - 0.05 * i);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    // Name plate shading so the name reads clearly over the ripples.
    cairo_pattern_t* plate = cairo_pattern_create_radial(c.w / 2, mid, 10, c.w / 2, mid, 150);
    addStop(plate, 0, hex(0x2a0c20), 0.75);
    addStop(plate, 1, hex(0x2a0c20), 0);
    cairo_save(cr);
    // The ellipse is built under a 0.45 vertical scale, while the radial gradient stays in
    // unscaled space. The fade is therefore circular, and the ellipse covers only its middle band.
    cairo_translate(cr, 0, mid);
    cairo_scale(cr, 1, 0.45);
    circle(cr, c.w / 2, 0, 150);
    cairo_restore(cr);
    cairo_set_source(cr, plate);
    cairo_fill(cr);
    cairo_pattern_destroy(plate);

    TextStyle name;
    name.family = "DejaVu Serif";
    name.slant = CAIRO_FONT_SLANT_ITALIC;
    name.weight = CAIRO_FONT_WEIGHT_BOLD;
    name.size = 50;
    name.tracking = 0.5;
    // The shadow copy is offset 1.2 right and 1.6 down at half opacity, and drawn before the gold
    // name so it sits underneath.
    drawText(cr, name, "Vellomire", c.w / 2 + 1.2, mid + 16 + 1.6, {0, 0, 0}, 0.5);
    // textPath only appends, so the path is cleared before the name outline is built for the
    // gradient fill.
    cairo_new_path(cr);
    textPath(cr, name, "Vellomire", c.w / 2, mid + 16);
    // The gradient runs from 38 points above the baseline to 2 below it: pale at the tops of the
    // letters and darker at their feet.
    cairo_pattern_t* goldFill = cairo_pattern_create_linear(0, mid - 22, 0, mid + 18);
    addStop(goldFill, 0, hex(0xfbefcf));
    addStop(goldFill, 0.55, hex(0xe1b869));
    addStop(goldFill, 1, hex(0xa9782e));
    fillWith(cr, goldFill);
    drawInk(cr, label(8.5, 3.2), "SWELL \u00b7 TREMOLO \u00b7 REVERB", c.w / 2, mid + 52, ink);

    ledBezels(cr, p);
    labelUnderFoot(cr, p.feet[0], "TONE", big, ink);
    labelUnderFoot(cr, p.feet[1], "REVERB", big, ink);
    badge(cr, c.w / 2, 640, "QV", gold, hex(0x3a1230));
    drawInk(cr, label(6.5, 2.0), "HANDWIRED", c.w / 2, 664, shade(gold, 0.2));
}

// ---------------------------------------------------------------------------------------------
// Orvane: tape-style echo. Brushed aluminium, black and red printing.

void drawPanelOrvane(cairo_t* cr, const Canvas& c) {
    const PanelPlaces& p = places("QV-ORVANE");
    const Rgb ink = hex(0x17181a), red = hex(0xc8242b);
    drawEnclosure(cr, c, {hex(0xb9bdc2), Finish::Brushed, 0x0a7eu});
    cornerScrews(cr, c, 19);
    for (int i = 0; i < p.knobCount; ++i) {
        const KnobPlace& k = p.knobs[i];
        tickArc(cr, k.x, k.y, k.size / 2 + 5.5, k.size > 50 ? 11 : 7, k.size > 50 ? 1.0 : 0.8, ink);
    }
    knobShadows(cr, p, -1);
    const TextStyle big = label(10.5, 1.4), small = label(9, 1.2);
    labelUnder(cr, p, 0, "TIME", 17, big, ink);
    labelUnder(cr, p, 1, "REPEATS", 17, big, ink);
    labelUnder(cr, p, 2, "MIX", 17, big, ink);
    labelUnder(cr, p, 3, "WOW", 18, small, ink);
    labelUnder(cr, p, 4, "FLUTTER", 18, small, ink);
    labelUnder(cr, p, 5, "TONE", 18, small, ink);

    // Black band with the name knocked out, and a row of decaying echoes.
    const double top = 300, h = 92;
    // The band spans the face between the kFaceInset margins. The red strip below it is 4 points
    // tall and starts 3 points under the band.
    cairo_rectangle(cr, kFaceInset, top, c.w - 2 * kFaceInset, h);
    setSource(cr, hex(0x141517));
    cairo_fill(cr);
    cairo_rectangle(cr, kFaceInset, top + h + 3, c.w - 2 * kFaceInset, 4);
    setSource(cr, red);
    cairo_fill(cr);
    TextStyle name = label(46, 9);
    name.family = "DejaVu Sans";
    drawText(cr, name, "ORVANE", c.w / 2 + 4, top + 64, hex(0xeef0f2));
    // Nine bars, 31 points apart, centred on the middle, with bottoms aligned at 455. Each bar is
    // 0.78 times as tall as the one before: 44, 34.3, 26.8, and so on down to about 6.0.
    for (int i = 0; i < 9; ++i) {
        const double x = c.w / 2 + (i - 4) * 31.0;
        const double hgt = 44 * std::pow(0.78, i);
        roundedRect(cr, x - 5, 455 - hgt, 10, hgt, 2);
        // The first bar is solid red; the rest use ink at alpha falling from 0.78 to 0.29.
        setSource(cr, i == 0 ? red : ink, i == 0 ? 1.0 : 0.85 - i * 0.07);
        cairo_fill(cr);
    }
    drawInk(cr, label(8, 3), "MAGNETIC ECHO", c.w / 2, 478, ink);

    ledBezels(cr, p);
    labelUnderFoot(cr, p.feet[0], "TAP", big, ink);
    labelUnderFoot(cr, p.feet[1], "ON", big, ink);
    badge(cr, c.w / 2, 640, "QV", hex(0x232427), hex(0xe8eaec));
}

// ---------------------------------------------------------------------------------------------
// Pellory: fuzz with three big coloured knobs. Cream paint, brown printing, colour stripes.

void drawPanelPellory(cairo_t* cr, const Canvas& c) {
    const PanelPlaces& p = places("qv-pellory");
    const Rgb ink = hex(0x3a2618);
    const Rgb blue = hex(0x1f5fbf), orange = hex(0xe8661c), yellow = hex(0xf2c12e);
    drawEnclosure(cr, c, {hex(0xece3cc), Finish::Satin, 0x9e11u});
    cornerScrews(cr, c, 19);
    knobShadows(cr, p, -1);
    // Only knobs from index 3 onward get scales, each with 7 dots at radius 26; the first three
    // places get none.
    for (int i = 3; i < p.knobCount; ++i) tickArc(cr, p.knobs[i].x, p.knobs[i].y, 26, 7, 0.8, ink);
    const TextStyle big = label(11, 1.6), small = label(9, 1.2);
    labelUnder(cr, p, 0, "FUZZ", 14, big, ink);
    labelUnder(cr, p, 1, "TONE", 14, big, ink);
    labelUnder(cr, p, 2, "VOLUME", 14, big, ink);
    labelUnder(cr, p, 3, "BIAS", 18, small, ink);
    labelUnder(cr, p, 4, "MIDS", 18, small, ink);
    labelUnder(cr, p, 5, "GATE", 18, small, ink);

    // Three stripes in the knob colours sweeping across the face.
    const Rgb stripes[] = {blue, orange, yellow};
    cairo_save(cr);
    faceOutline(cr, c);
    // The clip makes the stripes end at the face's rounded edge.
    cairo_clip(cr);
    // Stripes are stacked 22 points apart. Each is a closed band between an upper curve and a
    // lower curve that are 16 points apart at both ends, leaving 6-point gaps between stripes.
    for (int i = 0; i < 3; ++i) {
        const double y = 300 + i * 22;
        cairo_move_to(cr, 0, y + 40);
        cairo_curve_to(cr, c.w * 0.35, y + 40, c.w * 0.55, y - 20, c.w, y - 10);
        cairo_line_to(cr, c.w, y + 6);
        cairo_curve_to(cr, c.w * 0.55, y - 4, c.w * 0.35, y + 56, 0, y + 56);
        cairo_close_path(cr);
        setSource(cr, stripes[i]);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    TextStyle name;
    name.family = "DejaVu Serif";
    name.slant = CAIRO_FONT_SLANT_ITALIC;
    name.weight = CAIRO_FONT_WEIGHT_BOLD;
    name.size = 52;
    drawText(cr, name, "Pellory", c.w / 2 + 1.5, 432 + 2, {0, 0, 0}, 0.25);
    drawText(cr, name, "Pellory", c.w / 2, 432, ink);
    drawInk(cr, label(8, 3.5), "SILICON FUZZ", c.w / 2, 452, ink);

    ledBezels(cr, p);
    labelUnderFoot(cr, p.feet[0], "ON", big, ink);
    badge(cr, c.w / 2, 695, "QV", ink, hex(0xece3cc), 34, 17);
}

// ---------------------------------------------------------------------------------------------
// Quistral: one-knob drive. Black wrinkle paint, white and red printing, a cut crystal.

void drawPanelQuistral(cairo_t* cr, const Canvas& c) {
    const PanelPlaces& p = places("qv-quistral");
    const Rgb ink = hex(0xf1f1ee), red = hex(0xe0312a);
    drawEnclosure(cr, c, {hex(0x242528), Finish::Wrinkle, 0x5a11u});
    cornerScrews(cr, c, 19);
    // Only the first knob place is used on this panel.
    const KnobPlace& k = p.knobs[0];
    // Numbered scale 0 to 10 round the big knob.
    const TextStyle num = label(8.5, 0);
    for (int i = 0; i <= 10; ++i) {
        // Eleven positions 27 degrees apart over a 270-degree travel. Subtracting 90 measures from
        // straight up, so i = 5 gives -90 degrees, which is straight up in y-down space.
        const double a = (-135 + 27.0 * i - 90) * M_PI / 180;
        // Ticks 0, 5 and 10 run 6 points outward from rim + 4, and the others run 3. The long
        // ticks are also drawn wider.
        const double r0 = k.size / 2 + 4, r1 = k.size / 2 + (i % 5 == 0 ? 10 : 7);
        cairo_move_to(cr, k.x + r0 * std::cos(a), k.y + r0 * std::sin(a));
        cairo_line_to(cr, k.x + r1 * std::cos(a), k.y + r1 * std::sin(a));
        cairo_set_line_width(cr, i % 5 == 0 ? 1.4 : 0.9);
        setSource(cr, i == 10 ? red : ink);
        cairo_stroke(cr);
        char text[4];
        std::snprintf(text, sizeof text, "%d", i);
        const double rt = k.size / 2 + 18;
        // Numbers are centred 18 points outside the rim. The +3 lowers the baseline so each digit
        // sits about centred on its angle.
        drawText(cr, num, text, k.x + rt * std::cos(a), k.y + rt * std::sin(a) + 3,
                 i == 10 ? red : ink);
    }
    knobShadows(cr, p, -1);
    drawInk(cr, label(11, 3), "DRIVE", k.x, 178, ink);

    // Crystal: a faceted gem drawn in fine lines.
    const double gx = c.w / 2, gy = 300;
    // Outline corners relative to (gx, gy): a 48-wide table at -34, a crown 88 wide at -8, and a
    // point 46 below the centre.
    const double pts[][2] = {{-44, -8}, {-24, -34}, {24, -34}, {44, -8}, {0, 46}};
    cairo_move_to(cr, gx + pts[0][0], gy + pts[0][1]);
    for (int i = 1; i < 5; ++i) cairo_line_to(cr, gx + pts[i][0], gy + pts[i][1]);
    cairo_close_path(cr);
    setSource(cr, red, 0.18);
    // fill_preserve keeps the outline, so the same path is stroked solid after the 18% fill.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.4);
    setSource(cr, red);
    cairo_stroke(cr);
    // All facet segments go into one path and are stroked together at one width and alpha.
    const double facets[][4] = {{-44, -8, 44, -8}, {-24, -34, -12, -8}, {24, -34, 12, -8},
                                {-12, -8, 0, -34}, {12, -8, 0, -34},    {-12, -8, 0, 46},
                                {12, -8, 0, 46},   {-44, -8, 0, 46}};
    for (const auto& f : facets) {
        cairo_move_to(cr, gx + f[0], gy + f[1]);
        cairo_line_to(cr, gx + f[2], gy + f[3]);
    }
    cairo_set_line_width(cr, 0.8);
    setSource(cr, red, 0.8);
    cairo_stroke(cr);
    TextStyle name = label(40, 7);
    drawText(cr, name, "QUISTRAL", c.w / 2 + 3.5, 405, ink);
    cairo_move_to(cr, 60, 420);
    cairo_line_to(cr, c.w - 60, 420);
    cairo_set_line_width(cr, 1.0);
    setSource(cr, red);
    cairo_stroke(cr);
    drawInk(cr, label(8, 3.5), "CRYSTAL OVERDRIVE", c.w / 2, 436, ink);

    ledBezels(cr, p);
    labelUnderFoot(cr, p.feet[0], "ENGAGE", label(10.5, 1.6), ink);
    badge(cr, c.w / 2, 695, "QV", red, hex(0x121214), 34, 17);
}

// ---------------------------------------------------------------------------------------------
// Harnbeck: four-knob overdrive. Green hammertone, cream printing, a brook of wavy lines.

void drawPanelHarnbeck(cairo_t* cr, const Canvas& c) {
    const PanelPlaces& p = places("zd-harnbeck");
    const Rgb ink = hex(0xf1ecd8), brass = hex(0xc9a04e);
    drawEnclosure(cr, c, {hex(0x2c4a36), Finish::Hammertone, 0x4b3du});
    cornerScrews(cr, c, 19);
    for (int i = 0; i < p.knobCount; ++i) {
        const KnobPlace& k = p.knobs[i];
        tickArc(cr, k.x, k.y, k.size / 2 + 5.5, k.size > 50 ? 11 : 7, k.size > 50 ? 1.0 : 0.8, ink);
    }
    knobShadows(cr, p, -1);
    const TextStyle big = label(10.5, 1.4), small = label(9, 1.2);
    labelUnder(cr, p, 0, "VOLUME", 17, big, ink);
    labelUnder(cr, p, 1, "TONE", 17, big, ink);
    labelUnder(cr, p, 2, "GAIN", 17, big, ink);
    labelUnder(cr, p, 3, "BODY", 17, big, ink);
    labelUnder(cr, p, 4, "BITE", 18, small, ink);

    // Brook: three wavy lines under the name.
    for (int line = 0; line < 3; ++line) {
        const double y = 470 + line * 9;
        cairo_move_to(cr, 70, y);
        for (double x = 70; x <= c.w - 70; x += 2)
            cairo_line_to(cr, x, y + 3.2 * std::sin((x - 70) / 14.0 + line * 1.2));
        cairo_set_line_width(cr, 1.2);
        setSource(cr, brass, 0.9 - line * 0.2);
        cairo_stroke(cr);
    }
    TextStyle name = label(38, 5);
    name.family = "DejaVu Serif";
    drawText(cr, name, "HARNBECK", c.w / 2 + 2.5, 428 + 1.5, {0, 0, 0}, 0.4);
    drawText(cr, name, "HARNBECK", c.w / 2 + 2.5, 428, ink);
    drawInk(cr, label(8, 3.5), "HIGHLAND DRIVE", c.w / 2, 450, brass);

    ledBezels(cr, p);
    labelUnderFoot(cr, p.feet[0], "ON", big, ink);
    badge(cr, c.w / 2, 690, "zd", brass, hex(0x1d3325), 34, 18);
}

// ---------------------------------------------------------------------------------------------
// Sollary: four-knob phaser. Burnt-orange paint, cream printing, a rising sun.

void drawPanelSollary(cairo_t* cr, const Canvas& c) {
    const PanelPlaces& p = places("zd-sollary");
    const Rgb ink = hex(0xfff4de), deep = hex(0x4a1f0c);
    drawEnclosure(cr, c, {hex(0xc8641f), Finish::Flake, 0x2b07u});
    cornerScrews(cr, c, 19);
    for (int i = 0; i < p.knobCount; ++i) {
        const KnobPlace& k = p.knobs[i];
        tickArc(cr, k.x, k.y, k.size / 2 + 5.5, k.size > 50 ? 11 : 7, k.size > 50 ? 1.0 : 0.8, ink);
    }
    knobShadows(cr, p, -1);
    const TextStyle big = label(10.5, 1.4), small = label(9, 1.2);
    labelUnder(cr, p, 0, "SPEED", 17, big, ink);
    labelUnder(cr, p, 1, "DEPTH", 17, big, ink);
    labelUnder(cr, p, 2, "RESO", 17, big, ink);
    labelUnder(cr, p, 3, "MIX", 17, big, ink);
    labelUnder(cr, p, 4, "STAGES", 18, small, ink);

    // Sun rising behind a horizon line.
    const double sx = c.w / 2, sy = 478;
    cairo_save(cr);
    // The clip runs from y 360 down to the horizon at sy, so only the upper half of the rays and
    // sun shows.
    cairo_rectangle(cr, 0, 360, c.w, sy - 360);
    cairo_clip(cr);
    // 24 wedges of π/24 start every π/12, so rays and gaps are equal. Starting at π, the wedges
    // cover a full turn; the lower half falls outside the clip.
    for (int i = 0; i < 24; ++i) {
        const double a0 = M_PI + M_PI * i / 12.0, a1 = a0 + M_PI / 24;
        cairo_move_to(cr, sx, sy);
        cairo_arc(cr, sx, sy, 118, a0, a1);
        cairo_close_path(cr);
        setSource(cr, hex(0xffd27a), 0.25);
        cairo_fill(cr);
    }
    circle(cr, sx, sy, 44);
    cairo_pattern_t* sun = cairo_pattern_create_radial(sx, sy, 5, sx, sy, 44);
    addStop(sun, 0, hex(0xfff1c4));
    addStop(sun, 1, hex(0xf4b04a));
    fillWith(cr, sun);
    cairo_restore(cr);
    // The horizon bar is 1.6 tall and starts at sy, just below the clipped sun.
    cairo_rectangle(cr, 40, sy, c.w - 80, 1.6);
    setSource(cr, deep);
    cairo_fill(cr);
    TextStyle name = label(40, 6);
    drawText(cr, name, "SOLLARY", c.w / 2 + 3, 418 + 1.5, {0, 0, 0}, 0.3);
    drawText(cr, name, "SOLLARY", c.w / 2 + 3, 418, deep);
    drawInk(cr, label(8, 3.5), "PHASE SHIFTER", c.w / 2, 500, deep);

    ledBezels(cr, p);
    labelUnderFoot(cr, p.feet[0], "ON", big, ink);
    badge(cr, c.w / 2, 690, "zd", deep, hex(0xffe2b0), 34, 18);
}

} // namespace picgen
