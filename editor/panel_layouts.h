#pragma once

// The six pedal panels: background picture, frame size and the places of the knobs,
// footswitches and LEDs, in points (origin top left, y down). This table is the one source of
// control places: the editor puts its controls there and the picture generator prints the panel
// labels around the same places.

#include "vstgui/lib/ccolor.h"

#include <cstdint>
#include <span>
#include <string>

namespace fxcoreplug {

struct KnobSpec {
    std::int32_t tag; // 100 + pot index; the pot's role picks knob, toggle or nothing
    std::int32_t x, y;
    std::int32_t size; // knob diameter; also the fallback toggle size
    const char* image; // knob picture turned into rotation frames
};

struct FootSpec {
    std::int32_t tag; // 204 SW4, 301 TAP
    std::int32_t x, y;
    std::int32_t w, h;
    bool momentary; // on only while held; otherwise each press toggles
    bool left;      // "left-footswitch" picture, else "right-footswitch"
};

struct LedSpec {
    std::int32_t x, y;
    std::int32_t size; // LED diameter
    VSTGUI::CColor colour;
};

struct PanelLayout {
    const char* key;
    const char* background;
    std::int32_t width;
    std::int32_t height;
    KnobSpec knobs[6];
    std::int32_t knobCount;
    FootSpec footswitches[2];
    std::int32_t footswitchCount;
    LedSpec leds[2];
    std::int32_t ledCount;
};

// Every row, in table order.
std::span<const PanelLayout> panelLayouts();

// The row whose key equals `key` exactly (case-sensitive, nothing trimmed); any other key,
// the empty one included, gives row 0.
const PanelLayout& layoutNamed(const std::string& key);

} // namespace fxcoreplug
