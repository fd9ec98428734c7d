// The reverb as a player meets it: TIME stretches the tail from a room to a hall, the tail is
// stereo, switching the reverb off stops feeding it but lets the tail ring out, the longest tail
// still dies away completely, and the Monitor pair carries the wet signal alone.

#include "pedal_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace fwtest {
namespace {

constexpr long kLevelWindow = ms(20);

// Level of the wet pair in dB, in consecutive 20 ms windows from `begin` to `end`.
std::vector<double> wetLevels(const Pedal& pedal, long begin, long end) {
    std::vector<double> levels;
    for (long n = begin; n + kLevelWindow <= end; n += kLevelWindow)
        levels.push_back(dB(pedal.rms2(kWetL, kWetR, n, n + kLevelWindow)));
    return levels;
}

double correlation(const Pedal& pedal, Channel a, Channel b, long begin, long end) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (long n = begin; n < end; ++n) {
        const double x = pedal.at(a, n), y = pedal.at(b, n);
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return ab / std::sqrt(aa * bb);
}

struct TimeCase {
    float time;
    double minRt60, maxRt60; // seconds
};
// Printed so that the test names CTest records stay the same from one build to the next.
void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << "time " << c.time;
}

class ReverbTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ReverbTime, TailLengthFollowsTime) {
    const TimeCase c = GetParam();
    Pedal pedal(kTogg);
    pedal.setPot(kTime, c.time);
    pedal.setPot(kSpace, 1.0f);
    pedal.press(kReverbPin);
    pedal.run(ms(50), silence());
    pedal.run(ms(300), noise(0.25f)); // a burst, then the player stops
    const long stop = pedal.now();

    // Decay time from the slope between 5 dB and 25 dB below the tail's start (RT60 = 3 * T20),
    // rendering only as much tail as the case needs.
    const long most = ms(c.maxRt60 * 1000.0 * 25.0 / 60.0 + 500.0);
    double start = 0.0;
    long t5 = -1, t25 = -1;
    while (t25 < 0 && pedal.now() - stop < most) {
        pedal.run(ms(250), silence());
        const std::vector<double> levels = wetLevels(pedal, stop, pedal.now());
        start = levels.front();
        t5 = firstWhere(levels, 0, [&](double l) { return l < start - 5.0; });
        t25 = firstWhere(levels, 0, [&](double l) { return l < start - 25.0; });
    }
    ASSERT_GE(t5, 0);
    ASSERT_GE(t25, 0) << "tail longer than expected";
    const double rt60 = 3.0 * toMs((t25 - t5) * kLevelWindow) / 1000.0;
    EXPECT_GE(rt60, c.minRt60);
    EXPECT_LE(rt60, c.maxRt60);

    // A stereo tail: the two sides are far from identical.
    EXPECT_LT(std::fabs(correlation(pedal, kWetL, kWetR, stop, stop + ms(500))), 0.5);
}

// Short room, middle, long hall; the ranges do not overlap, so the tail grows with TIME.
INSTANTIATE_TEST_SUITE_P(Knob, ReverbTime,
                         ::testing::Values(TimeCase{0.0f, 0.3, 1.0}, TimeCase{0.5f, 1.1, 2.5},
                                           TimeCase{1.0f, 4.5, 12.0}));

TEST(Reverb, SpaceSetsTheWetLevel) {
    std::vector<double> levels;
    for (float space : {0.25f, 0.5f, 1.0f}) {
        Pedal pedal(kTogg);
        pedal.setPot(kTime, 0.5f);
        pedal.setPot(kSpace, space);
        pedal.press(kReverbPin);
        pedal.run(ms(600), noise(0.25f));
        const long n = pedal.now();
        levels.push_back(
            dB(pedal.rms2(kWetL, kWetR, n - ms(200), n) / pedal.rms2(kInL, kInR, n - ms(200), n)));
    }
    EXPECT_GT(levels[1], levels[0] + 6.0);
    EXPECT_GT(levels[2], levels[1] + 6.0);
    EXPECT_GT(levels[2], -14.0) << "full SPACE is a big, clearly present reverb";
    EXPECT_LT(levels[2], 6.0);
}

TEST(Reverb, SwitchingOffStopsTheFeedAndLetsTheTailRingOut) {
    Pedal pedal(kTogg);
    pedal.setPot(kTime, 0.7f);
    pedal.setPot(kSpace, 1.0f);
    const Signal guitar = noise(0.25f); // keeps playing throughout
    pedal.run(ms(50), guitar);
    (void)pedal.takeDuty();
    pedal.press(kReverbPin);
    pedal.run(ms(600), guitar);
    EXPECT_GT(pedal.takeDuty()[1], 0.95f) << "REVERB LED lit";
    const double wetOn = pedal.rms2(kWetL, kWetR, pedal.now() - ms(100), pedal.now());

    pedal.press(kReverbPin);
    const long off = pedal.now() + kDebounce - 1;
    pedal.run(kDebounce + ms(1200), guitar);
    EXPECT_LT(pedal.takeDuty()[1], 0.05f) << "REVERB LED dark";

    // Not cut: the tail is there right after the switch...
    EXPECT_GT(pedal.rms2(kWetL, kWetR, off + ms(50), off + ms(150)), wetOn * 0.5);
    // ...and it only decays, although the input goes on.
    const std::vector<double> levels = wetLevels(pedal, off + ms(100), pedal.now());
    for (std::size_t i = 5; i < levels.size(); ++i)
        EXPECT_LT(levels[i], levels[i - 5] + 0.5) << "window " << i;
    EXPECT_LT(levels.back(), levels.front() - 10.0);
}

TEST(Reverb, LongestTailDiesAwayAfterSwitchOff) {
    Pedal pedal(kTogg);
    pedal.setPot(kTime, 1.0f);
    pedal.setPot(kSpace, 1.0f);
    pedal.press(kReverbPin);
    pedal.run(ms(1000), noise(0.9f)); // loud playing into the longest, loudest setting
    pedal.press(kReverbPin);
    const long off = pedal.now() + kDebounce - 1;

    // The player stops: what is left on the stereo output is the tail.
    long quiet = -1; // first 100 ms block below -60 dBFS
    while (quiet < 0 && pedal.now() - off < ms(20000)) {
        const long block = pedal.play(ms(100), silence());
        const double peak = std::max(pedal.maxAbs(kOutL, block, pedal.now()),
                                     pedal.maxAbs(kOutR, block, pedal.now()));
        if (dB(peak) < -60.0) quiet = block;
    }
    ASSERT_GE(quiet, 0) << "tail still above -60 dBFS 20 s after switching off";
    (void)pedal.takeOverflowSeen();
    pedal.run(ms(200), silence());
    EXPECT_EQ(pedal.takeOverflowSeen(), 0u) << "output overflow flags stay set";

    // The tail ends in silence, not in a small hum of rounding: once it has died away the pedal
    // is transparent again.
    long silent = -1;
    while (silent < 0 && pedal.now() - off < ms(20000)) {
        const long block = pedal.play(ms(100), silence());
        if (pedal.maxAbs(kWetL, block, pedal.now()) == 0.0 &&
            pedal.maxAbs(kWetR, block, pedal.now()) == 0.0)
            silent = block;
    }
    ASSERT_GE(silent, 0) << "the tail never reaches digital silence";
    const long played = pedal.play(ms(50), noise(0.5f));
    EXPECT_LE(pedal.maxAbsDiff(kOutL, kInL, played, pedal.now()), 1.0 / (1 << 30));
    EXPECT_LE(pedal.maxAbsDiff(kOutR, kInR, played, pedal.now()), 1.0 / (1 << 30));
}

TEST(Reverb, MonitorPairCarriesOnlyTheWetSignal) {
    Pedal pedal(kTogg);
    pedal.setPot(kTime, 0.5f);
    pedal.setPot(kSpace, 0.8f);
    pedal.setPot(kTone, 0.5f);
    pedal.setPot(kRise, 0.0f);
    pedal.setPot(kFall, 0.0f);
    const Signal guitar = noise(0.25f);

    // Reverb alone: the stereo output is dry plus what the Monitor pair carries.
    pedal.press(kReverbPin);
    const long reverbOnly = pedal.play(ms(300), guitar);
    EXPECT_GT(pedal.rms(kWetL, reverbOnly + ms(100), pedal.now()), 0.01);
    for (long n = reverbOnly; n < pedal.now(); ++n) {
        ASSERT_NEAR(pedal.at(kOutL, n), double{pedal.at(kInL, n)} + pedal.at(kWetL, n), 1e-6);
        ASSERT_NEAR(pedal.at(kOutR, n), double{pedal.at(kInR, n)} + pedal.at(kWetR, n), 1e-6);
    }

    // Voice fully in as well: no dry signal is left, so both pairs carry the same.
    pedal.press(kTapPin);
    pedal.run(kDebounce + ms(20), guitar);
    const long both = pedal.play(ms(100), guitar);
    EXPECT_LT(pedal.maxAbsDiff(kOutL, kWetL, both, pedal.now()), 1e-3);
    EXPECT_LT(pedal.maxAbsDiff(kOutR, kWetR, both, pedal.now()), 1e-3);
}

} // namespace
} // namespace fwtest
