// The voice as a player meets it: a pedal with nothing switched on is transparent; in TOGG and
// MOM every picked note swells in from silence over RISE and closes over FALL once it has died
// away; TONE colours the voice without changing its level; in WAVE the level follows the LFO at
// the RATE frequency, as deep as DEPTH says at every TONE; the footswitch engages and
// disengages with a short fade, and the TONE LED shows it.
//
// Levels are read as the left output against the left input (gainDb) in short windows.

#include "pedal_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace fwtest {
namespace {

constexpr double kExact = 1.0 / (1 << 30); // the output may differ from the input by 2^-30

bool isMode(const Program& p, const char* mode) {
    return std::string(p.mode) == mode;
}

// Engages the voice the way the mode wants it (a press, or holding the footswitch in MOM) and
// waits out the debounce and the engage fade in silence.
void engage(Pedal& pedal, const Program& p) {
    if (isMode(p, "MOM"))
        pedal.hold(kTapPin, true);
    else
        pedal.press(kTapPin);
    pedal.run(kDebounce + ms(30), silence());
    (void)pedal.takeDuty(); // LED duty from here on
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
    pedal.run(ms(200), pluckedLine(pedal.now(), ms(80), ms(20), 2, 0.9f));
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

// The footswitch engages the voice with a short fade and disengages it back to the untouched
// input; the TONE LED follows. TONE at its darkest and a 3 kHz tone make the voice easy to tell
// from the dry signal: it is some 25 dB down.
class Engage : public ::testing::TestWithParam<Program> {};

TEST_P(Engage, FootswitchFadesTheVoiceInAndOutInTwentyMilliseconds) {
    const Program& p = GetParam();
    Pedal pedal(p);
    pedal.setPot(kTone, 0.0f);
    pedal.setPot(kRise, 0.0f); // RISE 5 ms, or in WAVE no DEPTH
    const Signal tone = sine(3000.0, 0.25f);
    pedal.run(ms(300), tone);
    EXPECT_LE(pedal.maxAbsDiff(kOutL, kInL, 0, pedal.now()), kExact);

    const long on = pedal.now() + kDebounce - 1;
    if (isMode(p, "MOM"))
        pedal.hold(kTapPin, true);
    else
        pedal.press(kTapPin);
    pedal.run(kDebounce - 1, tone);
    (void)pedal.takeDuty();
    pedal.run(ms(100), tone);
    EXPECT_GT(pedal.gainDb(on, on + ms(3)), -3.0) << "a fade, not a cut";
    EXPECT_LT(pedal.gainDb(on + ms(20), on + ms(25)), -15.0) << "the voice is in after 20 ms";
    EXPECT_LT(pedal.gainDb(pedal.now() - ms(50), pedal.now()), -15.0);
    EXPECT_EQ(pedal.takeDuty()[0], 1.0f) << "TONE LED lit";

    const long off = pedal.now() + kDebounce - 1;
    if (isMode(p, "MOM"))
        pedal.hold(kTapPin, false);
    else
        pedal.press(kTapPin);
    pedal.run(kDebounce - 1, tone);
    (void)pedal.takeDuty();
    pedal.run(ms(100), tone);
    EXPECT_LT(pedal.gainDb(off, off + ms(3)), -3.0) << "a fade, not a cut";
    EXPECT_LE(pedal.maxAbsDiff(kOutL, kInL, off + ms(21), pedal.now()), kExact)
        << "back to the untouched input";
    EXPECT_LE(pedal.maxAbsDiff(kOutR, kInR, off + ms(21), pedal.now()), kExact);
    EXPECT_EQ(pedal.takeDuty()[0], 0.0f) << "TONE LED dark";
}

INSTANTIATE_TEST_SUITE_P(Modes, Engage, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.mode); });

// ---- Swell (TOGG and MOM) ----

class Swell : public ::testing::TestWithParam<Program> {};

TEST_P(Swell, EveryPickedNoteSwellsInFromSilence) {
    const Program& p = GetParam();
    Pedal pedal(p);
    pedal.setPot(kTone, 1.0f);
    pedal.setPot(kRise, 0.5f); // about 160 ms
    pedal.setPot(kFall, 0.2f); // about 20 ms
    engage(pedal, p);
    const long noteLen = ms(700), period = noteLen + ms(300);
    const long start = pedal.now();
    pedal.run(4 * period, pluckedLine(start, noteLen, period - noteLen, 4, 0.5f));

    for (int k = 0; k < 4; ++k) {
        const long s = start + k * period;
        // The pick itself is gone: the first 5 ms are far below the dry pick...
        EXPECT_LT(dB(pedal.rms(kOutL, s, s + ms(5)) / pedal.rms(kInL, s, s + ms(5))), -30.0)
            << "note " << k;
        // ...half-way up the level is still well down...
        EXPECT_LT(pedal.gainDb(s + ms(40), s + ms(60)), -6.0) << "note " << k;
        // ...and after RISE the note plays at its own level, TONE max being unity.
        for (const double level : pedal.gainTrace(s + ms(200), s + noteLen - ms(10), ms(20)))
            EXPECT_NEAR(level, 0.0, 1.0) << "note " << k;
    }
    EXPECT_EQ(pedal.takeDuty()[0], 1.0f) << "TONE LED lit throughout";
}

// The attack detection hears the input 2 ms before the voice plays it. The voice is the input
// that much late, whole: at full swell and TONE open a quiet low note comes out within a hair of
// the input 96 samples back (the low-passes, open as far as the knob goes, leave under 1e-6),
// where a 16-bit copy would be off by 3e-5 and a sample either way by 6e-5.
TEST_P(Swell, TheVoiceIsTheWholeInputTwoMillisecondsLate) {
    const Program& p = GetParam();
    Pedal pedal(p);
    pedal.setPot(kTone, 1.0f);
    pedal.setPot(kRise, 0.0f);
    engage(pedal, p);
    pedal.run(ms(300), sine(50.0, 0.01f)); // -40 dBFS: a note above the noise threshold
    const long lag = ms(2), end = pedal.now();
    double worst = 0.0;
    for (long n = end - ms(100); n < end; ++n)
        for (const auto& [out, in] : {std::pair{kOutL, kInL}, std::pair{kOutR, kInR}})
            worst = std::max(
                worst, std::fabs(static_cast<double>(pedal.at(out, n)) - pedal.at(in, n - lag)));
    EXPECT_LT(worst, 4e-6);
}

INSTANTIATE_TEST_SUITE_P(Modes, Swell, ::testing::Values(kTogg, kMom),
                         [](const auto& info) { return std::string(info.param.mode); });

struct RiseCase {
    float rise;
    double minMs, maxMs; // from the pick until the note is within 1 dB of its dry level
};
// Printed so that the test names CTest records stay the same from one build to the next.
void PrintTo(const RiseCase& c, std::ostream* os) {
    *os << "rise " << c.rise;
}

class SwellRise : public ::testing::TestWithParam<RiseCase> {};

TEST_P(SwellRise, RiseSetsHowLongTheNoteTakesToReachItsLevel) {
    const RiseCase c = GetParam();
    Pedal pedal(kTogg);
    pedal.setPot(kTone, 1.0f);
    pedal.setPot(kRise, c.rise);
    engage(pedal, kTogg);
    const long start = pedal.now(), noteLen = ms(c.maxMs + 500.0);
    pedal.run(noteLen, sineNote(1000.0, 0.3f, start, noteLen));

    const long window = ms(2); // two whole cycles
    const std::vector<double> trace = pedal.gainTrace(start, start + noteLen - ms(5), window);
    const long reached = firstWhere(trace, 0, [](double l) { return l > -1.0; });
    ASSERT_GE(reached, 0) << "never reaches the dry level";
    const double reachedMs = toMs(reached * window) + 1.0;
    EXPECT_GE(reachedMs, c.minMs);
    EXPECT_LE(reachedMs, c.maxMs);
    for (std::size_t i = static_cast<std::size_t>(reached); i < trace.size(); ++i)
        ASSERT_NEAR(trace[i], 0.0, 1.0) << "stays at the dry level, window " << i;
}

// The knob's ends and middle: 5 ms, about 160 ms and 5 s full ramps; the smooth S-curve is within
// 1 dB of the top after about four fifths of the ramp.
INSTANTIATE_TEST_SUITE_P(Knob, SwellRise,
                         ::testing::Values(RiseCase{0.0f, 1.0, 10.0}, RiseCase{0.5f, 100.0, 170.0},
                                           RiseCase{1.0f, 3200.0, 5000.0}));

struct FallCase {
    float fall;
    double minMs, maxMs; // from the drop below the threshold until the voice is 30 dB down
};
void PrintTo(const FallCase& c, std::ostream* os) {
    *os << "fall " << c.fall;
}

class SwellFall : public ::testing::TestWithParam<FallCase> {};

TEST_P(SwellFall, FallClosesTheVoiceOnceTheNoteHasDiedAway) {
    const FallCase c = GetParam();
    Pedal pedal(kTogg);
    pedal.setPot(kTone, 1.0f);
    pedal.setPot(kRise, 0.0f);
    pedal.setPot(kFall, c.fall);
    engage(pedal, kTogg);
    pedal.run(ms(300), sine(1000.0, 0.25f));
    EXPECT_NEAR(pedal.gainDb(pedal.now() - ms(20), pedal.now()), 0.0, 0.5);

    // The note fades to -60 dBFS, under the -50 dBFS threshold but still there to measure.
    const long drop = pedal.now();
    pedal.run(ms(c.maxMs + 300.0), sine(1000.0, 0.001f));
    const long window = ms(2);
    const std::vector<double> trace = pedal.gainTrace(drop, pedal.now(), window);
    const long closed = firstWhere(trace, 0, [](double l) { return l < -30.0; });
    ASSERT_GE(closed, 0) << "the voice never closes";
    const double closedMs = toMs(closed * window) + 1.0;
    EXPECT_GE(closedMs, c.minMs);
    EXPECT_LE(closedMs, c.maxMs);
    // Shut, not faint: what is left is the last step of the 32-bit word that the dry share's
    // crossfade leaves.
    EXPECT_LE(pedal.maxAbs(kOutL, pedal.now() - ms(50), pedal.now()), kExact);
}

// The envelope lets go of the note over some 60 ms before the ramp starts; then 5 ms, about
// 160 ms and about 1.3 s ramps.
INSTANTIATE_TEST_SUITE_P(Knob, SwellFall,
                         ::testing::Values(FallCase{0.0f, 30.0, 120.0},
                                           FallCase{0.5f, 150.0, 300.0},
                                           FallCase{0.8f, 1100.0, 1500.0}));

struct RetriggerCase {
    Program program;
    float rise;
};
void PrintTo(const RetriggerCase& c, std::ostream* os) {
    *os << c.program.mode << ", rise " << c.rise;
}

class SwellRetrigger : public ::testing::TestWithParam<RetriggerCase> {};

// A note picked while the previous one still rings is an attack like any other: the voice is
// already down when the pick reaches it, so the 5 ms after the pick are no louder than the ringing
// note in the 5 ms before it. The first note, from silence, is as clean as ever. Both picks peak
// near -12 dBFS; the ringing note's cycle (220 Hz) fits the 5 ms window, so the window before the
// pick holds its whole swing.
TEST_P(SwellRetrigger, ANotePickedOverARingingOneSwellsInWithoutATick) {
    const RetriggerCase c = GetParam();
    Pedal pedal(c.program);
    pedal.setPot(kTone, 1.0f);
    pedal.setPot(kRise, c.rise);
    pedal.setPot(kFall, 0.2f);
    engage(pedal, c.program);
    const long first = pedal.now(), second = first + ms(1000);
    pedal.run(ms(1100), mix(pluck(220.0, 0.23f, first), pluck(293.66, 0.23f, second)));

    const double ringing = pedal.maxAbs(kOutL, second - ms(5), second);
    const double after = pedal.maxAbs(kOutL, second, second + ms(5));
    ASSERT_GT(dB(ringing), -60.0) << "the first note still sounds through the voice";
    EXPECT_LE(after, ringing) << "the pick ticks " << dB(after / ringing)
                              << " dB above the ringing note (" << dB(ringing) << " dBFS)";
    if (c.rise >= 0.5f) {
        const double firstOut = pedal.rms(kOutL, first, first + ms(5));
        EXPECT_LT(dB(firstOut / pedal.rms(kInL, first, first + ms(5))), -30.0)
            << "the first pick is gone";
    }
}

// Both modes that swell, held in MOM; RISE from quick to slowest.
INSTANTIATE_TEST_SUITE_P(Knob, SwellRetrigger,
                         ::testing::Values(RetriggerCase{kTogg, 0.25f}, RetriggerCase{kTogg, 0.5f},
                                           RetriggerCase{kTogg, 1.0f}, RetriggerCase{kMom, 0.25f},
                                           RetriggerCase{kMom, 0.5f}, RetriggerCase{kMom, 1.0f}));

// ---- TONE ----

struct ToneCase {
    float tone;
    double hz;
    double minDb, maxDb; // level of the engaged voice against the dry input
};
void PrintTo(const ToneCase& c, std::ostream* os) {
    *os << "tone " << c.tone << " at " << c.hz << " Hz";
}

class Tone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(Tone, ToneColoursTheVoiceWithoutChangingItsLevel) {
    const ToneCase c = GetParam();
    Pedal pedal(kTogg);
    pedal.setPot(kRise, 0.0f);
    pedal.setPot(kTone, c.tone);
    engage(pedal, kTogg);
    // Only the left side plays: the sides must stay apart.
    const Signal leftOnly = [&](long n) {
        return std::array<float, 2>{sine(c.hz, 0.25f)(n)[0], 0.0f};
    };
    pedal.run(ms(300), leftOnly);
    const double level = pedal.gainDb(pedal.now() - ms(100), pedal.now());
    EXPECT_GE(level, c.minDb);
    EXPECT_LE(level, c.maxDb);
    EXPECT_EQ(pedal.maxAbs(kOutR, 0, pedal.now()), 0.0) << "the sides stay apart";
}

// Wide open at TONE max (unity), dark at TONE min: the treble goes, the bass stays.
INSTANTIATE_TEST_SUITE_P(
    Knob, Tone,
    ::testing::Values(ToneCase{1.0f, 100.0, -0.5, 0.5}, ToneCase{1.0f, 1000.0, -0.5, 0.5},
                      ToneCase{1.0f, 4000.0, -0.5, 0.5}, ToneCase{0.0f, 100.0, -3.0, 0.5},
                      ToneCase{0.0f, 4000.0, -100.0, -20.0}, ToneCase{0.5f, 100.0, -1.0, 0.5}));

// ---- WAVE ----

// Frequency of a level trace (dB) that swings across -6 dB, from its upward crossings (with
// hysteresis).
double sweepHz(const std::vector<double>& trace, double windowMs) {
    std::vector<long> ups;
    bool high = trace.empty() || trace.front() > -6.0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (!high && trace[i] > -4.0) {
            high = true;
            ups.push_back(static_cast<long>(i));
        } else if (high && trace[i] < -8.0) {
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

class WaveRate : public ::testing::TestWithParam<float> {};

TEST_P(WaveRate, LevelFollowsTheLfoAtRate) {
    const double hz = rateHz(GetParam());
    Pedal pedal(kWave);
    pedal.setPot(kTone, 1.0f);
    pedal.setPot(kDepth, 1.0f);
    pedal.setPot(kRateKnob, GetParam());
    const Signal note = sine(500.0, 0.25f); // one whole cycle per 2 ms window
    pedal.run(ms(300), note);
    const long on = pedal.pressAndDebounce(kTapPin, note);
    pedal.run(ms(3600.0 / hz), note); // over three and a half cycles

    const std::vector<double> trace = pedal.gainTrace(on + ms(25), pedal.now(), ms(2));
    EXPECT_NEAR(sweepHz(trace, 2.0), hz, 0.03 * hz);
    EXPECT_GT(*std::max_element(trace.begin(), trace.end()), -0.5) << "peaks at full level";
    EXPECT_EQ(pedal.takeDuty()[0], 1.0f) << "TONE LED lit steadily";
}

INSTANTIATE_TEST_SUITE_P(Knob, WaveRate, ::testing::Values(0.5f, 0.8f, 1.0f));

struct DepthCase {
    float tone;
    float depth;
    double minSwing, maxSwing; // dB from the top of the cycle to its bottom
};
void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << "tone " << c.tone << ", depth " << c.depth;
}

class WaveDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(WaveDepth, DepthIsTheSameAtEveryTone) {
    const DepthCase c = GetParam();
    Pedal pedal(kWave);
    pedal.setPot(kTone, c.tone);
    pedal.setPot(kDepth, c.depth);
    pedal.setPot(kRateKnob, 0.5f);         // 1 Hz
    const Signal note = sine(200.0, 0.5f); // a low note: every TONE lets it through
    pedal.run(ms(300), note);
    const long on = pedal.pressAndDebounce(kTapPin, note);
    pedal.run(ms(2100), note);

    const std::vector<double> trace = pedal.gainTrace(on + ms(30), pedal.now(), ms(5));
    const double swing = *std::max_element(trace.begin(), trace.end()) -
                         *std::min_element(trace.begin(), trace.end());
    EXPECT_GE(swing, c.minSwing);
    EXPECT_LE(swing, c.maxSwing);
}

// DEPTH max dips to silence whatever the TONE; DEPTH min leaves the level alone; half DEPTH dips
// to half the level.
INSTANTIATE_TEST_SUITE_P(Knob, WaveDepth,
                         ::testing::Values(DepthCase{0.0f, 1.0f, 20.0, 200.0},
                                           DepthCase{0.5f, 1.0f, 20.0, 200.0},
                                           DepthCase{1.0f, 1.0f, 20.0, 200.0},
                                           DepthCase{0.5f, 0.5f, 5.0, 7.0},
                                           DepthCase{0.5f, 0.0f, 0.0, 0.5}));

} // namespace
} // namespace fwtest
