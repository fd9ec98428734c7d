// The control places come from the editor's panel layout table, so a printed label can never
// drift away from the control it names.

#include "panel_layouts.h"

#include <editor/panel_layouts.h>

#include <vector>

namespace picgen {

namespace {

// Copies every row of fxcoreplug::panelLayouts() into a PanelPlaces. Integer coordinates become
// doubles, and the LED colour channels are divided by 255, so 255 gives 1.0 and 128 about 0.502.
// Each count is copied next to its array, and only that many entries are filled.
std::vector<PanelPlaces> buildPlaces() {
    std::vector<PanelPlaces> out;
    for (const fxcoreplug::PanelLayout& row : fxcoreplug::panelLayouts()) {
        PanelPlaces p{};
        p.key = row.key;
        p.background = row.background;
        p.knobCount = row.knobCount;
        for (int i = 0; i < row.knobCount; ++i) {
            const auto& k = row.knobs[i];
            // Knob tags are stored offset by 100, so tag 103 becomes pot 3.
            p.knobs[i] = {k.tag - 100, double(k.x), double(k.y), double(k.size), k.image};
        }
        p.footCount = row.footswitchCount;
        for (int i = 0; i < row.footswitchCount; ++i) {
            const auto& f = row.footswitches[i];
            p.feet[i] = {double(f.x), double(f.y), double(f.w), double(f.h), f.left};
        }
        p.ledCount = row.ledCount;
        for (int i = 0; i < row.ledCount; ++i) {
            const auto& l = row.leds[i];
            p.leds[i] = {double(l.x),
                         double(l.y),
                         double(l.size),
                         l.colour.red / 255.0,
                         l.colour.green / 255.0,
                         l.colour.blue / 255.0};
        }
        out.push_back(p);
    }
    return out;
}

} // namespace

// The table is built once, on the first call, by a function-local static. Lookup compares
// background names exactly and case-sensitively in table order and returns the first match.
const PanelPlaces* placesForBackground(std::string_view background) {
    static const std::vector<PanelPlaces> places = buildPlaces();
    for (const PanelPlaces& p : places)
        if (background == p.background) return &p;
    return nullptr;
}

} // namespace picgen
