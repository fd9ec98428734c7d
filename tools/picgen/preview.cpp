/*
 * Composes pedal panels at twice their point size from "@2x" PNGs, and writes them as a preview,
 * as a square icon, or as a contact sheet of the knob and switch pictures. composePanel is the
 * shared path. It looks up the control places for a background and pastes the background. It then
 * adds knobs (or the toggle on the chosen pot's place), footswitches clipped to their places, and
 * drawn LEDs, all in point coordinates under a kScale transform. A missing background fails the
 * panel, while a missing control picture only skips that control. writeContactSheet fails on any
 * missing picture.
 */
#include "preview.h"

#include "paint.h"
#include "panel_layouts.h"
#include "png_writer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace picgen {

namespace {

// Pixels per point. Pictures are drawn through a 1/kScale scale, so one picture pixel lands on one
// canvas pixel.
constexpr double kScale = 2.0;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Returns null on any cairo load error, destroying the error surface cairo hands back.
Surface load(const std::string& dir, const std::string& name) {
    cairo_surface_t* s =
        cairo_image_surface_create_from_png((dir + "/" + name + "@2x.png").c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return Surface(s);
}

double widthPt(cairo_surface_t* s) {
    return cairo_image_surface_get_width(s) / kScale;
}
double heightPt(cairo_surface_t* s) {
    return cairo_image_surface_get_height(s) / kScale;
}

// Knob picture scaled so that its longer side is the place's size, turned by `degrees`
// (clockwise) about its centre, as the editor's rotation frames do.
void pasteKnob(cairo_t* cr, cairo_surface_t* img, const KnobPlace& k, double degrees) {
    const double w = widthPt(img), h = heightPt(img);
    // A 120 x 100 pt picture on a place of size 60 gets f = 0.5. Dividing by kScale converts the
    // pixel-sized source to points.
    const double f = k.size / std::max(w, h);
    cairo_save(cr);
    cairo_translate(cr, k.x, k.y);
    cairo_rotate(cr, degrees * M_PI / 180);
    cairo_scale(cr, f / kScale, f / kScale);
    // Placing the picture's centre at the origin makes the rotation turn about that centre.
    cairo_set_source_surface(cr, img, -cairo_image_surface_get_width(img) / 2.0,
                             -cairo_image_surface_get_height(img) / 2.0);
    cairo_paint(cr);
    cairo_restore(cr);
}

void pasteUnscaled(cairo_t* cr, cairo_surface_t* img, double left, double top) {
    cairo_save(cr);
    cairo_translate(cr, left, top);
    cairo_scale(cr, 1 / kScale, 1 / kScale);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

void drawLitLed(cairo_t* cr, const LedPlace& led) {
    const Rgb c{led.r, led.g, led.b};
    const double r = led.size / 2;
    cairo_pattern_t* glow =
        cairo_pattern_create_radial(led.x, led.y, r * 0.5, led.x, led.y, r * 1.42);
    addStop(glow, 0, c, 0.55);
    addStop(glow, 1, c, 0);
    circle(cr, led.x, led.y, r * 1.42);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    // The core is white at the centre, the LED colour at 0.6, and darker at the rim.
    cairo_pattern_t* core = cairo_pattern_create_radial(led.x, led.y, 0, led.x, led.y, r);
    addStop(core, 0, {1, 1, 1});
    addStop(core, 0.6, c);
    addStop(core, 1, shade(c, -0.3));
    circle(cr, led.x, led.y, r);
    cairo_set_source(cr, core);
    cairo_fill(cr);
    cairo_pattern_destroy(core);
}

// The panel as the editor shows it at scale 2 (see writePreview); null when a picture is missing.
Surface composePanel(const std::string& imageDir, const std::string& background,
                     int modeTogglePot) {
    const PanelPlaces* places = placesForBackground(background);
    Surface panel = load(imageDir, background);
    if (!places || !panel) return nullptr;

    // 788 x 1444 pixels is 394 x 722 points at kScale, whatever the background picture's size.
    Surface canvas(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 788, 1444));
    cairo_t* cr = cairo_create(canvas.get());
    cairo_scale(cr, kScale, kScale);
    pasteUnscaled(cr, panel.get(), 0, 0);

    // Pictures are cached by name. A failed load is cached as null, so it is not retried and its
    // pastes are skipped.
    std::map<std::string, Surface> knobImages;
    for (int i = 0; i < places->knobCount; ++i) {
        const KnobPlace& k = places->knobs[i];
        // The toggle takes the place of the knob on the matching pot. A value of -1 matches no pot
        // here unless a place carries that pot number.
        if (k.pot == modeTogglePot) {
            Surface toggle = load(imageDir, "toggle-mid");
            if (toggle) {
                // The editor sizes the toggle's place by the picture truncated to whole points.
                const double w = std::trunc(widthPt(toggle.get()));
                const double h = std::trunc(heightPt(toggle.get()));
                // The sum reduces to k.x minus half the picture width. For example, a 45.5 pt
                // picture gives w = 45 and left = k.x - 22.5 - 0.25.
                pasteUnscaled(cr, toggle.get(), k.x - w / 2 + (w - widthPt(toggle.get())) / 2,
                              k.y - h / 2 + (h - heightPt(toggle.get())) / 2);
            }
            continue;
        }
        auto it = knobImages.find(k.image);
        if (it == knobImages.end()) it = knobImages.emplace(k.image, load(imageDir, k.image)).first;
        // Assorted values across the travel, so the pointer is seen at several angles.
        const double degrees = -135 + 270 * ((i * 37) % 100) / 99.0;
        if (it->second) pasteKnob(cr, it->second.get(), k, degrees);
    }
    for (int i = 0; i < places->footCount; ++i) {
        const FootPlace& f = places->feet[i];
        Surface img = load(imageDir, f.left ? "left-footswitch" : "right-footswitch");
        if (!img) continue;
        // Foot places are centred on x, y. The picture is pasted from the place's top-left corner
        // and clipped to w x h, so any overhang is cut off.
        const double left = f.x - f.w / 2, top = f.y - f.h / 2;
        cairo_save(cr);
        cairo_rectangle(cr, left, top, f.w, f.h);
        cairo_clip(cr);
        pasteUnscaled(cr, img.get(), left, top);
        cairo_restore(cr);
    }
    // LEDs are drawn last, so their glow lies over everything else.
    for (int i = 0; i < places->ledCount; ++i) drawLitLed(cr, places->leds[i]);

    cairo_destroy(cr);
    return canvas;
}

} // namespace

bool writePreview(const std::string& imageDir, const std::string& background, int modeTogglePot,
                  const std::string& path) {
    Surface canvas = composePanel(imageDir, background, modeTogglePot);
    // Nothing is written when composition fails.
    return canvas && writeRgbaPng(canvas.get(), path);
}

bool writeIcon(const std::string& imageDir, const std::string& background, int modeTogglePot,
               int size, const std::string& path) {
    Surface pedal = composePanel(imageDir, background, modeTogglePot);
    // The size is checked only after composing, so a bad size still costs a full composition.
    if (!pedal || size < 1) return false;
    const double w = cairo_image_surface_get_width(pedal.get());
    const double h = cairo_image_surface_get_height(pedal.get());
    // The whole pedal, its longer side filling the square, centred on a transparent ground.
    const double f = size / std::max(w, h);
    Surface icon(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    cairo_t* cr = cairo_create(icon.get());
    cairo_translate(cr, (size - w * f) / 2, (size - h * f) / 2);
    cairo_scale(cr, f, f);
    cairo_set_source_surface(cr, pedal.get(), 0, 0);
    // GOOD averages every source pixel under a destination pixel when shrinking this much.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    // Drawing errors are caught before the icon is written.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    return ok && writeRgbaPng(icon.get(), path);
}

bool writeContactSheet(const std::string& imageDir, const std::string& path, double zoom) {
    static const char* const kKnobs[] = {"knob-blk-large", "knob-wht-large", "fluted-large",
                                         "small-knob",     "lg-knob-blu",    "lg-knob-org",
                                         "lg-knob-yel",    "wh-knob-large",  "brutal-large"};
    static const char* const kSwitches[] = {"toggle-up", "toggle-mid", "toggle-down",
                                            "left-footswitch", "right-footswitch"};
    // A grid of 9 columns and 4 rows of 130 pt cells: three knob rows at 0, -135 and 135 degrees,
    // then one row of switches. At zoom 1 the sheet is 2340 x 1040 pixels.
    const double cell = 130;
    Surface sheet(cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                             static_cast<int>(cell * 9 * kScale * zoom),
                                             static_cast<int>(cell * 4 * kScale * zoom)));
    cairo_t* cr = cairo_create(sheet.get());
    cairo_scale(cr, kScale * zoom, kScale * zoom);
    cairo_set_source_rgb(cr, 0.45, 0.47, 0.5);
    cairo_paint(cr);
    int col = 0;
    for (const char* name : kKnobs) {
        Surface img = load(imageDir, name);
        // Any missing picture fails the whole sheet, and no file is written.
        if (!img) return false;
        for (int row = 0; row < 3; ++row) {
            const double degrees = row == 0 ? 0 : row == 1 ? -135 : 135;
            const double w = widthPt(img.get()), h = heightPt(img.get());
            // The place's size is the picture's own longer side, so pasteKnob gets f = 1 and keeps
            // the picture's native size.
            const KnobPlace place{0, cell * (col + 0.5), cell * (row + 0.5), std::max(w, h), name};
            pasteKnob(cr, img.get(), place, degrees);
        }
        ++col;
    }
    col = 0;
    for (const char* name : kSwitches) {
        Surface img = load(imageDir, name);
        if (!img) return false;
        // Switches sit unscaled in the fourth row, 10 pt in from their cell's top-left corner.
        pasteUnscaled(cr, img.get(), cell * col + 10, cell * 3 + 10);
        ++col;
    }
    cairo_destroy(cr);
    return writeRgbaPng(sheet.get(), path);
}

} // namespace picgen
