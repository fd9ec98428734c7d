/*
 * Holds the fixed list of generated pictures and offers two ways to reach it: in table order, to
 * write all of them, or by exact name, to get a single one. Each "@2x" entry reuses the drawer of
 * its plain twin at scale 2, so both come from one drawing in points.
 */
#include "catalogue.h"

#include "knobs.h"
#include "panels.h"
#include "switches.h"

namespace picgen {

namespace {

// Sizes are listed in pixels as rendered; the drawing area in points is width and height divided
// by scale, so 151 x 150 at scale 2 gives 75.5 x 75.
constexpr Picture kPictures[] = {
    {"QV-ORVANE", 394, 722, 1, drawPanelOrvane},
    {"QV-ORVANE@2x", 788, 1443, 2, drawPanelOrvane},
    {"brutal-large", 128, 128, 1, drawKnobBrutal},
    {"brutal-large@2x", 255, 255, 2, drawKnobBrutal},
    {"fluted-large", 75, 75, 1, drawKnobFluted},
    {"fluted-large@2x", 151, 150, 2, drawKnobFluted},
    {"knob-blk-large", 75, 75, 1, drawKnobBlack},
    {"knob-blk-large@2x", 151, 150, 2, drawKnobBlack},
    {"knob-wht-large", 75, 75, 1, drawKnobWhite},
    {"knob-wht-large@2x", 151, 150, 2, drawKnobWhite},
    {"left-footswitch", 84, 79, 1, drawFootswitchLeft},
    {"left-footswitch@2x", 169, 159, 2, drawFootswitchLeft},
    {"lg-knob-blu", 105, 104, 1, drawKnobLargeBlue},
    {"lg-knob-blu@2x", 209, 208, 2, drawKnobLargeBlue},
    {"lg-knob-org", 105, 104, 1, drawKnobLargeOrange},
    {"lg-knob-org@2x", 209, 208, 2, drawKnobLargeOrange},
    {"lg-knob-yel", 105, 104, 1, drawKnobLargeYellow},
    {"lg-knob-yel@2x", 209, 208, 2, drawKnobLargeYellow},
    {"qv-pellory", 394, 722, 1, drawPanelPellory},
    {"qv-pellory@2x", 788, 1443, 2, drawPanelPellory},
    {"qv-vellomire", 394, 722, 1, drawPanelVellomire},
    {"qv-vellomire@2x", 788, 1443, 2, drawPanelVellomire},
    {"qv-quistral", 394, 722, 1, drawPanelQuistral},
    {"qv-quistral@2x", 788, 1443, 2, drawPanelQuistral},
    {"zd-sollary", 394, 722, 1, drawPanelSollary},
    {"zd-sollary@2x", 788, 1443, 2, drawPanelSollary},
    {"zd-harnbeck", 394, 722, 1, drawPanelHarnbeck},
    {"zd-harnbeck@2x", 788, 1443, 2, drawPanelHarnbeck},
    {"right-footswitch", 79, 84, 1, drawFootswitchRight},
    {"right-footswitch@2x", 158, 169, 2, drawFootswitchRight},
    {"small-knob", 39, 39, 1, drawKnobSmall},
    {"small-knob@2x", 78, 78, 2, drawKnobSmall},
    {"toggle-down", 50, 59, 1, drawToggleDown},
    {"toggle-down@2x", 99, 118, 2, drawToggleDown},
    {"toggle-mid", 50, 59, 1, drawToggleMid},
    {"toggle-mid@2x", 99, 118, 2, drawToggleMid},
    {"toggle-up", 50, 59, 1, drawToggleUp},
    {"toggle-up@2x", 99, 118, 2, drawToggleUp},
    {"wh-knob-large", 105, 104, 1, drawKnobLargeWhite},
    {"wh-knob-large@2x", 209, 208, 2, drawKnobLargeWhite},
};

// Keeps the table's length in step with the forty the header promises; adding or removing an entry
// stops compilation until this number changes.
static_assert(std::size(kPictures) == 40);

} // namespace

std::span<const Picture> pictures() {
    // The span points into static storage, so it stays valid for the whole run.
    return kPictures;
}

const Picture* findPicture(std::string_view name) {
    // This is a linear, case-sensitive search: "QV-ORVANE" matches only in upper case, and an
    // unknown name gives nullptr.
    for (const Picture& p : kPictures)
        if (name == p.name) return &p;
    return nullptr;
}

} // namespace picgen
