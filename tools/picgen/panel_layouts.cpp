#include "panel_layouts.h"

namespace picgen {

namespace {

constexpr PanelPlaces kPlaces[] = {
    {"orvane",
     "QV-ORVANE",
     {{0, 73, 91, 73, "fluted-large"},
      {1, 196, 91, 73, "fluted-large"},
      {2, 320, 91, 73, "fluted-large"},
      {3, 72, 211, 41, "small-knob"},
      {4, 196, 211, 41, "small-knob"},
      {5, 320, 211, 41, "small-knob"}},
     6,
     {{72, 626, 83, 82, true}, {324, 626, 82, 82, false}},
     2,
     {{54, 552, 21, 1, 1, 1}, {338, 552, 21, 1, 1, 1}},
     2},
    {"pellory",
     "qv-pellory",
     {{0, 73, 85, 95, "lg-knob-blu"},
      {1, 196, 85, 95, "lg-knob-org"},
      {2, 319, 85, 95, "lg-knob-yel"},
      {3, 72, 205, 41, "small-knob"},
      {4, 196, 205, 41, "small-knob"},
      {5, 320, 205, 41, "small-knob"}},
     6,
     {{196, 617, 81, 83, false}},
     1,
     {{196, 481, 21, 1, 1, 1}},
     1},
    {"quistral",
     "qv-quistral",
     {{1, 196, 85, 107, "brutal-large"}},
     1,
     {{196, 617, 81, 83, false}},
     1,
     {{196, 481, 21, 1, 1, 1}},
     1},
    {"vellomire",
     "qv-vellomire",
     {{0, 73, 91, 73, "knob-blk-large"},
      {1, 196, 91, 73, "knob-blk-large"},
      {2, 320, 91, 73, "knob-blk-large"},
      {3, 72, 211, 41, "small-knob"},
      {4, 196, 211, 41, "small-knob"},
      {5, 320, 211, 41, "small-knob"}},
     6,
     {{72, 626, 83, 82, true}, {324, 626, 82, 82, false}},
     2,
     {{54, 552, 21, 1, 1, 1}, {338, 552, 21, 1, 1, 1}},
     2},
    {"harnbeck",
     "zd-harnbeck",
     {{0, 92, 95, 73, "knob-wht-large"},
      {1, 92, 284, 73, "knob-wht-large"},
      {2, 301, 95, 73, "knob-wht-large"},
      {3, 301, 284, 73, "knob-wht-large"},
      {4, 197, 214, 41, "small-knob"}},
     5,
     {{197, 592, 83, 83, false}},
     1,
     {{197, 49, 30, 90 / 255.0, 1, 90 / 255.0}},
     1},
    {"sollary",
     "zd-sollary",
     {{0, 92, 95, 73, "knob-wht-large"},
      {1, 301, 95, 73, "knob-wht-large"},
      {2, 92, 284, 73, "knob-wht-large"},
      {3, 301, 284, 73, "knob-wht-large"},
      {4, 197, 214, 41, "small-knob"}},
     5,
     {{197, 592, 83, 83, false}},
     1,
     {{197, 49, 30, 90 / 255.0, 160 / 255.0, 1}},
     1},
};

} // namespace

const PanelPlaces* placesForBackground(std::string_view background) {
    for (const PanelPlaces& p : kPlaces)
        if (background == p.background) return &p;
    return nullptr;
}

} // namespace picgen
