// picgen: draws the pedal's panel, knob, toggle and footswitch pictures.
//
//   picgen <dir>                              write all forty PNGs into <dir>
//   picgen --preview <dir> <panel> <out.png>  composite the "@2x" PNGs in <dir> into the panel
//                                             <panel> (a background name) as the editor shows
//                                             it; a visual check, not a product file
//   picgen --sheet <dir> <out.png> [zoom]     the control pictures of <dir> side by side
//   picgen --icon <dir> <size> <out.png>      the application's icon, <size> pixels square: the
//                                             vellomire panel as the preview composes it
#include "catalogue.h"
#include "panel_layouts.h"
#include "png_writer.h"
#include "preview.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool renderPicture(const picgen::Picture& pic, const std::string& dir) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pic.width, pic.height);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, pic.scale, pic.scale);
    pic.draw(cr, {pic.width / pic.scale, pic.height / pic.scale});
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS &&
                    picgen::writeRgbaPng(surface, dir + "/" + pic.name + ".png");
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ok;
}

int usage() {
    std::fprintf(stderr, "usage: picgen <output-dir>\n"
                         "       picgen --preview <image-dir> <background-name> <out.png>\n"
                         "       picgen --sheet <image-dir> <out.png> [zoom]\n"
                         "       picgen --icon <image-dir> <size> <out.png>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--preview") == 0) {
        const std::string background = argv[3];
        if (!picgen::placesForBackground(background)) {
            std::fprintf(stderr, "picgen: no panel with background \"%s\"\n", argv[3]);
            return 1;
        }
        // The built-in programs put their mode toggle on pot 3's place of the vellomire panel.
        const int modePot = background == "qv-vellomire" ? 3 : -1;
        if (!picgen::writePreview(argv[2], background, modePot, argv[4])) {
            std::fprintf(stderr, "picgen: cannot write %s\n", argv[4]);
            return 1;
        }
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--icon") == 0) {
        const int size = std::atoi(argv[3]);
        // The built-in programs' panel, its mode toggle on pot 3's place.
        if (size < 16 || size > 1024 ||
            !picgen::writeIcon(argv[2], "qv-vellomire", 3, size, argv[4])) {
            std::fprintf(stderr, "picgen: cannot write a %s pixel icon to %s\n", argv[3], argv[4]);
            return 1;
        }
        return 0;
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--sheet") == 0) {
        const double zoom = argc == 5 ? std::atof(argv[4]) : 1.0;
        if (zoom <= 0 || !picgen::writeContactSheet(argv[2], argv[3], zoom)) {
            std::fprintf(stderr, "picgen: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc != 2) return usage();
    int failures = 0;
    for (const picgen::Picture& pic : picgen::pictures()) {
        if (!renderPicture(pic, argv[1])) {
            std::fprintf(stderr, "picgen: cannot write %s/%s.png\n", argv[1], pic.name);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
