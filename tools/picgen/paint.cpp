/*
 * Drawing helpers for the generated panel pictures, built on cairo: colour arithmetic on 0..1 Rgb
 * triples, path builders that add closed sub-paths without filling them, text laid out one
 * character at a time, and pieces of panel hardware such as screws, shadows, washers and LED
 * bezels. The path builders only extend the current path, so callers choose whether to fill or
 * stroke afterwards. Text always passes through applyFont and forEachGlyph, so textWidth and
 * textPath measure each character the same way and centred or right-aligned text lands where the
 * measured width puts it. Each hardware drawer works inside cairo_save/cairo_restore and destroys
 * every pattern it creates.
 */
#include "paint.h"

#include <cmath>
#include <cstring>
#include <string>

namespace picgen {

// Linear interpolation per channel: t = 0 gives a, t = 1 gives b, and t = 0.25 from black to white
// gives 0.25 in each channel. A t outside 0..1 extrapolates, and nothing clamps the result.
Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb shade(Rgb c, double t) {
    return t >= 0 ? mix(c, {1, 1, 1}, t) : mix(c, {0, 0, 0}, -t);
}

void setSource(cairo_t* cr, Rgb c, double alpha) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void addStop(cairo_pattern_t* p, double offset, Rgb c, double alpha) {
    cairo_pattern_add_color_stop_rgba(p, offset, c.r, c.g, c.b, alpha);
}

// Traces the corners clockwise in cairo's y-down space, starting at the top-right corner. The
// straight edges come from the lines cairo draws between consecutive arcs. r is not clamped, so
// with r above half of w or h the arcs cross each other.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Starting a new sub-path keeps the first arc from being joined by a line to wherever the
    // current path last ended.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

void circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    cairo_close_path(cr);
}

// Vertices sit on a circle of radius r. The first is at angle rotation, in radians with 0 along
// +x, and the rest follow at equal steps. For sides = 4 and rotation = 0, the corners are (x+r,
// y), (x, y+r), (x-r, y) and (x, y-r).
void regularPolygon(cairo_t* cr, double x, double y, double r, int sides, double rotation) {
    cairo_new_sub_path(cr);
    for (int i = 0; i < sides; ++i) {
        const double a = rotation + 2 * M_PI * i / sides;
        // After cairo_new_sub_path there is no current point, so the first line_to acts as a
        // move_to and no stray segment leads in.
        cairo_line_to(cr, x + r * std::cos(a), y + r * std::sin(a));
    }
    cairo_close_path(cr);
}

namespace {

// Sets the face, size and font options on cr. Callers bracket this with save/restore so the font
// state does not leak into later drawing.
void applyFont(cairo_t* cr, const TextStyle& style) {
    cairo_select_font_face(cr, style.family, style.slant, style.weight);
    cairo_set_font_size(cr, style.size);
    // cairo_set_font_options copies the options into the context, so the object can be destroyed
    // straight afterwards.
    cairo_font_options_t* opts = cairo_font_options_create();
    // Unhinted metrics keep the 1x and 2x pictures laid out identically.
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, opts);
    cairo_font_options_destroy(opts);
}

// Advances of the UTF-8 characters of `text`, one per character, tracking included.
template <typename Fn>
void forEachGlyph(cairo_t* cr, const TextStyle& style, const char* text, Fn fn) {
    const std::size_t n = std::strlen(text);
    std::size_t i = 0;
    while (i < n) {
        std::size_t len = 1;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xf0)
            len = 4;
        else if (c >= 0xe0)
            len = 3;
        else if (c >= 0xc0)
            len = 2;
        const std::string ch(text + i, len);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, ch.c_str(), &ext);
        // Tracking is added after every character except the last, so the summed width has no
        // trailing gap. Three glyphs of advance 6 with tracking 1.4 give 6 + 1.4 + 6 + 1.4 + 6 =
        // 20.8.
        fn(ch, ext.x_advance + (i + len < n ? style.tracking : 0));
        i += len;
    }
}

} // namespace

// Measures with the same font setup and character split that textPath uses, inside save/restore so
// cr's font state is left unchanged.
double textWidth(cairo_t* cr, const TextStyle& style, const char* text) {
    cairo_save(cr);
    applyFont(cr, style);
    double w = 0;
    forEachGlyph(cr, style, text, [&](const std::string&, double adv) { w += adv; });
    cairo_restore(cr);
    return w;
}

void textPath(cairo_t* cr, const TextStyle& style, const char* text, double x, double y,
              Align align) {
    // The width is measured first so the pen can start to the left of the anchor: Centre starts at
    // x - w/2 and Right at x - w. With w = 40 and x = 100, Centre starts at 80.
    const double w = textWidth(cr, style, text);
    double pen = align == Align::Left ? x : align == Align::Centre ? x - w / 2 : x - w;
    cairo_save(cr);
    applyFont(cr, style);
    // Each character gets its own move_to at the running pen position, which is how tracking is
    // inserted between glyphs. Cairo's own pen advance after text_path is discarded.
    forEachGlyph(cr, style, text, [&](const std::string& ch, double adv) {
        cairo_move_to(cr, pen, y);
        cairo_text_path(cr, ch.c_str());
        pen += adv;
    });
    // cairo_restore does not touch the current path, so the glyph outlines stay on cr for the
    // caller to fill.
    cairo_restore(cr);
}

void drawText(cairo_t* cr, const TextStyle& style, const char* text, double x, double y, Rgb colour,
              double alpha, Align align) {
    // Clears any leftover path first, because textPath only appends and a stale sub-path would be
    // filled as well.
    cairo_new_path(cr);
    textPath(cr, style, text, x, y, align);
    setSource(cr, colour, alpha);
    cairo_fill(cr);
}

void drawInk(cairo_t* cr, const TextStyle& style, const char* text, double x, double y, Rgb colour,
             Align align) {
    // Perceived brightness with weights 0.3/0.59/0.11. Light ink (above 0.5) gets a black copy at
    // 35% opacity placed 0.6 points lower, and dark ink gets a white copy at 18%. The ink itself
    // is drawn last and on top, so only the offset lower edge of the copy shows.
    const double lum = 0.3 * colour.r + 0.59 * colour.g + 0.11 * colour.b;
    if (lum > 0.5)
        drawText(cr, style, text, x, y + 0.6, {0, 0, 0}, 0.35, align);
    else
        drawText(cr, style, text, x, y + 0.6, {1, 1, 1}, 0.18, align);
    drawText(cr, style, text, x, y, colour, 1.0, align);
}

// Built in three layers inside one save/restore. First comes a soft radial shadow 0.4 points lower
// that reaches out to 1.45 r. Next is a dome lit from the upper left by a radial gradient. Last is
// a cross slot turned by slotAngle radians.
void drawScrew(cairo_t* cr, double x, double y, double r, double slotAngle) {
    cairo_save(cr);
    // countersink shadow
    cairo_pattern_t* sink = cairo_pattern_create_radial(x, y + 0.4, r * 0.8, x, y + 0.4, r * 1.45);
    addStop(sink, 0, {0, 0, 0}, 0.55);
    addStop(sink, 1, {0, 0, 0}, 0);
    circle(cr, x, y + 0.4, r * 1.45);
    cairo_set_source(cr, sink);
    cairo_fill(cr);
    cairo_pattern_destroy(sink);
    // domed head
    cairo_pattern_t* head =
        cairo_pattern_create_radial(x - r * 0.35, y - r * 0.4, r * 0.1, x, y, r);
    addStop(head, 0, hex(0xf4f4f2));
    addStop(head, 0.55, hex(0xa9abae));
    addStop(head, 1, hex(0x55575b));
    circle(cr, x, y, r);
    cairo_set_source(cr, head);
    cairo_fill(cr);
    cairo_pattern_destroy(head);
    // cross slot
    cairo_translate(cr, x, y);
    cairo_rotate(cr, slotAngle);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, r * 0.28);
    for (int i = 0; i < 2; ++i) {
        cairo_move_to(cr, -r * 0.62, 0);
        cairo_line_to(cr, r * 0.62, 0);
        setSource(cr, hex(0x2a2b2e), 0.9);
        cairo_stroke(cr);
        cairo_move_to(cr, -r * 0.6, r * 0.12);
        cairo_line_to(cr, r * 0.6, r * 0.12);
        setSource(cr, {1, 1, 1}, 0.25);
        cairo_set_line_width(cr, r * 0.08);
        cairo_stroke(cr);
        cairo_set_line_width(cr, r * 0.28);
        cairo_rotate(cr, M_PI / 2);
    }
    cairo_restore(cr);
}

// Radial fade from 0.85 r to 1.22 r around a centre shifted down by 9% of r. Cairo pads gradients
// by default, so the disc inside 0.85 r takes the full strength. For r = 20, the ring runs from 17
// to 24.4 and is centred 1.8 points below y.
void drawContactShadow(cairo_t* cr, double x, double y, double r, double strength) {
    cairo_save(cr);
    const double dy = r * 0.09;
    cairo_pattern_t* p = cairo_pattern_create_radial(x, y + dy, r * 0.85, x, y + dy, r * 1.22);
    addStop(p, 0, {0, 0, 0}, strength);
    addStop(p, 0.45, {0, 0, 0}, strength * 0.45);
    addStop(p, 1, {0, 0, 0}, 0);
    circle(cr, x, y + dy, r * 1.22);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

// The linear gradient runs corner to corner across the ring's bounding box, so the light falls
// from the top left.
void drawWasherRing(cairo_t* cr, double x, double y, double r) {
    cairo_save(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
    addStop(p, 0, hex(0xe9eaec));
    addStop(p, 0.5, hex(0x8d9094));
    addStop(p, 1, hex(0x4b4d51));
    circle(cr, x, y, r);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

// size is a diameter. Shadow, chrome ring (1.38 r), inner bevel (1.14 r) and dark socket (1.04 r)
// are painted from largest to smallest, so each earlier disc shows only as an annulus. For size
// 12, r = 6 and the socket radius is 6.24.
void drawLedBezel(cairo_t* cr, double x, double y, double size) {
    const double r = size / 2;
    cairo_save(cr);
    drawContactShadow(cr, x, y, r * 1.45, 0.45);
    // chrome bezel
    cairo_pattern_t* ring = cairo_pattern_create_linear(x, y - r * 1.4, x, y + r * 1.4);
    addStop(ring, 0, hex(0xf2f3f5));
    addStop(ring, 0.45, hex(0x9a9da2));
    addStop(ring, 0.55, hex(0x6d7075));
    addStop(ring, 1, hex(0xd8dadd));
    circle(cr, x, y, r * 1.38);
    cairo_set_source(cr, ring);
    cairo_fill(cr);
    cairo_pattern_destroy(ring);
    // inner bevel
    cairo_pattern_t* bevel = cairo_pattern_create_linear(x, y - r * 1.15, x, y + r * 1.15);
    // This gradient is dark at the top and light at the bottom, the reverse of the chrome ring's,
    // so the bevel looks recessed.
    addStop(bevel, 0, hex(0x3c3e42));
    addStop(bevel, 1, hex(0xe6e7ea));
    circle(cr, x, y, r * 1.14);
    cairo_set_source(cr, bevel);
    cairo_fill(cr);
    cairo_pattern_destroy(bevel);
    // dark socket the editor's lens sits in
    circle(cr, x, y, r * 1.04);
    setSource(cr, hex(0x101012));
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace picgen
