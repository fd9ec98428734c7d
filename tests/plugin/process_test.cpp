// The processing loop driven through Vellomire.clap. A probe program, loaded as the custom
// program through a saved state, shows on its outputs what the plugin hands the chip: with
// Monitor at 1 the left output carries the chip's pin word and the right output the number of
// samples since the last program apply.

#include "host_harness.h"
#include "probe_program.h"

#include <cmath>
#include <limits>

namespace {

using namespace harness;
using probe::counterOf;
using probe::pinWordOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class ProbeTest : public ::testing::Test {
protected:
    explicit ProbeTest(double rate = 48000.0) : instance(module, host, rate) {}

    void SetUp() override {
        ASSERT_NE(plugin.p, nullptr);
        ASSERT_TRUE(loadState(plugin, customProgramState(probe::hexImage(probe::probeWords()))));
        loadedBank = plugin.value(400);
        plugin.flush({paramEvent(0, 401, 1.0)}); // monitor OUT2/OUT3
    }

    // Pin word seen by the chip at each sample of a block.
    static std::vector<int> pins(const Block& b) {
        std::vector<int> v;
        for (float x : b.outL) v.push_back(pinWordOf(x));
        return v;
    }

    ClapModule module;
    TestHost host;
    ClapInstance instance;
    const Plugin& plugin = instance.plugin;
    double loadedBank = 0.0;
};

// Expected pin word over [from, to) of a block.
struct Span {
    std::uint32_t from, to;
    int pins;
};

void expectPins(const std::vector<int>& got, const std::vector<Span>& spans) {
    for (const Span& s : spans)
        for (std::uint32_t n = s.from; n < s.to; ++n) ASSERT_EQ(got[n], s.pins) << "sample " << n;
}

TEST_F(ProbeTest, ParameterEventsTakeEffectAtTheirSample) {
    struct Case {
        const char* what;
        std::vector<AnyEvent> events;
        std::vector<Span> block1; // 64 frames
        std::vector<Span> block2; // next 64 frames
    };
    const Case cases[] = {
        {"press at 10, release at 20",
         {paramEvent(10, 200, 1.0), paramEvent(20, 200, 0.0)},
         {{0, 10, 0x7F}, {10, 20, 0x7E}, {20, 64, 0x7F}},
         {{0, 64, 0x7F}}},
        {"at sample 0 and at the last sample",
         {paramEvent(0, 201, 1.0), paramEvent(63, 301, 1.0)},
         {{0, 63, 0x7D}, {63, 64, 0x3D}},
         {{0, 64, 0x3D}}},
        {"an earlier time listed after a later one waits for the later one",
         {paramEvent(30, 201, 1.0), paramEvent(5, 202, 1.0)},
         {{0, 30, 0x7F}, {30, 64, 0x79}},
         {{0, 64, 0x79}}},
        {"at the block's end and beyond: the next block's first sample",
         {paramEvent(64, 203, 1.0), paramEvent(1000, 204, 1.0)},
         {{0, 64, 0x7F}},
         {{0, 64, 0x67}}},
        {"threshold at 0.5; ENABLE is no pin",
         {paramEvent(8, 200, 0.5), paramEvent(9, 201, 0.49), paramEvent(12, 300, 0.0)},
         {{0, 8, 0x7F}, {8, 64, 0x7E}},
         {{0, 64, 0x7E}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to all released, at the same program.
        plugin.flush({paramEvent(0, 200, 0), paramEvent(0, 201, 0), paramEvent(0, 202, 0),
                      paramEvent(0, 203, 0), paramEvent(0, 204, 0), paramEvent(0, 301, 0)});
        Block b1(64), b2(64);
        b1.run(plugin, c.events);
        b2.run(plugin);
        expectPins(pins(b1), c.block1);
        expectPins(pins(b2), c.block2);
    }
}

TEST_F(ProbeTest, ProgramChangeTakesEffectAtTheEventSample) {
    Block warm(16);
    warm.run(plugin); // applies the probe: its counter starts at 0
    EXPECT_EQ(counterOf(warm.outR[15]), 15);
    const int before = host.callbackRequests;

    // Away to the built-in bank at 100 and back at 200: re-applying restarts the probe.
    Block b(256);
    b.run(plugin, {paramEvent(100, 400, 0.0), paramEvent(200, 400, loadedBank)});
    for (std::uint32_t n = 0; n < 100; ++n) ASSERT_EQ(counterOf(b.outR[n]), 16 + int(n)) << n;
    for (std::uint32_t n = 200; n < 256; ++n) ASSERT_EQ(counterOf(b.outR[n]), int(n) - 200) << n;
    EXPECT_EQ(host.callbackRequests, before + 2);

    // The same change timed past the block's end lands at the next block's first sample.
    Block c(256), d(8);
    c.run(plugin, {paramEvent(10, 400, 0.0), paramEvent(300, 400, loadedBank)});
    d.run(plugin);
    EXPECT_EQ(counterOf(d.outR[0]), 0);
    EXPECT_EQ(counterOf(d.outR[7]), 7);
}

TEST_F(ProbeTest, ChangeThatResolvesToTheSameProgramDoesNotRestartIt) {
    Block warm(16);
    warm.run(plugin);
    Block b(32);
    // The "(loaded)" bank has one mode: any Mode plays the same program.
    b.run(plugin, {paramEvent(5, 402, 3.0), paramEvent(6, 400, 3.0)});
    for (std::uint32_t n = 0; n < 32; ++n) ASSERT_EQ(counterOf(b.outR[n]), 16 + int(n));
}

TEST_F(ProbeTest, InputEventsAreClampedAndNotEchoed) {
    OutputEvents out;
    Block b(8);
    b.run(plugin,
          {paramEvent(0, 500, 100.0), paramEvent(0, 501, -kInf), paramEvent(1, 100, kNaN),
           paramEvent(1, 101, 0.25), paramEvent(2, 999, 1.0), paramEvent(2, 402, 9.0)},
          &out);
    EXPECT_EQ(plugin.value(500), 24.0);
    EXPECT_EQ(plugin.value(501), -24.0);
    EXPECT_EQ(plugin.value(100), 0.5); // NaN refused, the default stays
    EXPECT_EQ(plugin.value(101), 0.25);
    EXPECT_EQ(plugin.value(402), 7.0);
    EXPECT_TRUE(out.events.empty());
}

TEST_F(ProbeTest, MonitorAndTrimsShapeTheOutput) {
    plugin.flush({paramEvent(0, 401, 0.0)});
    struct Case {
        double monitor, inTrim, outTrim;
        float inL, inR;
        double expectL, expectR; // before Q31 rounding in the chip
    };
    const double up = std::pow(10.0, 1.2);
    const double down = std::pow(10.0, -1.2);
    const Case cases[] = {
        {0.0, 0.0, 0.0, 0.25f, -0.5f, 0.25, -0.5},
        {0.49, 24.0, 0.0, 0.01f, -0.02f, 0.01 * up, -0.02 * up},
        {0.0, -24.0, 0.0, 0.5f, 0.25f, 0.5 * down, 0.25 * down},
        {0.0, 0.0, -24.0, 0.5f, 0.25f, 0.5 * down, 0.25 * down},
        {0.0, 6.0, -6.0, 0.2f, 0.1f, 0.2, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inTrim);
        plugin.flush({paramEvent(0, 401, c.monitor), paramEvent(0, 500, c.inTrim),
                      paramEvent(0, 501, c.outTrim)});
        Block b(16, c.inL, c.inR);
        b.run(plugin);
        EXPECT_NEAR(b.outL[15], c.expectL, 1e-6 * std::max(1.0, std::fabs(c.expectL)));
        EXPECT_NEAR(b.outR[15], c.expectR, 1e-6 * std::max(1.0, std::fabs(c.expectR)));
    }
    // Monitor from 0.5 up selects OUT2/OUT3: the pin word and the counter, not the input.
    for (double monitor : {0.5, 1.0}) {
        SCOPED_TRACE(monitor);
        plugin.flush(
            {paramEvent(0, 401, monitor), paramEvent(0, 500, 0.0), paramEvent(0, 501, 0.0)});
        Block b(4, 0.25f, 0.25f);
        b.run(plugin);
        EXPECT_EQ(pinWordOf(b.outL[0]), 0x7F);
        EXPECT_EQ(counterOf(b.outR[3]), counterOf(b.outR[0]) + 3);
    }
}

TEST_F(ProbeTest, OneChannelPorts) {
    plugin.flush({paramEvent(0, 401, 0.0)});
    // A mono input feeds both chip inputs.
    Block b(8, 0.125f, 0.0f);
    b.input.channel_count = 1;
    b.run(plugin);
    EXPECT_EQ(b.outL[7], 0.125f);
    EXPECT_EQ(b.outR[7], 0.125f);

    // A mono output carries the right side of the pair: OUT3, the counter.
    plugin.flush({paramEvent(0, 401, 1.0)});
    Block c(8);
    c.output.channel_count = 1;
    c.run(plugin);
    EXPECT_EQ(counterOf(c.outL[7]), counterOf(c.outL[6]) + 1);
    EXPECT_EQ(c.outR[0], -7.0f); // untouched
}

TEST_F(ProbeTest, BlocksWithoutUsableBuffers) {
    Block warm(4);
    warm.run(plugin);
    const int before = host.callbackRequests;

    struct Case {
        const char* what;
        void (*spoil)(Block&);
    };
    const Case cases[] = {
        {"no output port", [](Block& b) { b.proc.audio_outputs_count = 0; }},
        {"output port without channels", [](Block& b) { b.output.channel_count = 0; }},
        {"output port without 32-bit buffers", [](Block& b) { b.output.data32 = nullptr; }},
        {"null channel pointer", [](Block& b) { b.outPtrs[1] = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block b(8);
        c.spoil(b);
        // A Program change that would be applied, if the block were run at all.
        EXPECT_EQ(b.run(plugin, {paramEvent(0, 400, 0.0)}), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(b.outL[0], -7.0f);
        EXPECT_EQ(plugin.value(400), loadedBank);
    }
    EXPECT_EQ(host.callbackRequests, before);

    // Inputs that cannot be read count as silence.
    plugin.flush({paramEvent(0, 401, 0.0)});
    Block noInput(4, 0.5f, 0.5f);
    noInput.input.channel_count = 0;
    noInput.run(plugin);
    EXPECT_EQ(noInput.outL[3], 0.0f);
    Block nullInput(4, 0.5f, 0.5f);
    nullInput.inPtrs[1] = nullptr;
    nullInput.run(plugin);
    EXPECT_EQ(nullInput.outR[3], 0.0f);
}

TEST_F(ProbeTest, ZeroFrameBlockAppliesItsEventsForLater) {
    Block warm(16);
    warm.run(plugin);
    Block empty(4);
    empty.proc.frames_count = 0;
    OutputEvents out;
    empty.run(plugin, {paramEvent(0, 200, 1.0), cc(0, 52, 127)}, &out);
    EXPECT_EQ(plugin.value(200), 1.0);
    EXPECT_EQ(plugin.value(102), 1.0);
    EXPECT_EQ(out.values(), (std::vector<std::pair<std::uint32_t, double>>{{102, 1.0}}));
    Block next(4);
    next.run(plugin);
    EXPECT_EQ(pinWordOf(next.outL[0]), 0x7E);
    EXPECT_EQ(counterOf(next.outR[0]), 16); // the zero-frame block ran no sample
}

// ---- MIDI switch pulses at several rates ----

class MidiPulseTest : public ProbeTest,
                      public ::testing::WithParamInterface<std::pair<double, int>> {
protected:
    MidiPulseTest() : ProbeTest(GetParam().first) {}
};

// Runs blocks of `frames` until the given pin bit has been pressed and released again; returns
// the number of samples it read pressed. `firstPressed`, when given, receives the sample (counted
// from the first block's start) at which the press began. The run stops with the block in which
// the release shows, so `out` then holds exactly the reports made up to that block.
int pressedRun(const Plugin& plugin, std::vector<AnyEvent> first, int bit, std::uint32_t frames,
               OutputEvents& out, long* firstPressed = nullptr) {
    int pressed = 0;
    bool seen = false;
    for (int block = 0; block < 200; ++block) {
        Block b(frames);
        b.run(plugin, block == 0 ? first : std::vector<AnyEvent>{}, &out);
        for (std::uint32_t n = 0; n < frames; ++n) {
            const bool down = (pinWordOf(b.outL[n]) & bit) == 0;
            if (down) {
                if (!seen && firstPressed) *firstPressed = long(block) * frames + n;
                seen = true;
                ++pressed;
            } else if (seen) {
                return pressed;
            }
        }
    }
    return -1;
}

// Every report is a PARAM_VALUE of the plain form at time 0, whichever sample caused it.
void expectPlainReportsAtTimeZero(const OutputEvents& out) {
    for (const AnyEvent& e : out.events) {
        EXPECT_EQ(e.header.type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(e.header.time, 0u);
        EXPECT_EQ(e.header.size, 56u);
        EXPECT_EQ(e.header.space_id, CLAP_CORE_EVENT_SPACE_ID);
        EXPECT_EQ(e.header.flags, 0u);
        EXPECT_EQ(e.param.note_id, -1);
        EXPECT_EQ(e.param.port_index, -1);
        EXPECT_EQ(e.param.channel, -1);
        EXPECT_EQ(e.param.key, -1);
    }
}

TEST_P(MidiPulseTest, PulseHoldsTheSwitchForNMinusOneSamples) {
    const int expected = GetParam().second;
    OutputEvents out;
    // SW2 through controller 117, starting mid-block: pressed from the event's own sample, and
    // the release, made many blocks later at its exact sample, still goes out at time 0.
    long start = -1;
    EXPECT_EQ(pressedRun(plugin, {cc(37, 117, 127)}, 0x04, 500, out, &start), expected);
    EXPECT_EQ(start, 37);
    EXPECT_EQ(out.values(),
              (std::vector<std::pair<std::uint32_t, double>>{{202, 1.0}, {202, 0.0}}));
    expectPlainReportsAtTimeZero(out);
    EXPECT_EQ(plugin.value(202), 0.0);

    // Controller 93 pulses TAP the same way.
    OutputEvents tapOut;
    start = -1;
    EXPECT_EQ(pressedRun(plugin, {cc(0, 93, 64)}, 0x40, 1024, tapOut, &start), expected);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(tapOut.values(),
              (std::vector<std::pair<std::uint32_t, double>>{{301, 1.0}, {301, 0.0}}));
    expectPlainReportsAtTimeZero(tapOut);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, MidiPulseTest,
    ::testing::Values(std::pair{44100.0, 5291}, std::pair{48000.0, 5759}, std::pair{96000.0, 11519},
                      // No usable rate: paced as at 48 kHz.
                      std::pair{0.0, 5759}, std::pair{-44100.0, 5759}, std::pair{kNaN, 5759},
                      std::pair{kInf, 5759}, std::pair{1.0e12, 5759},
                      // Rates so low that 120 ms is under two samples:
                      // still pressed for one sample, and released.
                      std::pair{20.0, 1}, std::pair{10.0, 1}, std::pair{1.0, 1}));

TEST_F(ProbeTest, RetriggeredPulseReportsReleaseAndPressAndStartsOver) {
    OutputEvents out;
    Block a(1000);
    a.run(plugin, {cc(0, 115, 127)}, &out);
    Block b(1000);
    b.run(plugin, {cc(500, 115, 100)}, &out); // 1500 samples after the first
    using V = std::vector<std::pair<std::uint32_t, double>>;
    EXPECT_EQ(out.values(), (V{{200, 1.0}, {200, 0.0}, {200, 1.0}}));
    // Pressed again from sample 500 of block b for 5759 samples: released at 6259 from b's start.
    int pressed = 0;
    for (std::uint32_t n = 500; n < 1000; ++n) pressed += (pinWordOf(b.outL[n]) & 1) == 0;
    for (int i = 0; i < 6; ++i) {
        Block c(1000);
        c.run(plugin, std::vector<AnyEvent>{}, &out);
        for (float x : c.outL) pressed += (pinWordOf(x) & 1) == 0;
    }
    EXPECT_EQ(pressed, 5759);
}

TEST_F(ProbeTest, PulseFromAFlushCountsFromTheNextBlock) {
    OutputEvents out;
    plugin.flush({cc(0, 119, 127)}, &out);
    EXPECT_EQ(out.values(), (std::vector<std::pair<std::uint32_t, double>>{{204, 1.0}}));
    OutputEvents later;
    EXPECT_EQ(pressedRun(plugin, {}, 0x10, 256, later), 5759); // counted from sample 0
}

// ---- rescan after a program change ----

TEST_F(ProbeTest, ProgramChangeAsksForOneParameterRescan) {
    Block warm(8);
    warm.run(plugin);
    EXPECT_GE(host.callbackRequests, 1);
    plugin.p->on_main_thread(plugin.p);
    ASSERT_EQ(host.rescans, std::vector<std::uint32_t>{CLAP_PARAM_RESCAN_INFO});

    // Two changes before the callback make one rescan; a callback with nothing pending, none.
    Block b(64);
    b.run(plugin, {paramEvent(10, 400, 0.0), paramEvent(20, 402, 2.0)});
    plugin.p->on_main_thread(plugin.p);
    plugin.p->on_main_thread(plugin.p);
    EXPECT_EQ(host.rescans.size(), 2u);

    // A host without the params extension is not asked.
    host.offerParams = false;
    Block c(64);
    c.run(plugin, {paramEvent(10, 402, 0.0)});
    plugin.p->on_main_thread(plugin.p);
    EXPECT_EQ(host.rescans.size(), 2u);
}

} // namespace
