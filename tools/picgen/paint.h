#pragma once

#include <cairo.h>

#include <cstdint>

namespace picgen {

struct Rgb {
    double r, g, b;
};

constexpr Rgb hex(std::uint32_t v) {
    return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

[[nodiscard]] Rgb mix(Rgb a, Rgb b, double t);
// t > 0 moves towards white, t < 0 towards black.
[[nodiscard]] Rgb shade(Rgb c, double t);

void setSource(cairo_t* cr, Rgb c, double alpha = 1.0);
void addStop(cairo_pattern_t* p, double offset, Rgb c, double alpha = 1.0);

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
void circle(cairo_t* cr, double x, double y, double r);
void regularPolygon(cairo_t* cr, double x, double y, double r, int sides, double rotation);

// Small deterministic generator so that every run, and both resolutions, draw the same texture.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : state(seed ? seed : 0x9e3779b9u) {}
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 0xffffff) / 16777216.0;
    }
    double range(double lo, double hi) { return lo + (hi - lo) * next(); }

private:
    std::uint32_t state;
};

struct TextStyle {
    const char* family = "DejaVu Sans";
    cairo_font_weight_t weight = CAIRO_FONT_WEIGHT_BOLD;
    cairo_font_slant_t slant = CAIRO_FONT_SLANT_NORMAL;
    double size = 10;
    double tracking = 0; // extra space after every glyph, in points
};

enum class Align { Left, Centre, Right };

[[nodiscard]] double textWidth(cairo_t* cr, const TextStyle& style, const char* text);
// Adds the text outline to the current path; x is the anchor given by `align`, y the baseline.
void textPath(cairo_t* cr, const TextStyle& style, const char* text, double x, double y,
              Align align = Align::Centre);
void drawText(cairo_t* cr, const TextStyle& style, const char* text, double x, double y, Rgb colour,
              double alpha = 1.0, Align align = Align::Centre);
// Printed text with a faint one-sided light edge, as silk-screen ink on paint looks.
void drawInk(cairo_t* cr, const TextStyle& style, const char* text, double x, double y, Rgb colour,
             Align align = Align::Centre);

// Panel furniture.
void drawScrew(cairo_t* cr, double x, double y, double r, double slotAngle);
void drawLedBezel(cairo_t* cr, double x, double y, double size);
void drawContactShadow(cairo_t* cr, double x, double y, double r, double strength);
void drawWasherRing(cairo_t* cr, double x, double y, double r);

} // namespace picgen
