#pragma once

#include <string>

namespace picgen {

// Composites a panel as the editor shows it at scale 2, from the "@2x" PNGs in `imageDir`: the
// background, the knob pictures scaled to their places and turned to assorted values, the toggle
// (on the place of pot `modeTogglePot`, or none when -1), the footswitches and lit LEDs. A visual
// check only; the result is not one of the product's pictures.
[[nodiscard]] bool writePreview(const std::string& imageDir, const std::string& background,
                                int modeTogglePot, const std::string& path);

// The application's icon: the panel composed as by writePreview, shrunk whole into a transparent
// square of `size` pixels, into a PNG at `path`.
[[nodiscard]] bool writeIcon(const std::string& imageDir, const std::string& background,
                             int modeTogglePot, int size, const std::string& path);

// Lays the "@2x" knob, toggle and footswitch PNGs of `imageDir` side by side on a mid-grey
// ground, knobs also turned to their two end stops, into a PNG at `path`, magnified by `zoom`.
[[nodiscard]] bool writeContactSheet(const std::string& imageDir, const std::string& path,
                                     double zoom);

} // namespace picgen
