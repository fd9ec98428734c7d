// The TONE voice as a player meets it: a pedal with nothing switched on is transparent, the
// voice fades in and out over RISE and FALL (TOGG), follows the held footswitch (MOM), is swept
// at the RATE frequency (WAVE), TONE opens its filter, and the TONE LED shows its state.
//
// The level measurements play a 6 kHz sine with TONE at its darkest: the voice is then some 40 dB
// below the dry signal, so the drop of the output against the input reads how far the crossfade
// has gone towards the voice.

#include "pedal_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace fwtest {
namespace {

constexpr double kExact = 1.0 / (1 << 30);   // the output may differ from the input by 2^-30
const Signal kHighSine = sine(6000.0, 0.5f); // 6 whole cycles in each 1 ms window
constexpr long kWindow = ms(1);

// Milliseconds from `start` to the middle of the first 1 ms window whose voice amount reaches
// `level`; -1 when it never does.
double msToReach(const Pedal& pedal, long start, double level) {
    const std::vector<double> trace = pedal.voiceTrace(start, pedal.now(), kWindow);
    const long i = firstWhere(trace, 0, [level](double v) { return v >= level; });
    return i < 0 ? -1.0 : static_cast<double>(i) + 0.5;
}
double msToFallTo(const Pedal& pedal, long start, double level) {
    const std::vector<double> trace = pedal.voiceTrace(start, pedal.now(), kWindow);
    const long i = firstWhere(trace, 0, [level](double v) { return v <= level; });
    return i < 0 ? -1.0 : static_cast<double>(i) + 0.5;
}

// The fades are symmetric S-curves: the crossfade is half-way at half the ramp time.
void expectHalfWayAt(double measuredMs, double rampS, const char* what) {
    const double want = rampS * 500.0;
    EXPECT_NEAR(measuredMs, want, std::max(1.5, 0.06 * want)) << what;
}

class Transparent : public ::testing::TestWithParam<Program> {};

TEST_P(Transparent, WithBothSectionsOffTheInputPassesWordForWord) {
    Pedal pedal(GetParam());
    // Knobs anywhere, the mode toggle pot moving and the four other switches pressed: none of it
    // may colour the signal while the voice and the reverb are off.
    const float pots[6] = {0.3f, 0.8f, 0.6f, 0.5f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i) pedal.setPot(i, pots[i]);
    const long start = pedal.now();
    pedal.run(ms(100), noise(0.95f));
    const std::uint32_t otherSwitches[] = {0x01u, 0x02u, 0x04u, 0x08u}; // SW0..SW3
    float toggle = 0.0f;
    for (std::uint32_t pin : otherSwitches) {
        toggle = 1.0f - toggle;
        pedal.setPot(kModeToggle, toggle);
        pedal.press(pin);
        pedal.run(ms(40), sine(440.0, 0.999f));
    }
    const long end = pedal.now();

    EXPECT_LE(pedal.maxAbsDiff(kOutL, kInL, start, end), kExact);
    EXPECT_LE(pedal.maxAbsDiff(kOutR, kInR, start, end), kExact);
    EXPECT_EQ(pedal.maxAbs(kWetL, start, end), 0.0);
    EXPECT_EQ(pedal.maxAbs(kWetR, start, end), 0.0);
    const std::array<float, 2> duty = pedal.takeDuty();
    EXPECT_EQ(duty[0], 0.0f);
    EXPECT_EQ(duty[1], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Modes, Transparent, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.mode); });

// ---- TOGG ----

struct RampCase {
    float rise;
    float fall;
};
// Printed so that the test names CTest records stay the same from one build to the next.
void PrintTo(const RampCase& c, std::ostream* os) {
    *os << "rise " << c.rise << ", fall " << c.fall;
}

class ToggRamps : public ::testing::TestWithParam<RampCase> {};

TEST_P(ToggRamps, EachPressFadesTheVoiceInOverRiseAndOutOverFall) {
    const RampCase c = GetParam();
    const double rise = rampSeconds(c.rise), fall = rampSeconds(c.fall);
    Pedal pedal(kTogg);
    pedal.setPot(kTone, 0.0f);
    pedal.setPot(kRise, c.rise);
    pedal.setPot(kFall, c.fall);
    pedal.run(ms(300), kHighSine); // the smoothed pots settle
    EXPECT_EQ(pedal.takeDuty()[0], 0.0f);

    const long on = pedal.pressAndDebounce(kTapPin, kHighSine);
    pedal.run(ms(rise * 1000.0 + 40.0), kHighSine);
    expectHalfWayAt(msToReach(pedal, on, 0.5), rise, "rise");
    EXPECT_GT(pedal.voiceAmount(pedal.now() - ms(10), pedal.now()), 0.98) << "fully on";
    EXPECT_EQ(pedal.takeDuty()[0], 1.0f) << "TONE LED lit";

    const long off = pedal.pressAndDebounce(kTapPin, kHighSine);
    pedal.run(ms(fall * 1000.0 + 40.0), kHighSine);
    expectHalfWayAt(msToFallTo(pedal, off, 0.5), fall, "fall");
    EXPECT_LE(pedal.maxAbsDiff(kOutL, kInL, pedal.now() - ms(30), pedal.now()), kExact)
        << "back to the untouched dry signal";
    EXPECT_EQ(pedal.takeDuty()[0], 0.0f) << "TONE LED dark";
}

// The extremes of the knobs (5 ms and 5 s) and two points between, with RISE and FALL apart so a
// swap of the two knobs shows.
INSTANTIATE_TEST_SUITE_P(Knobs, ToggRamps,
                         ::testing::Values(RampCase{0.25f, 0.4f}, RampCase{0.6f, 0.75f},
                                           RampCase{0.0f, 1.0f}));

TEST(ToneVoice, ToneOpensTheVoiceFilter) {
    Pedal pedal(kTogg);
    pedal.setPot(kRise, 0.0f);
    pedal.press(kTapPin);
    // A 2 kHz tone on the left side only.
    const Signal leftOnly = [](long n) {
        return std::array<float, 2>{sine(2000.0, 0.5f)(n)[0], 0.0f};
    };
    std::vector<double> gains;
    for (float tone : {0.0f, 0.5f, 1.0f}) {
        pedal.setPot(kTone, tone);
        pedal.run(ms(150), leftOnly);
        const long n = pedal.now();
        gains.push_back(dB(pedal.rms(kOutL, n - ms(50), n) / pedal.rms(kInL, n - ms(50), n)));
    }
    EXPECT_LT(gains[0], -25.0) << "darkest: the tone is filtered away";
    EXPECT_GT(gains[1], gains[0] + 6.0);
    EXPECT_GT(gains[2], gains[1] + 3.0);
    EXPECT_GT(gains[2], -3.0) << "brightest: the tone passes";
    EXPECT_EQ(pedal.maxAbs(kOutR, 0, pedal.now()), 0.0) << "the sides stay apart";
}

// ---- MOM ----

TEST(MomVoice, FollowsTheHeldFootswitch) {
    const float riseKnob = 0.3f, fallKnob = 0.45f;
    Pedal pedal(kMom);
    pedal.setPot(kTone, 0.0f);
    pedal.setPot(kRise, riseKnob);
    pedal.setPot(kFall, fallKnob);
    pedal.run(ms(300), kHighSine);

    // A touch shorter than the debounce is ignored.
    const long touch = pedal.now();
    pedal.press(kTapPin, kDebounce / 2);
    pedal.run(ms(60), kHighSine);
    EXPECT_LE(pedal.maxAbsDiff(kOutL, kInL, touch, pedal.now()), kExact);
    (void)pedal.takeDuty();

    // Held for 0.9 s, past the chip's long-hold mark: on all the way.
    pedal.hold(kTapPin, true);
    const long down = pedal.now() + kDebounce - 1;
    pedal.run(kDebounce - 1, kHighSine);
    (void)pedal.takeDuty();
    pedal.run(ms(900), kHighSine);
    expectHalfWayAt(msToReach(pedal, down, 0.5), rampSeconds(riseKnob), "rise");
    const std::vector<double> held =
        pedal.voiceTrace(down + ms(rampSeconds(riseKnob) * 1000.0 + 2.0), pedal.now(), kWindow);
    EXPECT_GT(*std::min_element(held.begin(), held.end()), 0.98) << "stays on while held";
    EXPECT_EQ(pedal.takeDuty()[0], 1.0f);

    pedal.hold(kTapPin, false);
    const long up = pedal.now() + kDebounce - 1;
    pedal.run(kDebounce - 1, kHighSine);
    (void)pedal.takeDuty();
    pedal.run(ms(rampSeconds(fallKnob) * 1000.0 + 30.0), kHighSine);
    expectHalfWayAt(msToFallTo(pedal, up, 0.5), rampSeconds(fallKnob), "fall");
    EXPECT_LE(pedal.maxAbsDiff(kOutL, kInL, pedal.now() - ms(20), pedal.now()), kExact);
    EXPECT_EQ(pedal.takeDuty()[0], 0.0f);
}

// ---- WAVE ----

// Frequency of a trace that swings across 0.5, from its upward crossings (with hysteresis).
double sweepHz(const std::vector<double>& trace, double windowMs) {
    std::vector<long> ups;
    bool high = trace.empty() || trace.front() > 0.5;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (!high && trace[i] > 0.6) {
            high = true;
            ups.push_back(static_cast<long>(i));
        } else if (high && trace[i] < 0.4) {
            high = false;
        }
    }
    if (ups.size() < 3) return 0.0;
    const double spanS = static_cast<double>(ups.back() - ups.front()) * windowMs / 1000.0;
    return static_cast<double>(ups.size() - 1) / spanS;
}

// RATE spans 0.1 Hz to 10 Hz exponentially: 0.1 Hz * 100^p for the pot position p the chip reads.
double rateHz(float position) {
    const double p = std::min(std::floor(position * 4096.0), 4095.0) / 4096.0;
    return 0.1 * std::pow(100.0, p);
}

class WaveSweep : public ::testing::TestWithParam<float> {};

TEST_P(WaveSweep, SweepsTheVoiceLevelAtRate) {
    const double hz = rateHz(GetParam());
    Pedal pedal(kWave);
    pedal.setPot(kTone, 0.0f);
    pedal.setPot(kDepth, 1.0f);
    pedal.setPot(kRateKnob, GetParam());
    pedal.run(ms(300), kHighSine);
    const long on = pedal.pressAndDebounce(kTapPin, kHighSine);
    pedal.run(ms(3600.0 / hz), kHighSine); // over three and a half cycles

    const std::vector<double> trace = pedal.voiceTrace(on + ms(25), pedal.now(), kWindow);
    EXPECT_NEAR(sweepHz(trace, 1.0), hz, 0.03 * hz);
    EXPECT_GT(*std::max_element(trace.begin(), trace.end()), 0.95) << "peaks at full voice";
    EXPECT_LT(*std::min_element(trace.begin(), trace.end()), 0.05) << "full depth dips to dry";
    EXPECT_EQ(pedal.takeDuty()[0], 1.0f) << "TONE LED lit steadily";
}

INSTANTIATE_TEST_SUITE_P(Knob, WaveSweep, ::testing::Values(0.5f, 0.8f, 1.0f));

struct DepthCase {
    float depth;
    double lowest; // the voice amount at the bottom of each sweep
};
// Printed so that the test names CTest records stay the same from one build to the next.
void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << "depth " << c.depth;
}

class WaveDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(WaveDepth, DepthSetsHowFarTheLevelDips) {
    const DepthCase c = GetParam();
    Pedal pedal(kWave);
    pedal.setPot(kTone, 0.0f);
    pedal.setPot(kDepth, c.depth);
    pedal.setPot(kRateKnob, 1.0f);
    pedal.run(ms(300), kHighSine);
    const long on = pedal.pressAndDebounce(kTapPin, kHighSine);
    pedal.run(ms(400), kHighSine);
    const std::vector<double> trace = pedal.voiceTrace(on + ms(25), pedal.now(), kWindow);
    EXPECT_NEAR(*std::min_element(trace.begin(), trace.end()), c.lowest, 0.05);
    EXPECT_GT(*std::max_element(trace.begin(), trace.end()), 0.95);
}

INSTANTIATE_TEST_SUITE_P(Knob, WaveDepth,
                         ::testing::Values(DepthCase{0.0f, 1.0}, DepthCase{0.5f, 0.5},
                                           DepthCase{1.0f, 0.0}));

TEST(WaveVoice, PressesSwitchTheVoiceWithATwentyMillisecondFade) {
    Pedal pedal(kWave);
    pedal.setPot(kTone, 0.0f);
    pedal.setPot(kDepth, 0.0f);
    pedal.run(ms(300), kHighSine);
    const long on = pedal.pressAndDebounce(kTapPin, kHighSine);
    pedal.run(ms(60), kHighSine);
    EXPECT_NEAR(msToReach(pedal, on, 0.5), 10.0, 1.5);
    EXPECT_NEAR(msToReach(pedal, on, 0.98), 20.0, 3.0);
    EXPECT_EQ(pedal.takeDuty()[0], 1.0f);

    const long off = pedal.pressAndDebounce(kTapPin, kHighSine);
    pedal.run(ms(60), kHighSine);
    EXPECT_EQ(pedal.takeDuty()[0], 0.0f);
    EXPECT_NEAR(msToFallTo(pedal, off, 0.5), 10.0, 1.5);
    EXPECT_LE(pedal.maxAbsDiff(kOutL, kInL, off + ms(21), pedal.now()), kExact);
}

} // namespace
} // namespace fwtest
