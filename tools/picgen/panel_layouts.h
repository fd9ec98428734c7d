#pragma once

#include <string_view>

namespace picgen {

// The control places of the six pedal panels, in points (origin top left, y down), read from the
// editor's panel layout table: the panels print their labels around these places, and the
// preview pastes the control pictures onto them.

struct KnobPlace {
    int pot; // pot index 0 to 5
    double x, y;
    double size;       // diameter the knob picture is scaled to
    const char* image; // knob picture name
};

struct FootPlace {
    double x, y, w, h;
    bool left; // drawn with "left-footswitch", else "right-footswitch"
};

struct LedPlace {
    double x, y, size;
    double r, g, b; // lit colour, 0..1
};

struct PanelPlaces {
    const char* key;
    const char* background;
    KnobPlace knobs[6];
    int knobCount;
    FootPlace feet[2];
    int footCount;
    LedPlace leds[2];
    int ledCount;
};

// Row of the panel whose background picture is `background`, or nullptr.
[[nodiscard]] const PanelPlaces* placesForBackground(std::string_view background);

} // namespace picgen
