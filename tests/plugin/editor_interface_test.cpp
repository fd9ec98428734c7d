// The editor's side of the plugin, driven by a stand-in editor: stores that reach the host as
// gesture and value events through the change ring, the params flush call, footswitch pulses
// on the chip's pins, and the output peaks.

#include "plugin_fixture.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using namespace harness;
using namespace fixture;
using fxcoreplug::FXCorePlugin;
using probe::pinWordOf;

// Acts like the panel editor: only the calls a real editor makes.
class TestEditor {
public:
    explicit TestEditor(FXCorePlugin& p) : plugin(p) {}

    void turnKnob(std::uint32_t id, std::initializer_list<double> positions) {
        plugin.guiBeginGesture(id);
        for (double pos : positions) plugin.guiSetParam(id, pos);
        plugin.guiEndGesture(id);
    }
    void stomp(int footswitch) { plugin.triggerSwitch(footswitch); }
    std::pair<float, float> peaks() {
        float v[2] = {-1.0f, -1.0f};
        plugin.fetchOutputPeaks(v);
        return {v[0], v[1]};
    }

private:
    FXCorePlugin& plugin;
};

class EditorTest : public ::testing::Test {
protected:
    explicit EditorTest(double rate = 48000.0) : sp(&table(), rate), editor(*sp) {
        sp->setParamFromGui(fxcoreplug::kParamMonitor, 1.0);
    }
    static const ProgramTable& table() {
        static const ProgramTable t = [] {
            ProgramTable pt;
            pt.add("probe", probeHex());
            return pt;
        }();
        return t;
    }
    std::vector<AnyEvent> drained() {
        OutputEvents out;
        sp.plugin.flush({}, &out);
        return out.events;
    }

    StaticPlugin sp;
    TestEditor editor;
};

// The values of one turn between two flushes reach the host as one: the last.
TEST_F(EditorTest, KnobTurnReachesTheHostAsOneGesture) {
    editor.turnKnob(fxcoreplug::kParamPot1, {0.2, 0.4, 0.6});
    EXPECT_EQ(sp->paramValue(fxcoreplug::kParamPot1), 0.6); // stored at once
    EXPECT_EQ(sp.host.flushRequests, 5);

    OutputEvents out;
    Block b(32);
    b.run(sp.plugin, nullptr, &out);
    ASSERT_EQ(out.events.size(), 3u);
    const std::uint16_t types[] = {CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                   CLAP_EVENT_PARAM_GESTURE_END};
    for (std::size_t i = 0; i < 3; ++i) {
        const AnyEvent& e = out.events[i];
        EXPECT_EQ(e.header.type, types[i]) << i;
        EXPECT_EQ(e.header.time, 0u);
        EXPECT_EQ(e.header.space_id, CLAP_CORE_EVENT_SPACE_ID);
        EXPECT_EQ(e.header.flags, 0u);
        EXPECT_EQ(e.header.size, types[i] == CLAP_EVENT_PARAM_VALUE ? 56u : 20u);
        EXPECT_EQ(e.param.param_id, std::uint32_t(fxcoreplug::kParamPot1));
    }
    EXPECT_EQ(out.values(), (std::vector<std::pair<std::uint32_t, double>>{{101, 0.6}}));
    EXPECT_TRUE(drained().empty()); // consumed
}

TEST_F(EditorTest, StoresAndWhatTheyQueue) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        void (*act)(FXCorePlugin&);
        std::uint32_t id;
        double stored;
        std::vector<std::pair<std::uint32_t, double>> queued;
    };
    const Case cases[] = {
        {"normalized middle of a trim",
         [](FXCorePlugin& p) { p.guiSetParam(500, 0.5); },
         500,
         0.0,
         {{500, 0.0}}},
        {"normalized top of a trim",
         [](FXCorePlugin& p) { p.guiSetParam(501, 1.0); },
         501,
         24.0,
         {{501, 24.0}}},
        {"plain Mode past its range",
         [](FXCorePlugin& p) { p.guiSetParamValue(402, 9.0); },
         402,
         7.0,
         {{402, 7.0}}},
        {"infinite position",
         [](FXCorePlugin& p) { p.guiSetParam(500, -kInf); },
         500,
         -24.0,
         {{500, -24.0}}},
        {"NaN refused", [](FXCorePlugin& p) { p.guiSetParam(103, kNaN); }, 103, 0.5, {}},
        {"NaN plain refused", [](FXCorePlugin& p) { p.guiSetParamValue(103, kNaN); }, 103, 0.5, {}},
        {"unknown id", [](FXCorePlugin& p) { p.guiSetParamValue(999, 1.0); }, 999, 0.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act(*sp);
        EXPECT_EQ(sp->paramValue(c.id), c.stored);
        OutputEvents out;
        sp.plugin.flush({}, &out);
        EXPECT_EQ(out.values(), c.queued);
    }
    // Gestures are queued whatever the id.
    sp->guiBeginGesture(999);
    const auto events = drained();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].gesture.param_id, 999u);
}

// Values coalesce per parameter up to the next gesture entry; gestures, and switch values (each
// one a click), are all kept, in order, however many come before the host drains.
TEST_F(EditorTest, NothingIsDroppedAndValuesCoalesce) {
    using fxcoreplug::kParamPot0;
    for (int i = 0; i < 300; ++i) sp->guiSetParamValue(kParamPot0, i / 300.0);
    EXPECT_EQ(sp.host.flushRequests, 300);
    EXPECT_EQ(drained().size(), 1u);
    EXPECT_EQ(sp->paramValue(kParamPot0), 299 / 300.0);

    // 150 turns of three entries each are more than the ring holds; what waits moves in at the
    // next change.
    auto turn = [&](int i) { editor.turnKnob(kParamPot0, {i / 200.0, (i + 1) / 200.0}); };
    auto text = [](char kind, std::uint32_t id, double v = 0) {
        char buf[64];
        if (kind == 'v')
            std::snprintf(buf, sizeof(buf), "v%u=%g", id, v);
        else
            std::snprintf(buf, sizeof(buf), "%c%u", kind, id);
        return std::string(buf);
    };
    std::vector<std::string> want, got;
    for (int i = 0; i < 150; ++i) {
        turn(i);
        for (std::string s : {text('b', 100), text('v', 100, (i + 1) / 200.0), text('e', 100)})
            want.push_back(s);
    }
    for (int i = 0; i < 10; ++i) {
        sp->guiSetParamValue(fxcoreplug::kParamSw4, i % 2);
        want.push_back(text('v', 204, i % 2));
    }
    auto flushInto = [&] {
        for (const AnyEvent& e : drained()) {
            const auto t = e.header.type;
            got.push_back(
                t == CLAP_EVENT_PARAM_VALUE
                    ? text('v', e.param.param_id, e.param.value)
                    : text(t == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 'b' : 'e', e.gesture.param_id));
        }
    };
    flushInto();
    turn(150);
    for (std::string s : {text('b', 100), text('v', 100, 151 / 200.0), text('e', 100)})
        want.push_back(s);
    flushInto();
    EXPECT_EQ(got, want);
}

TEST_F(EditorTest, EntriesWaitForACallWithAList) {
    sp->pushGuiChange(fxcoreplug::kParamTap, 1.0, 7);
    Block b(8);
    b.run(sp.plugin); // no output list
    sp.plugin.flush({}, nullptr);
    sp->drainGuiQueue(nullptr);
    const auto events = drained();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].header.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(events[1].header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(events[1].param.value, 1.0);
    EXPECT_EQ(events[2].header.type, CLAP_EVENT_PARAM_GESTURE_END);
}

// A block of no frames with an output list is a drain like any other.
TEST_F(EditorTest, ZeroFrameBlockDrainsTheQueue) {
    sp->guiSetParamValue(fxcoreplug::kParamPot4, 0.25);
    OutputEvents out;
    Block empty(4);
    empty.proc.frames_count = 0;
    empty.run(sp.plugin, nullptr, &out);
    EXPECT_EQ(out.values(), (std::vector<std::pair<std::uint32_t, double>>{{104, 0.25}}));
    EXPECT_TRUE(drained().empty());
}

// Blocks without a program count nothing and drain nothing: a MIDI pulse started by a flush and
// an editor pulse both begin at the first block that plays, and the queue waits meanwhile.
TEST(NoProgram, PulsesAndQueueWaitForTheFirstBlockThatPlays) {
    ProgramTable t;
    t.add("broken_0", "garbage");
    StaticPlugin sp(&t);
    FXCorePlugin& p = *sp;
    OutputEvents flushed;
    sp.plugin.flush({cc(0, 116, 127)}, &flushed); // SW1 pulse
    EXPECT_EQ(flushed.values(), (std::vector<std::pair<std::uint32_t, double>>{{201, 1.0}}));
    p.triggerSwitch(3);
    for (int i = 0; i < 300; ++i) p.guiSetParamValue(fxcoreplug::kParamPot0, i / 300.0);

    OutputEvents out;
    for (int i = 0; i < 10; ++i) { // far longer than either pulse
        Block b(1000);
        b.run(sp.plugin, nullptr, &out);
    }
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(p.paramValue(fxcoreplug::kParamSw1), 1.0);

    std::string error;
    ASSERT_TRUE(p.loadCustomHex(probeHex(), "probe", error));
    p.setParamFromGui(fxcoreplug::kParamMonitor, 1.0);
    Block c(6000);
    c.run(sp.plugin, nullptr, &out);
    // Editor pulse: exactly M samples from the first sample; MIDI pulse: N - 1 samples.
    for (std::uint32_t n = 0; n < 6000; ++n) {
        const int pins = pinWordOf(c.outL[n]);
        ASSERT_EQ(pins & 0x08, n < 1200 ? 0 : 0x08) << n;
        ASSERT_EQ(pins & 0x02, n < 5759 ? 0 : 0x02) << n;
    }
    // The release, made inside the block, then the waiting turn as one value (the last),
    // drained after it.
    EXPECT_EQ(out.values(),
              (std::vector<std::pair<std::uint32_t, double>>{{201, 0.0}, {100, 299 / 300.0}}));
    EXPECT_EQ(p.paramValue(fxcoreplug::kParamPot0), 299 / 300.0);
}

TEST_F(EditorTest, FlushStoresWithoutAProgramCheck) {
    ProgramTable t;
    t.add("two_0", probeHex()).add("two_1", constantHex(0x1000));
    StaticPlugin two(&t);
    Block warm(4);
    warm.run(two.plugin);
    const int requests = two.host.callbackRequests;
    two.plugin.flush({paramEvent(0, fxcoreplug::kParamMode, 1.0), paramEvent(0, 999, 1.0)});
    EXPECT_EQ(two->paramValue(fxcoreplug::kParamMode), 1.0);
    EXPECT_EQ(two->activeProgramSlot(), 0);
    EXPECT_EQ(two.host.callbackRequests, requests);
    Block b(4);
    b.run(two.plugin);
    EXPECT_EQ(two->activeProgramSlot(), 1);
}

TEST_F(EditorTest, PulseRequestsThatCannotBeMade) {
    editor.stomp(6);
    editor.stomp(-1);
    Block b(64);
    b.run(sp.plugin);
    for (float x : b.outL) ASSERT_EQ(pinWordOf(x), 0x7F);
}

TEST_F(EditorTest, PulsesMeetTheSwitchParameters) {
    // SW0 held by its parameter and pulsed from the editor: low until both have let go.
    sp->setParamFromGui(fxcoreplug::kParamSw0, 1.0);
    editor.stomp(0);
    editor.stomp(0); // twice before a block: one pulse
    Block a(1000);
    a.run(sp.plugin, {paramEvent(600, fxcoreplug::kParamSw0, 0.0)});
    for (std::uint32_t n = 0; n < 1000; ++n) ASSERT_EQ(pinWordOf(a.outL[n]) & 1, 0) << n;
    Block b(400);
    b.run(sp.plugin);
    for (std::uint32_t n = 0; n < 200; ++n) ASSERT_EQ(pinWordOf(b.outL[n]) & 1, 0) << n;
    for (std::uint32_t n = 200; n < 400; ++n) ASSERT_EQ(pinWordOf(b.outL[n]) & 1, 1) << n;
    EXPECT_EQ(sp->paramValue(fxcoreplug::kParamSw0), 0.0); // the pulse never touches it

    // A request while a pulse runs starts it over.
    editor.stomp(3);
    Block c(1000);
    c.run(sp.plugin);
    editor.stomp(3);
    Block d(1300);
    d.run(sp.plugin);
    for (std::uint32_t n = 0; n < 1200; ++n) ASSERT_EQ(pinWordOf(d.outL[n]) & 0x08, 0) << n;
    EXPECT_EQ(pinWordOf(d.outL[1200]) & 0x08, 0x08);

    // reset ends running pulses.
    editor.stomp(5);
    Block e(10);
    e.run(sp.plugin);
    sp.plugin.p->reset(sp.plugin.p);
    Block f(10);
    f.run(sp.plugin);
    EXPECT_EQ(pinWordOf(f.outL[0]), 0x7F);
}

TEST_F(EditorTest, PeaksSinceTheLastLook) {
    sp->setParamFromGui(fxcoreplug::kParamMonitor, 0.0);
    Block a(32, 0.5f, -0.25f);
    a.run(sp.plugin);
    Block b(32, 0.125f, 0.0f);
    b.run(sp.plugin);
    EXPECT_EQ(editor.peaks(), (std::pair{0.5f, 0.25f}));
    EXPECT_EQ(editor.peaks(), (std::pair{0.0f, 0.0f}));
    Block empty(4, 0.75f, 0.75f);
    empty.proc.frames_count = 0;
    empty.run(sp.plugin);
    EXPECT_EQ(editor.peaks(), (std::pair{0.0f, 0.0f}));
}

class EditorPulseTest : public EditorTest,
                        public ::testing::WithParamInterface<std::pair<double, int>> {
protected:
    EditorPulseTest() : EditorTest(GetParam().first) {}
};

TEST_P(EditorPulseTest, FootswitchPulseLastsExactlyM) {
    const int m = GetParam().second;
    const int bits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x40};
    for (int sw = 0; sw < 6; ++sw) {
        SCOPED_TRACE(sw);
        editor.stomp(sw);
        int pressed = 0;
        bool releasedSeen = false;
        for (int block = 0; block < 12 && !releasedSeen; ++block) {
            Block b(256);
            b.run(sp.plugin);
            for (std::uint32_t n = 0; n < 256; ++n) {
                const bool down = (pinWordOf(b.outL[n]) & bits[sw]) == 0;
                if (block == 0 && n == 0) {
                    ASSERT_TRUE(down); // from the next block's first sample
                }
                if (down) {
                    ASSERT_FALSE(releasedSeen);
                    ++pressed;
                } else {
                    releasedSeen = true;
                }
            }
        }
        EXPECT_EQ(pressed, m);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EditorPulseTest,
                         ::testing::Values(std::pair{44100.0, 1102}, std::pair{48000.0, 1200},
                                           std::pair{96000.0, 2400},
                                           // 25 ms under one sample still presses for one.
                                           std::pair{30.0, 1}, std::pair{1.0, 1}));

} // namespace
