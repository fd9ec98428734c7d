// The reverb as a player meets it: TIME stretches the tail from a room to a hall on an even taper,
// the tail is stereo, it decays on its slope to -80 dBFS and then ends in digital silence,
// switching the reverb off stops feeding it but lets the tail ring out, and the Monitor pair
// carries the wet signal alone.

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

// Plays a burst of noise into the reverb at full SPACE and TIME `time`, stops, and renders the
// tail in 20 ms windows until it has fallen 25 dB; returns the decay time from the slope between
// 5 dB and 25 dB below the tail's start (RT60 = 3 * T20), or -1 when the tail outlasts `maxS`.
double decaySeconds(Pedal& pedal, float time, double maxS) {
    pedal.setPot(kTime, time);
    pedal.setPot(kSpace, 1.0f);
    pedal.press(kReverbPin);
    pedal.run(ms(50), silence());
    pedal.run(ms(300), noise(0.25f)); // a burst, then the player stops
    const long stop = pedal.now();
    long t5 = -1, t25 = -1;
    while (t25 < 0 && pedal.now() - stop < ms(maxS * 1000.0 * 25.0 / 60.0 + 500.0)) {
        pedal.run(ms(250), silence());
        const std::vector<double> levels = wetLevels(pedal, stop, pedal.now());
        const double start = levels.front();
        t5 = firstWhere(levels, 0, [&](double l) { return l < start - 5.0; });
        t25 = firstWhere(levels, 0, [&](double l) { return l < start - 25.0; });
    }
    if (t5 < 0 || t25 < 0) return -1.0;
    return 3.0 * toMs((t25 - t5) * kLevelWindow) / 1000.0;
}

// TIME stretches the tail from a room to a hall on an even taper: each quarter of the knob's
// travel multiplies the decay time by a similar factor, about 1.8.
TEST(Reverb, DecayTimeGrowsEvenlyAcrossTime) {
    const float positions[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    std::vector<double> rt60;
    for (const float time : positions) {
        Pedal pedal(kTogg);
        rt60.push_back(decaySeconds(pedal, time, 10.0));
        ASSERT_GT(rt60.back(), 0.0) << "TIME " << time << ": tail longer than expected";
        if (time == 0.5f) {
            // A stereo tail: the two sides are far from identical.
            const long n = pedal.now();
            EXPECT_LT(std::fabs(correlation(pedal, kWetL, kWetR, n - ms(1000), n - ms(500))), 0.5);
        }
    }
    EXPECT_NEAR(rt60.front(), 0.6, 0.15) << "a short room at TIME min";
    EXPECT_NEAR(rt60.back(), 7.0, 1.0) << "a long hall at TIME max";
    double lowest = 1e9, highest = 0.0;
    for (std::size_t i = 1; i < rt60.size(); ++i) {
        const double ratio = rt60[i] / rt60[i - 1];
        lowest = std::min(lowest, ratio);
        highest = std::max(highest, ratio);
        EXPECT_GT(ratio, 1.5) << "from TIME " << positions[i - 1] << " to " << positions[i];
        EXPECT_LT(ratio, 2.3) << "from TIME " << positions[i - 1] << " to " << positions[i];
    }
    EXPECT_LT(highest / lowest, 1.25) << "the quarters of the knob differ too much";
}

struct BurstCase {
    double dBFS; // peak level of the noise burst
};
// Printed so that the test names CTest records stay the same from one build to the next.
void PrintTo(const BurstCase& c, std::ostream* os) {
    *os << c.dBFS << " dBFS";
}

class ReverbTail : public ::testing::TestWithParam<BurstCase> {};

// The longest tail, after loud and soft playing alike, falls on its own slope down to -80 dBFS
// (no dead zone where it hangs, no early cut-off), and then the pedal is digitally silent within a
// few seconds: no residue keeps circulating.
TEST_P(ReverbTail, KeepsItsSlopeToMinus80AndEndsInSilence) {
    const float amplitude = static_cast<float>(std::pow(10.0, GetParam().dBFS / 20.0));
    Pedal pedal(kTogg);
    pedal.setPot(kTime, 1.0f);
    pedal.setPot(kSpace, 1.0f);
    pedal.press(kReverbPin);
    pedal.run(ms(50), silence());
    pedal.run(ms(300), noise(amplitude));
    const long stop = pedal.now();

    // Stereo output level in 100 ms windows; the player has stopped, so it is all tail.
    const long window = ms(100);
    std::vector<double> levels;
    long silentAt = -1;
    while (silentAt < 0 && pedal.now() - stop < ms(25000)) {
        const long block = pedal.play(window, silence());
        levels.push_back(dB(pedal.rms2(kOutL, kOutR, block, pedal.now())));
        if (pedal.maxAbs(kOutL, block, pedal.now()) == 0.0 &&
            pedal.maxAbs(kOutR, block, pedal.now()) == 0.0)
            silentAt = block;
    }
    const double start = levels.front();
    ASSERT_GT(start, -80.0 + 25.0) << "the burst must leave 25 dB of tail above -80 dBFS";

    // Seconds until the tail first falls below a level.
    const auto reach = [&](double level) {
        const long i = firstWhere(levels, 0, [&](double l) { return l < level; });
        return i < 0 ? -1.0 : toMs(i * window) / 1000.0;
    };
    // The decay rate over the upper and the lower half of the way down to -80 dBFS: a tail that
    // stays on its slope falls at a similar rate in both (the damping makes the upper a little
    // faster); a dead zone would slow the lower half right down, a cut-off speed it up.
    const double top = start - 5.0, middle = (top - 80.0) / 2.0;
    const double tTop = reach(top), tMiddle = reach(middle), t80 = reach(-80.0);
    ASSERT_GE(tTop, 0.0);
    ASSERT_GT(tMiddle, tTop);
    ASSERT_GT(t80, tMiddle) << "the tail never falls to -80 dBFS";
    const double upper = (top - middle) / (tMiddle - tTop);
    const double lower = (middle + 80.0) / (t80 - tMiddle);
    EXPECT_GT(lower, 0.5 * upper) << "the tail slows down before -80 dBFS";
    EXPECT_LT(lower, 1.3 * upper) << "the tail is cut off before -80 dBFS";
    // Still sounding, if faintly, just before -80 dBFS.
    const auto before80 = static_cast<std::size_t>(std::lround(t80 * 10.0)) - 1;
    EXPECT_GT(levels[before80], -85.0);

    ASSERT_GE(silentAt, 0) << "the tail never reaches digital silence";
    EXPECT_LT(toMs(silentAt - stop) / 1000.0 - t80, 3.0) << "silence within a few seconds";
    pedal.run(ms(2000), silence());
    EXPECT_EQ(pedal.maxAbs(kOutL, silentAt, pedal.now()), 0.0) << "and it stays silent";
    EXPECT_EQ(pedal.maxAbs(kOutR, silentAt, pedal.now()), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Playing, ReverbTail,
                         ::testing::Values(BurstCase{-12.0}, BurstCase{-36.0}));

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
