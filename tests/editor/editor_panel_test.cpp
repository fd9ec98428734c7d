// The open panel editor on a statically linked plugin: which controls the panel gets, how
// toggles, knobs and footswitches drive the parameters and follow them, scale, and what the
// frame draws.

#include "editor_fixture.h"
#include "shared_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using namespace editorfix;
using fxcoreplug::PanelEditor;
using VSTGUI::CPoint;

// Three programs of one bank (modes 0 to 2) sharing a panel description.
fixture::ProgramTable bankOf(const char* panel, int modes = 3) {
    // Each program gets the same probe code and the same panel text, so only the number of
    // programs varies between banks. Tests pass 2 to get a two-mode bank for the MODE toggle.
    fixture::ProgramTable t;
    for (int m = 0; m < modes; ++m) t.add("t_" + std::to_string(m), fixture::probeHex(), panel);
    return t;
}

// The expected order is the order in which getControls holds the views: five knob tags (103 is
// absent), then 301 and 204, which later checks show are footswitches. The mode toggle is kept
// apart in getToggles and is not in this list.
TEST(PanelEditorBuiltIn, BuildsTheVellomirePanel) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    std::vector<int> tags;
    for (auto* c : ed.editor().getControls()) tags.push_back(c->getTag());
    EXPECT_EQ(tags, (std::vector<int>{100, 101, 102, 104, 105, 301, 204}));

    ASSERT_EQ(ed.editor().getToggles().size(), 1u);
    const auto& mode = ed.editor().getToggles()[0];
    EXPECT_EQ(mode.view->getTag(), 402);
    EXPECT_EQ(mode.kind, fxcoreplug::ControlNames::Mode);
    // The rectangle is centred on (72, 211) with a half-width of 24.5 and a half-height of 29.5.
    // The mode toggle tests click at y = 211 plus an offset inside this range.
    EXPECT_EQ(mode.view->getViewSize(),
              VSTGUI::CRect(72 - 24.5, 211 - 29.5, 72 + 24.5, 211 + 29.5));

    auto* tap = dynamic_cast<fxcoreplug::FootswitchView*>(ed.control(301));
    auto* sw4 = dynamic_cast<fxcoreplug::FootswitchView*>(ed.control(204));
    ASSERT_TRUE(tap && sw4);
    EXPECT_TRUE(tap->isMomentary() && sw4->isMomentary());
    // Only the top-left corner is checked. It lies 41.5 left of and 41 above (72, 626), the point
    // the tap-press tests click.
    EXPECT_EQ(tap->getViewSize().getTopLeft(), CPoint(72 - 41.5, 626 - 41));

    ASSERT_NE(ed.editor().getLed(0), nullptr);
    ASSERT_NE(ed.editor().getLed(1), nullptr);
    // LED 0 is a 40 x 40 square centred on (54, 552). The drawing test below checks the same
    // place.
    EXPECT_EQ(ed.editor().getLed(0)->getViewSize(), VSTGUI::CRect(34, 532, 74, 572));
    // Two rotation-frame sets: the large and the small knob.
    EXPECT_EQ(ed.editor().frameCacheSize(), 2u);
}

// No display is needed here: the PanelEditor is built directly on the plugin and never opened. The
// expected 591 x 1083 is the 394 x 722 panel times 1.5.
TEST(PanelEditorBuiltIn, ScaleAndSize) {
    fixture::ProgramTable t = bankOf("PANEL vellomire\n");
    OpenEditor ed(&t);
    PanelEditor editor(*ed.plugin);
    std::uint32_t w = 0, h = 0;
    editor.setScale(1.5);
    editor.getSize(w, h);
    EXPECT_EQ(w, 591u);
    EXPECT_EQ(h, 1083u);
    // Zero, a negative scale and NaN are each refused. The scale then reads 1.0 rather than
    // keeping the earlier 1.5.
    for (double bad : {0.0, -2.0, std::nan("")}) {
        editor.setScale(bad);
        EXPECT_EQ(editor.getScale(), 1.0) << bad;
    }
    // A click on an editor that is not open produces no gesture or value for the host.
    editor.clickAt(10, 10); // closed: nothing happens
    EXPECT_TRUE(drain(*ed.plugin).empty());
}

// The knob-blk-large set of an open built-in panel (pots 0 to 2 share it).
fxcoreplug::RotationFrames* largeKnobFrames(OpenEditor& ed) {
    // The dynamic_cast yields null when tag 100 is not a RotaryKnob, so callers get nullptr
    // instead of a bad pointer.
    auto* knob = dynamic_cast<fxcoreplug::RotaryKnob*>(ed.control(100));
    return knob ? knob->frameSet() : nullptr;
}

TEST(PanelEditorBuiltIn, OpenCloseOpenReusesTheFramesAndPictures) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    PanelEditor& e = ed.editor();
    // Holding this SharedPointer adds a reference. That is why the count after close is expected
    // to be 2: this one plus the one the shared store keeps.
    VSTGUI::SharedPointer<fxcoreplug::RotationFrames> first = largeKnobFrames(ed);
    ASSERT_TRUE(first);
    VSTGUI::SharedPointer<VSTGUI::CBitmap> background = ed.frame().getBackground();
    ASSERT_TRUE(background);
    const int framesMade = first->framesMade();
    const auto made = fxcoreplug::shared::counts();
    e.close();
    EXPECT_EQ(first->getNbReference(), 2) << "the closed editor holds no frame; the process does";
    EXPECT_FALSE(e.isOpen());
    EXPECT_TRUE(e.getControls().empty());
    EXPECT_EQ(e.getTimer(), nullptr);
    EXPECT_TRUE(ed.host.timers.empty());
    EXPECT_TRUE(ed.host.fds.empty());
    const clap_window w = ed.host.window();
    ASSERT_TRUE(ed.plugin->guiSetParent(&w));
    // Seven controls, the same count as the first open, so reopening rebuilds every view.
    EXPECT_EQ(e.getControls().size(), 7u);
    EXPECT_EQ(largeKnobFrames(ed), first.get()) << "the same frames";
    EXPECT_EQ(first->framesMade(), framesMade) << "no frame made again";
    EXPECT_EQ(ed.frame().getBackground(), background.get()) << "the panel is not decoded again";
    const auto again = fxcoreplug::shared::counts();
    EXPECT_EQ(again.frameSets, made.frameSets);
    EXPECT_EQ(again.pictures, made.pictures);
    EXPECT_TRUE(ed.host.faults.empty());
}

// Two plugin instances in one host, each with its editor open in its own parent: the second
// makes nothing the first made, and both draw from the same frames.
TEST(PanelEditorBuiltIn, TwoEditorsShareFramesAndPictures) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor a;
    ASSERT_TRUE(a.open());
    const auto made = fxcoreplug::shared::counts();
    OpenEditor b;
    ASSERT_TRUE(b.open());
    // Unchanged counts mean the second editor found every frame set and picture in the
    // process-wide store.
    const auto after = fxcoreplug::shared::counts();
    EXPECT_EQ(after.frameSets, made.frameSets);
    EXPECT_EQ(after.pictures, made.pictures);
    for (int tag : {100, 101, 102, 104, 105}) {
        auto* ka = dynamic_cast<fxcoreplug::RotaryKnob*>(a.control(tag));
        auto* kb = dynamic_cast<fxcoreplug::RotaryKnob*>(b.control(tag));
        ASSERT_TRUE(ka && kb) << tag;
        EXPECT_NE(ka->frameSet(), nullptr) << tag;
        EXPECT_EQ(ka->frameSet(), kb->frameSet()) << tag;
    }
    EXPECT_EQ(a.frame().getBackground(), b.frame().getBackground());
    // Closing one leaves the other's frames whole.
    fxcoreplug::RotationFrames* set = largeKnobFrames(b);
    a.plugin->guiDestroy();
    // After the first editor is destroyed, the set still reports 128 frames and still yields its
    // last frame.
    EXPECT_EQ(set->count(), 128);
    EXPECT_NE(set->frame(127), nullptr);
}

// Opening makes the frames the knobs show, not all 128 of each set.
TEST(PanelEditorBuiltIn, OpeningMakesOnlyTheFramesShown) {
    SKIP_WITHOUT_DISPLAY();
    // Clearing the shared store first makes framesMade count only what this open makes. Frames
    // left by earlier tests would otherwise inflate it.
    fxcoreplug::shared::forgetAll();
    OpenEditor ed;
    // The values are set before opening. On the knob side 0, 0.5 and 1 pick frames 0, 64 and 127
    // (see the RotaryKnob test), and pots 0 to 2 all use the large set.
    ed.set(100, 0.0);
    ed.set(101, 0.5);
    ed.set(102, 1.0);
    ASSERT_TRUE(ed.open());
    fxcoreplug::RotationFrames* set = largeKnobFrames(ed);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->framesMade(), 3) << "frames 0, 64 and 127";
    // Two sets: the large knob's and the small knob's.
    EXPECT_EQ(fxcoreplug::shared::counts().frameSets, 2u);
}

// ---- toggles ----

struct SwToggleCase {
    // One click on the SW-TOGGLE. clickDy is the offset from the toggle's centre; sw0 and sw1 are
    // the values expected afterwards in parameters 200 and 201.
    const char* name;
    double clickDy; // from the toggle's centre
    double sw0, sw1;
};

TEST(PanelEditorToggles, SwToggleDrivesTwoSwitches) {
    SKIP_WITHOUT_DISPLAY();
    // The panel line puts a SW-TOGGLE at pot 0's place. It keeps tag 100 but writes switch
    // parameters 200 and 201.
    fixture::ProgramTable t = bankOf("PANEL vellomire\n#POT0 SW-TOGGLE SW0 SW1 Boost\n");
    OpenEditor ed(&t);
    ASSERT_TRUE(ed.open());
    ASSERT_NE(ed.toggle(100), nullptr);
    // Up turns only sw0 on, the middle turns both off, and down turns only sw1 on. The second up
    // click at -25 still lands in the upper part.
    const SwToggleCase cases[] = {
        {"up", -20, 1, 0}, {"middle", 0, 0, 0}, {"down", 20, 0, 1}, {"up again", -25, 1, 0}};
    (void)drain(*ed.plugin);
    for (const auto& c : cases) {
        // (73, 91) is pot 0's place, the same point the knob drag test presses on knob 100.
        ed.editor().clickAt(73, 91 + c.clickDy);
        EXPECT_EQ(ed.value(200), c.sw0) << c.name;
        EXPECT_EQ(ed.value(201), c.sw1) << c.name;
        const auto events = drain(*ed.plugin);
        // At least a begin, one value and an end. The gesture is reported under tag 100 even
        // though the values go to 200 and 201.
        ASSERT_GE(events.size(), 3u) << c.name;
        EXPECT_EQ(events.front(), "b100") << c.name;
        EXPECT_EQ(events.back(), "e100") << c.name;
    }
    // Both switches on (set elsewhere): the toggle shows up.
    ed.set(200, 1);
    ed.set(201, 1);
    ed.tick();
    EXPECT_EQ(ed.toggle(100)->position(), 0);
    ed.set(200, 0);
    ed.tick();
    EXPECT_EQ(ed.toggle(100)->position(), 2);
    ed.set(201, 0);
    ed.tick();
    EXPECT_EQ(ed.toggle(100)->position(), 1);
}

TEST(PanelEditorToggles, SwToggleWithoutDownSwitchFallsBackToMiddle) {
    SKIP_WITHOUT_DISPLAY();
    fixture::ProgramTable t = bankOf("PANEL vellomire\n#POT2 SW-TOGGLE SW3 Fuzz\n");
    OpenEditor ed(&t);
    ASSERT_TRUE(ed.open());
    auto* tog = ed.toggle(102);
    ASSERT_NE(tog, nullptr);
    // Pot 2's toggle sits at x = 320. With no SW for the down position, the down click only clears
    // 203.
    ed.editor().clickAt(320, 91 - 20);
    EXPECT_EQ(ed.value(203), 1.0);
    ed.editor().clickAt(320, 91 + 20);
    EXPECT_EQ(ed.value(203), 0.0);
    // The click sets position 2 at once. The next tick re-reads the parameters, and with 203 off
    // and no down switch it shows the middle.
    EXPECT_EQ(tog->position(), 2);
    ed.tick();
    EXPECT_EQ(tog->position(), 1);
}

// A POT-TOGGLE writes pot values: up writes 0.5, down writes 0.0 and the middle writes 1.0.
TEST(PanelEditorToggles, PotToggleWritesAndFollowsThePot) {
    SKIP_WITHOUT_DISPLAY();
    fixture::ProgramTable t = bankOf("PANEL vellomire\n#POT1 POT-TOGGLE Range\n");
    OpenEditor ed(&t);
    ASSERT_TRUE(ed.open());
    auto* tog = ed.toggle(101);
    ASSERT_NE(tog, nullptr);
    struct {
        double dy, written;
    } clicks[] = {{-20, 0.5}, {20, 0.0}, {0, 1.0}};
    for (auto c : clicks) {
        ed.editor().clickAt(196, 91 + c.dy);
        EXPECT_EQ(ed.value(101), c.written) << c.dy;
    }
    struct {
        double value;
        int shown;
    } follows[] = {{0.25, 0}, {0.75, 0}, {0.2, 2}, {0.8, 1}, {0.5, 0}, {0.0, 2}, {1.0, 1}};
    for (auto f : follows) {
        ed.set(101, f.value);
        ed.tick();
        EXPECT_EQ(tog->position(), f.shown) << f.value;
    }
    (void)drain(*ed.plugin);
    ed.editor().clickAt(196, 91 - 20);
    // A single click sends exactly one value inside its gesture.
    EXPECT_EQ(drain(*ed.plugin), (std::vector<std::string>{"b101", "v101=0.5", "e101"}));
}

TEST(PanelEditorToggles, ModeToggleWithThreeModes) {
    SKIP_WITHOUT_DISPLAY();
    fixture::ProgramTable t = bankOf("PANEL vellomire\n#POT3 MODE Modes\n");
    OpenEditor ed(&t);
    ASSERT_TRUE(ed.open());
    auto* tog = ed.toggle(402);
    ASSERT_NE(tog, nullptr);
    EXPECT_EQ(tog->positionCount(), 3);
    // Position 1 is the constructor's default for three positions; the first tick replaces it.
    EXPECT_EQ(tog->position(), 1) << "until the first tick";
    struct {
        double dy, mode;
    } clicks[] = {{-20, 2}, {0, 0}, {20, 1}};
    for (auto c : clicks) {
        ed.editor().clickAt(72, 211 + c.dy);
        EXPECT_EQ(ed.value(402), c.mode) << c.dy;
    }
    struct {
        double mode;
        int shown;
    } follows[] = {{2, 0}, {0, 1}, {1, 2}, {3, 2}, {7, 2}, {2, 0}, {5, 0}};
    for (auto f : follows) {
        ed.set(402, f.mode);
        ed.tick();
        EXPECT_EQ(tog->position(), f.shown) << f.mode;
    }
    (void)drain(*ed.plugin);
    ed.editor().clickAt(72, 211 + 20);
    EXPECT_EQ(drain(*ed.plugin), (std::vector<std::string>{"b402", "v402=1", "e402"}));
}

TEST(PanelEditorToggles, ModeToggleWithTwoModesHasTwoPositions) {
    SKIP_WITHOUT_DISPLAY();
    fixture::ProgramTable t = bankOf("PANEL vellomire\n#POT3 MODE Modes\n", 2);
    OpenEditor ed(&t);
    ASSERT_TRUE(ed.open());
    auto* tog = ed.toggle(402);
    ASSERT_NE(tog, nullptr);
    EXPECT_EQ(tog->positionCount(), 2);
    EXPECT_EQ(tog->position(), 0);
    // With two positions the view splits at its half. y = 221 is in the lower half of the 211 ±
    // 29.5 rectangle.
    ed.editor().clickAt(72, 211 + 10); // lower half
    EXPECT_EQ(tog->position(), 1);
    EXPECT_EQ(ed.value(402), 0.0) << "down writes mode 0 (the middle position's value)";
    ed.editor().clickAt(72, 211 - 10);
    EXPECT_EQ(ed.value(402), 2.0) << "up writes mode 2 (the program check plays the last mode)";
    ed.set(402, 1);
    ed.tick();
    EXPECT_EQ(tog->position(), 1) << "mode 1 shows as down";
    ed.set(402, 0);
    ed.tick();
    EXPECT_EQ(tog->position(), 1) << "mode 0 is the middle, clamped to down";
}

// ---- knobs and footswitches ----

TEST(PanelEditorControls, DraggedKnobDoesNotFollowUntilReleased) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    auto& f = ed.frame();
    ed.set(100, 0.2);
    ed.set(101, 0.2);
    ed.tick();
    CPoint at(73, 91);
    // Pressing on knob 100 makes it the editing control. Ticks then skip it until the release,
    // while other knobs keep following their parameters.
    ASSERT_EQ(f.onMouseDown(at, VSTGUI::kLButton), VSTGUI::kMouseEventHandled);
    EXPECT_EQ(ed.editor().getEditing(), ed.control(100));
    ed.set(100, 0.9);
    ed.set(101, 0.9);
    ed.tick();
    EXPECT_FLOAT_EQ(ed.control(100)->getValueNormalized(), 0.2f) << "held knob";
    EXPECT_FLOAT_EQ(ed.control(101)->getValueNormalized(), 0.9f) << "the others follow";
    CPoint up(73, 91);
    f.onMouseUp(up, VSTGUI::kLButton);
    EXPECT_EQ(ed.editor().getEditing(), nullptr);
    ed.tick();
    EXPECT_FLOAT_EQ(ed.control(100)->getValueNormalized(), 0.9f);
    // Changes of 1e-4 or less do not move a knob.
    ed.set(101, 0.9 + 0.00005);
    ed.tick();
    EXPECT_FLOAT_EQ(ed.control(101)->getValueNormalized(), 0.9f);
}

// Sets parameter 104 to 0 and drags its knob (at 196, 211) with the mouse: press, `moves`
// motions to heightAt(1..moves) points above the press, release at the last. Returns what the
// host was sent.
template <class HeightAt>
std::vector<std::string> dragKnob104(OpenEditor& ed, int moves, HeightAt heightAt) {
    // Starting from 0 and a tick means the value after the drag depends only on the final height
    // over the knob's travel.
    ed.set(104, 0.0);
    ed.tick();
    (void)drain(*ed.plugin);
    auto& f = ed.frame();
    CPoint p(196, 211);
    f.onMouseDown(p, VSTGUI::kLButton);
    for (int i = 1; i <= moves; ++i) {
        // Each height is measured from the press point, not from the previous motion.
        CPoint m(196, 211 - heightAt(i));
        f.onMouseMoved(m, VSTGUI::kLButton);
    }
    CPoint u(196, 211 - heightAt(moves));
    f.onMouseUp(u, VSTGUI::kLButton);
    return drain(*ed.plugin);
}

TEST(PanelEditorControls, KnobDragGivesBalancedGesturesAndMonotonicValues) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    // The last of 10 motions is 100 points above the press, so 100 / 200 = 0.5.
    const auto events = dragKnob104(ed, 10, [](int i) { return 10.0 * i; });
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "b104");
    EXPECT_EQ(events.back(), "e104");
    EXPECT_NEAR(ed.value(104), 0.5, 1e-6) << "100 points of a 200-point travel";
}

// Far more motion events than the host's ring holds, with no flush in between.
TEST(PanelEditorControls, FastDragKeepsOneGestureAndTheLastValue) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    // Heights climb from 1 to 149 and wrap to 0, so the value rises and falls. The last motion, i
    // = 1000, is at 1000 % 150 = 100 points, which gives 0.5.
    const auto events = dragKnob104(ed, 1000, [](int i) { return double(i % 150); });
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "b104"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "e104"), 1);
    EXPECT_EQ(events.front(), "b104");
    EXPECT_EQ(events.back(), "e104");
    char last[64];
    std::snprintf(last, sizeof(last), "v104=%g", ed.value(104));
    // The entry before the end must be the final value, so the host's last value matches the
    // plugin's even after so many motions.
    EXPECT_EQ(events[events.size() - 2], last) << "the host ends on the plugin's value";
    EXPECT_NEAR(ed.value(104), 100.0 / 200.0, 1e-6);
}

TEST(PanelEditorControls, CancelledFootswitchPressReturnsToZeroAndEndsTheGesture) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    (void)drain(*ed.plugin);
    auto& f = ed.frame();
    // (324, 626) is footswitch 204. The press alone writes 1, and the cancel must write 0 and
    // close the gesture.
    CPoint p(324, 626);
    f.onMouseDown(p, VSTGUI::kLButton);
    EXPECT_EQ(ed.value(204), 1.0);
    f.onMouseCancel();
    EXPECT_EQ(ed.value(204), 0.0);
    EXPECT_EQ(ed.editor().getEditing(), nullptr);
    EXPECT_EQ(drain(*ed.plugin), (std::vector<std::string>{"b204", "v204=1", "v204=0", "e204"}));
}

TEST(PanelEditorControls, ClosingDuringAPressEndsTheGesture) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    (void)drain(*ed.plugin);
    // (72, 626) is the tap footswitch 301. Destroying the GUI mid-press must still send the
    // release value and the end.
    CPoint p(72, 626);
    ed.frame().onMouseDown(p, VSTGUI::kLButton);
    ed.plugin->guiDestroy();
    EXPECT_EQ(drain(*ed.plugin), (std::vector<std::string>{"b301", "v301=1", "v301=0", "e301"}));
    EXPECT_TRUE(ed.host.timers.empty());
    EXPECT_TRUE(ed.host.fds.empty());
}

TEST(PanelEditorControls, LedsFollowTheUserOutputs) {
    SKIP_WITHOUT_DISPLAY();
    fixture::ProgramTable t = bankOf("PANEL vellomire\n");
    OpenEditor ed(&t);
    ASSERT_TRUE(ed.open());
    // The probe program leaves the user outputs at 0: the LEDs stay dark.
    harness::Block b(480);
    b.run(harness::Plugin{&ed.plugin->plugin});
    ed.tick();
    EXPECT_EQ(ed.editor().getLed(0)->getBrightness(), 0.0f);
    EXPECT_EQ(ed.editor().getLed(1)->getBrightness(), 0.0f);
}

// ---- drawing ----

// Straight RGBA pixel of a rendered bitmap.
struct Px {
    // Channels are held as int so two pixels can be compared with the defaulted ==.
    int r, g, b, a;
    bool operator==(const Px&) const = default;
};
Px at(VSTGUI::IPlatformBitmap* bmp, int x, int y) {
    // The byte offset is (y × pixelWidth + x) × 4. For x = 2, y = 1 in a 394-pixel-wide bitmap
    // that is 1584.
    const std::uint8_t* p = bmp->pixels() + (std::size_t(y) * bmp->pixelWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}
int difference(VSTGUI::IPlatformBitmap* a, VSTGUI::IPlatformBitmap* b, const VSTGUI::CRect& r) {
    // Counts the pixels inside r that differ. The right and bottom edges are excluded after
    // truncating to int.
    int n = 0;
    for (int y = int(r.top); y < int(r.bottom); ++y)
        for (int x = int(r.left); x < int(r.right); ++x)
            if (!(at(a, x, y) == at(b, x, y))) ++n;
    return n;
}

TEST(PanelEditorDrawing, EveryPlaceShowsItsControlAndNothingElseChanges) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    ed.set(100, 0.3);
    ed.tick();
    // Knob 100 is moved off its start and LED 0 is lit, so both places show content that the bare
    // background lacks.
    ed.editor().getLed(0)->setBrightness(1.0f);
    auto panel = ed.frame().renderToBitmap(1.0);

    // The background alone, drawn by the same frame code with no views.
    auto bare = VSTGUI::owned(new VSTGUI::CFrame(VSTGUI::CRect(0, 0, 394, 722), nullptr));
    bare->setBackground(PanelEditor::loadImage("qv-vellomire", false));
    auto background = bare->renderToBitmap(1.0);
    bare->remember(); // close() drops the creator's reference; `bare` holds its own
    bare->close();

    const auto& row = fxcoreplug::layoutNamed("vellomire");
    std::vector<VSTGUI::CRect> places;
    for (int i = 0; i < row.knobCount; ++i) {
        const auto& k = row.knobs[i];
        places.emplace_back(k.x - k.size / 2.0, k.y - k.size / 2.0, k.x + k.size / 2.0,
                            k.y + k.size / 2.0);
    }
    for (int i = 0; i < row.footswitchCount; ++i) {
        const auto& f = row.footswitches[i];
        places.emplace_back(f.x - f.w / 2.0, f.y - f.h / 2.0, f.x + f.w / 2.0, f.y + f.h / 2.0);
    }
    // These are the two LED places, 40 x 40 around (54, 552) and (338, 552). The first is
    // getLed(0)'s rectangle.
    places.emplace_back(54 - 20, 552 - 20, 54 + 20, 552 + 20);
    places.emplace_back(338 - 20, 552 - 20, 338 + 20, 552 + 20);
    for (const auto& r : places) {
        const int changed = difference(panel, background, r);
        // More than a tenth of a place must change. For a 40 x 40 LED that means over 160 pixels.
        EXPECT_GT(changed, int(r.getWidth() * r.getHeight() / 10))
            << "place at " << r.left << "," << r.top;
    }
    // Outside every control's view rectangle the panel picture is untouched.
    int outside = 0, changedOutside = 0;
    // Stepping by 3 samples 241 rows × 132 columns = 31812 points. More than 10000 of them must
    // fall outside every view.
    for (int y = 0; y < 722; y += 3) {
        for (int x = 0; x < 394; x += 3) {
            bool inside = false;
            for (std::uint32_t i = 0; i < ed.frame().getNbViews(); ++i)
                inside = inside || ed.frame().getView(i)->getViewSize().pointInside(CPoint(x, y));
            if (inside) continue;
            ++outside;
            if (!(at(panel, x, y) == at(background, x, y))) ++changedOutside;
        }
    }
    EXPECT_GT(outside, 10000);
    EXPECT_EQ(changedOutside, 0);
}

TEST(PanelEditorDrawing, KnobShowsTheFrameOfItsValue) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    auto* knob = dynamic_cast<fxcoreplug::RotaryKnob*>(ed.control(101));
    ASSERT_NE(knob, nullptr);
    fxcoreplug::RotationFrames* frames = knob->frameSet();
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(frames->count(), 128);
    const VSTGUI::CRect place = knob->getViewSize();

    // What the frame draws at the knob's place with frame i pasted in by hand.
    auto reference = [&](int i) {
        auto bare = VSTGUI::owned(new VSTGUI::CFrame(VSTGUI::CRect(0, 0, 394, 722), nullptr));
        bare->setBackground(PanelEditor::loadImage("qv-vellomire", false));
        auto copy =
            new fxcoreplug::RotaryKnob(place, nullptr, 0, fxcoreplug::FrameList{frames->frame(i)});
        bare->addView(copy);
        // Rendering at 2.0 compares device pixels. That is why px doubles the knob's rectangle.
        auto out = bare->renderToBitmap(2.0);
        bare->remember();
        bare->close();
        return out;
    };
    VSTGUI::CRect px(place.left * 2, place.top * 2, place.right * 2, place.bottom * 2);
    const struct {
        float value;
        int frame;
    } cases[] = {{0.f, 0}, {0.5f, 64}, {1.f, 127}};
    for (auto c : cases) {
        ed.set(101, c.value);
        ed.tick();
        EXPECT_EQ(knob->frameIndex(), c.frame);
        auto shown = ed.frame().renderToBitmap(2.0);
        EXPECT_EQ(difference(shown, reference(c.frame), px), 0) << c.value;
        // Frame 127 has no next frame, so it is compared with 126. Each case also proves that
        // adjacent frames differ at that place.
        const int neighbour = c.frame == 127 ? 126 : c.frame + 1;
        EXPECT_GT(difference(shown, reference(neighbour), px), 0) << c.value;
    }
}

TEST(PanelEditorDrawing, TickWithNothingChangedDrawsNothing) {
    SKIP_WITHOUT_DISPLAY();
    fixture::ProgramTable t = bankOf("PANEL vellomire\n#POT0 FALL\n");
    OpenEditor ed(&t);
    ASSERT_TRUE(ed.open());
    // This first tick takes in any changes from opening, so the baseline is taken only after it.
    ed.tick();
    const auto before = ed.frame().paintStats();
    for (int i = 0; i < 5; ++i) ed.tick();
    EXPECT_EQ(ed.frame().paintStats().viewsDrawn, before.viewsDrawn);
    EXPECT_EQ(ed.frame().paintStats().paints, before.paints);
    ed.set(100, 0.77);
    ed.tick();
    // One change gives exactly one paint, and that paint draws a single view.
    EXPECT_EQ(ed.frame().paintStats().paints, before.paints + 1);
    EXPECT_EQ(ed.frame().paintStats().viewsDrawn, before.viewsDrawn + 1) << "only that knob";
}

// A two-position MODE toggle shows Mode 1 as down, clamped from position 2: idle ticks must
// not move (and repaint) it again and again.
TEST(PanelEditorDrawing, IdleTicksDrawNothingInEveryMode) {
    SKIP_WITHOUT_DISPLAY();
    // Each mode from 0 to 2 is set in both a two-mode and a three-mode bank, then five idle ticks
    // must neither paint nor draw any view.
    for (int modes : {2, 3}) {
        fixture::ProgramTable t = bankOf("PANEL vellomire\n#POT3 MODE Modes\n", modes);
        OpenEditor ed(&t);
        ASSERT_TRUE(ed.open());
        for (int mode : {0, 1, 2}) {
            ed.set(402, mode);
            ed.tick();
            const auto before = ed.frame().paintStats();
            for (int i = 0; i < 5; ++i) ed.tick();
            EXPECT_EQ(ed.frame().paintStats().paints, before.paints)
                << modes << " modes, Mode " << mode;
            EXPECT_EQ(ed.frame().paintStats().viewsDrawn, before.viewsDrawn)
                << modes << " modes, Mode " << mode;
        }
    }
}

} // namespace
