/*
 * Holds the panel rows as one constant table and finds a row by its key. Each knob entry reads
 * tag, x, y, size and picture. Each footswitch entry reads tag, x, y, width, height, momentary and
 * left. Each LED entry reads x, y, size and colour. The count after each array says how many
 * entries are used; unused slots are zero-filled.
 */
#include "panel_layouts.h"

namespace fxcoreplug {

namespace {

using VSTGUI::CColor;

constexpr CColor kWhite{255, 255, 255, 255};

// Rows differ in how many pots have places. quistral places only tag 101 and the pot rows use 5 or
// 6, while harnbeck and sollary swap the places of tags 101 and 102 and differ in LED colour.
// Every footswitch here is momentary.
constexpr PanelLayout kPanels[] = {
    {"orvane",
     "QV-ORVANE",
     394,
     722,
     {{100, 73, 91, 73, "fluted-large"},
      {101, 196, 91, 73, "fluted-large"},
      {102, 320, 91, 73, "fluted-large"},
      {103, 72, 211, 41, "small-knob"},
      {104, 196, 211, 41, "small-knob"},
      {105, 320, 211, 41, "small-knob"}},
     6,
     {{301, 72, 626, 83, 82, true, true}, {204, 324, 626, 82, 82, true, false}},
     2,
     {{54, 552, 21, kWhite}, {338, 552, 21, kWhite}},
     2},
    {"pellory",
     "qv-pellory",
     394,
     722,
     {{100, 73, 85, 95, "lg-knob-blu"},
      {101, 196, 85, 95, "lg-knob-org"},
      {102, 319, 85, 95, "lg-knob-yel"},
      {103, 72, 205, 41, "small-knob"},
      {104, 196, 205, 41, "small-knob"},
      {105, 320, 205, 41, "small-knob"}},
     6,
     {{204, 196, 617, 81, 83, true, false}},
     1,
     {{196, 481, 21, kWhite}},
     1},
    {"quistral",
     "qv-quistral",
     394,
     722,
     {{101, 196, 85, 107, "brutal-large"}},
     1,
     {{204, 196, 617, 81, 83, true, false}},
     1,
     {{196, 481, 21, kWhite}},
     1},
    {"vellomire",
     "qv-vellomire",
     394,
     722,
     {{100, 73, 91, 73, "knob-blk-large"},
      {101, 196, 91, 73, "knob-blk-large"},
      {102, 320, 91, 73, "knob-blk-large"},
      {103, 72, 211, 41, "small-knob"},
      {104, 196, 211, 41, "small-knob"},
      {105, 320, 211, 41, "small-knob"}},
     6,
     {{301, 72, 626, 83, 82, true, true}, {204, 324, 626, 82, 82, true, false}},
     2,
     {{54, 552, 21, kWhite}, {338, 552, 21, kWhite}},
     2},
    {"harnbeck",
     "zd-harnbeck",
     394,
     722,
     {{100, 92, 95, 73, "knob-wht-large"},
      {101, 92, 284, 73, "knob-wht-large"},
      {102, 301, 95, 73, "knob-wht-large"},
      {103, 301, 284, 73, "knob-wht-large"},
      {104, 197, 214, 41, "small-knob"}},
     5,
     {{204, 197, 592, 83, 83, true, false}},
     1,
     {{197, 49, 30, CColor{90, 255, 90, 255}}},
     1},
    {"sollary",
     "zd-sollary",
     394,
     722,
     {{100, 92, 95, 73, "knob-wht-large"},
      {101, 301, 95, 73, "knob-wht-large"},
      {102, 92, 284, 73, "knob-wht-large"},
      {103, 301, 284, 73, "knob-wht-large"},
      {104, 197, 214, 41, "small-knob"}},
     5,
     {{204, 197, 592, 83, 83, true, false}},
     1,
     {{197, 49, 30, CColor{90, 160, 255, 255}}},
     1},
};

} // namespace

std::span<const PanelLayout> panelLayouts() {
    // The table has static storage, so the span stays valid for the whole run.
    return kPanels;
}

const PanelLayout& layoutNamed(const std::string& key) {
    for (const PanelLayout& row : kPanels)
        if (key == row.key) return row;
    // Row 0 ("orvane") also serves any unmatched key, so callers always get a usable layout.
    return kPanels[0];
}

} // namespace fxcoreplug
