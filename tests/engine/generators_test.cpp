// Control inputs and generators: pot scan and smoothing, switch debounce and events, tap tempo,
// LFOs and ramps, noise, overflow threshold and the user-output duty.

#include "core_test_support.h"

#include <cmath>
#include <limits>
#include <memory>

namespace fxcore::test {
namespace {

constexpr std::int32_t kMax = INT32_MAX;

// A running core whose program changes nothing, so every SFR shows only the generators.
class Generators : public ::testing::Test {
protected:
    void SetUp() override {
        const std::uint32_t nop = isa::kNopWord;
        ASSERT_TRUE(core->setProgram(&nop, 1));
    }
    void setPresets(const Core::Presets& p) {
        const std::uint32_t nop = isa::kNopWord;
        core->setPresets(p);
        ASSERT_TRUE(core->setProgram(&nop, 1));
    }
    void samples(int n) {
        for (int i = 0; i < n; ++i) core->run(nullptr);
    }
    std::unique_ptr<Core> core = std::make_unique<Core>();
};

// ---- Pots ----

TEST_F(Generators, PotPositionsMapTo12Bits) {
    const struct {
        float in;
        std::int32_t raw;
    } rows[] = {
        {1.0f, 4095}, {0.5f, 2048}, {-0.1f, 0},       {std::numeric_limits<float>::quiet_NaN(), 0},
        {2.0f, 4095}, {0.0f, 0},    {0.99999f, 4095}, {1.0f / 4096.0f, 1},
    };
    for (const auto& r : rows) {
        core->setPot(2, r.in);
        EXPECT_EQ(core->potRaw[2], r.raw) << r.in;
        const float all[6] = {r.in, r.in, r.in, r.in, r.in, r.in};
        core->setPots(all);
        EXPECT_EQ(core->potRaw[5], r.raw) << r.in;
    }
    core->setPot(6, 0.7f);
    core->setPot(-1, 0.7f);
    for (int i = 0; i < 6; ++i) EXPECT_NE(core->potRaw[i], 2867);
}

TEST_F(Generators, PotsLatchOnThe24thSampleAt48k) {
    const float pots[6] = {0.5f, 1.0f, 0.25f, 0.0f, 0.75f, 0.125f};
    core->setPots(pots);
    for (int n = 1; n <= 23; ++n) {
        core->run(nullptr);
        for (int i = 0; i < 6; ++i) ASSERT_EQ(core->sfr[16 + i], 0) << "sample " << n;
    }
    core->run(nullptr);
    EXPECT_EQ(core->sfr[16], 2048 << 19);
    EXPECT_EQ(core->sfr[17], 4095 << 19);
    EXPECT_EQ(core->sfr[21], 512 << 19);
}

TEST_F(Generators, PotLatchesAt44100Are22Or23SamplesApart) {
    core->sampleRate = 44100.0;
    std::vector<int> latchSamples;
    for (int n = 1; n <= 441 * 3; ++n) {
        core->setPot(0, static_cast<float>(n) / 4096.0f); // a new raw value every sample
        core->run(nullptr);
        if (core->potLatched[0] == n) latchSamples.push_back(n);
    }
    ASSERT_EQ(latchSamples.size(), 60u); // 2000 latches per 44100 samples
    for (std::size_t i = 1; i < latchSamples.size(); ++i) {
        const int gap = latchSamples[i] - latchSamples[i - 1];
        EXPECT_TRUE(gap == 22 || gap == 23) << gap;
    }
    EXPECT_EQ(latchSamples.back() - latchSamples.front(), 59 * 441 / 20);
}

TEST_F(Generators, PotSmoothingFollowsTheShift) {
    Core::Presets p;
    p.sfr[10] = 0; // pot 0 follows at once
    p.sfr[11] = 2; // pot 1 moves a quarter of the way per sample
    setPresets(p);
    const float pots[6] = {0.5f, 0.5f, 0, 0, 0, 0};
    core->setPots(pots);
    samples(24);
    EXPECT_EQ(core->sfr[22], core->sfr[16]);
    EXPECT_EQ(core->sfr[23], (2048 << 19) >> 2);
    samples(1);
    EXPECT_EQ(core->sfr[23], (2048 << 19) / 4 + ((2048 << 19) - (2048 << 19) / 4) / 4);
}

// ---- Switches ----

TEST_F(Generators, SwitchChangesAfterTheDebounceAndRaisesOneEvent) {
    core->pinWord = 0x7F & ~0x04u; // press pin 2
    samples(479);
    EXPECT_EQ(core->switchState, 0x3Fu);
    core->pinWord = 0x7F; // released on the 480th: the count starts again
    samples(1);
    EXPECT_EQ(core->switchState, 0x3Fu);
    EXPECT_EQ(core->sfr[9], 0x801F);

    core->pinWord = 0x7F & ~0x04u;
    samples(479);
    EXPECT_EQ(core->sfr[9] & 0x7FFF, 0x1F);
    samples(1);
    EXPECT_EQ(core->switchState, 0x3Bu);
    EXPECT_EQ(core->sfr[9], 0x801B | (1 << 12)); // press event of pin 2
    EXPECT_EQ(core->switchEvents, 1u << 12);
    EXPECT_EQ(core->sfr[8], 0x7B);
    samples(1);
    EXPECT_EQ(core->sfr[9], 0x801B); // the event lasts one sample
    core->pinWord = 0x7F;
    samples(480);
    EXPECT_EQ(core->sfr[9], 0x801F | (1 << 7)); // release event of pin 2
}

TEST_F(Generators, SwitchPin5TogglesBit15WithoutEvents) {
    Core::Presets p;
    p.switchDebounceSamples = 1;
    setPresets(p);
    core->pinWord = 0x7F & ~0x20u;
    samples(1);
    EXPECT_EQ(core->sfr[9], 0x1F);
    EXPECT_EQ(core->switchEvents, 0u);
    core->pinWord = 0x7F;
    samples(1);
    EXPECT_EQ(core->sfr[9], 0x801F);
}

// ---- Tap tempo ----

class TapTempo : public Generators {
protected:
    // Holds the tap down for `down` samples, then releases it for `up` samples; returns the
    // status seen in each sample.
    std::vector<std::int32_t> tap(int down, int up) {
        std::vector<std::int32_t> seen;
        core->setPin(6, true);
        for (int i = 0; i < down; ++i) {
            core->run(nullptr);
            seen.push_back(core->tapStatus);
        }
        core->setPin(6, false);
        for (int i = 0; i < up; ++i) {
            core->run(nullptr);
            seen.push_back(core->tapStatus);
        }
        return seen;
    }
    void SetUp() override {
        Generators::SetUp();
        Core::Presets p;
        p.sfr[44] = 32767;
        p.tapHoldSamples = 36000;
        p.tapDebounceSamples = 480;
        p.switchDebounceSamples = 480;
        setPresets(p);
    }
};

TEST_F(TapTempo, TwoTapsMeasureTheSamplesBetweenTheirPresses) {
    const auto first = tap(1000, 23000); // debounced press at sample 480
    EXPECT_EQ(first[478], 0x01);         // still released until the debounce completes
    EXPECT_EQ(first[479], 0x02);
    EXPECT_EQ(first[480], 0x00);
    EXPECT_EQ(first[1479], 0x05); // debounced release
    EXPECT_EQ(first[1480], 0x01);
    EXPECT_EQ(core->tapping, 1);
    const auto second = tap(1000, 600);
    EXPECT_EQ(second[479], 0x2A);
    EXPECT_EQ(core->sfr[45], 24000);
    EXPECT_EQ(core->tapping, 0);
    // Status reaches the program through FLAGS at the start of the next sample.
    EXPECT_EQ(core->flags & 0x3F, 0x01);
}

TEST_F(TapTempo, AMeasurementLongerThanTheLimitIsDropped) {
    core->sfr[44] = 1000;
    core->sfr[45] = 77;
    tap(500, 501);                     // debounced press at sample 480, debounced release at 980
    const auto second = tap(600, 100); // debounced press at sample 1481: 1001 samples later
    EXPECT_EQ(second[479], 0x02);      // starts a new measurement
    EXPECT_EQ(core->sfr[45], 77);
    EXPECT_EQ(core->tapping, 1);
}

TEST_F(TapTempo, AMeasurementAtTheLimitCompletes) {
    core->sfr[44] = 1000;
    tap(500, 500);
    const auto second = tap(600, 100); // 1000 samples after the first
    EXPECT_EQ(second[479], 0x2A);
    EXPECT_EQ(core->sfr[45], 1000);
}

TEST_F(TapTempo, HoldingSetsBit4AndReleasingAbandonsTheMeasurement) {
    const auto held = tap(36479, 0); // debounced press at 480, held 36000 samples at 36479
    EXPECT_EQ(held[36477], 0x00);
    EXPECT_EQ(held[36478], 0x10);
    const auto release = tap(0, 600);
    EXPECT_EQ(release[479], 0x05);
    EXPECT_EQ(core->tapping, 0);
    const auto next = tap(500, 0);
    EXPECT_EQ(next[479], 0x02); // a new measurement, not a completion
}

// ---- LFOs and ramps ----

TEST_F(Generators, AnLfoAtRateZeroRestsAtPhaseZero) {
    Core::Presets p;
    for (int i = 34; i <= 41; ++i) p.sfr[i] = 12345; // overwritten at the first sample
    setPresets(p);
    samples(3);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(core->sfr[34 + 2 * k], 0);
        EXPECT_EQ(core->sfr[35 + 2 * k], kMax);
    }
}

TEST_F(Generators, LfoPhaseAdvancesByRateOver2147483647AndWraps) {
    Core::Presets p;
    p.sfr[28] = kMax;  // one radian per sample
    p.sfr[29] = -kMax; // backward
    p.sfr[30] = 1 << 20;
    setPresets(p);
    double phase0 = 0.0;
    double phase1 = 0.0;
    for (int n = 1; n <= 20; ++n) {
        core->run(nullptr);
        phase0 += 1.0;
        if (phase0 >= 6.283185307179586) phase0 -= 6.283185307179586;
        phase1 -= 1.0;
        if (phase1 < 0.0) phase1 += 6.283185307179586;
        ASSERT_EQ(core->lfoPhase[0], phase0) << n;
        ASSERT_EQ(core->lfoPhase[1], phase1) << n;
        EXPECT_EQ(core->sfr[34], Core::sat32d(Core::jsRound(std::sin(phase0) * 2147483647.0)));
        EXPECT_EQ(core->sfr[37], Core::sat32d(Core::jsRound(std::cos(phase1) * 2147483647.0)));
    }
    EXPECT_EQ(core->lfoPhase[2], 20 * ((1 << 20) / 2147483647.0));
    // A program that changes a rate mid-way moves the phase from then on.
    core->sfr[28] = 0;
    const double rested = core->lfoPhase[0];
    const std::int32_t sine = core->sfr[34];
    samples(5);
    EXPECT_EQ(core->lfoPhase[0], rested);
    EXPECT_EQ(core->sfr[34], sine);
}

TEST_F(Generators, ARampAtRate2To30ReturnsEveryFourSamples) {
    Core::Presets p;
    p.sfr[32] = 1 << 30;
    p.sfr[33] = -1;
    setPresets(p);
    samples(1);
    EXPECT_EQ(core->sfr[42], 1 << 30);
    EXPECT_EQ(core->sfr[43], -1);
    samples(3);
    EXPECT_EQ(core->ramp[0], 0u);
    EXPECT_EQ(core->sfr[42], 0);
    EXPECT_EQ(core->ramp[1], 0xFFFFFFFCu);
}

// ---- Noise ----

TEST_F(Generators, NoiseIsAnXorshiftThatSurvivesReset) {
    samples(1);
    EXPECT_EQ(static_cast<std::uint32_t>(core->sfr[47]), 0xE124B63Au);
    core->reset();
    samples(1);
    EXPECT_EQ(static_cast<std::uint32_t>(core->sfr[47]), 0x8B9A74ABu);
    EXPECT_EQ(core->nextNoise(), 0x64E1B3ACu);
    EXPECT_EQ(core->noiseState, 0x64E1B3ACu);
}

// ---- Overflow ----

TEST_F(Generators, InputOverflowThreshold) {
    const struct {
        float level;
        bool over;
    } rows[] = {
        {0.95f, true}, {-0.95f, true}, {0.94f, false}, {1.0f, true}, {-1.0f, true}, {0.0f, false},
    };
    for (const auto& r : rows) {
        const float in[4] = {0.0f, 0.0f, r.level, 0.0f};
        core->run(in);
        EXPECT_EQ(core->overflowFlags == 0x400u, r.over) << r.level;
        core->run(nullptr);
        EXPECT_EQ(core->flags == 0x401, r.over) << r.level; // seen by the next sample
    }
}

// ---- User-output duty ----

TEST_F(Generators, DutyAveragesSinceThePreviousTake) {
    float duty[2] = {-1, -1};
    core->readUserDuty(duty);
    EXPECT_EQ(duty[0], 0.0f);
    EXPECT_EQ(duty[1], 0.0f);

    core->userOut[0] = 1; // the nop program leaves the outputs alone
    samples(3);
    core->userOut[1] = 1;
    samples(1);
    core->readUserDuty(duty);
    EXPECT_EQ(duty[0], 1.0f);
    EXPECT_EQ(duty[1], 0.25f);
    EXPECT_EQ(core->dutyAvg[1], 0.25f);
    EXPECT_EQ(core->dutyCount(), 0);

    float again[2];
    core->readUserDuty(again); // no sample in between: the same pair
    EXPECT_EQ(again[0], 1.0f);
    EXPECT_EQ(again[1], 0.25f);
}

TEST_F(Generators, DutyReadsZeroAfterResetUntilASampleRuns) {
    core->userOut[0] = 1;
    samples(10);
    float duty[2];
    core->readUserDuty(duty);
    EXPECT_EQ(duty[0], 1.0f);
    core->reset(); // userOutInit is 0
    core->readUserDuty(duty);
    EXPECT_EQ(duty[0], 0.0f);
    core->readUserDuty(duty);
    EXPECT_EQ(duty[0], 0.0f);
    core->userOut[0] = 1;
    samples(2);
    core->readUserDuty(duty);
    EXPECT_EQ(duty[0], 1.0f);
}

TEST_F(Generators, RegularTakesAreExactHoweverLongTheRun) {
    // An editor that takes the duty every 1600 samples gets, in every take, exactly the samples
    // since its previous one, also when the run goes on for far longer than any counter field.
    float duty[2];
    core->readUserDuty(duty);
    for (int take = 0; take < 700; ++take) { // 1.12 million samples
        const int ones = take % 1601;
        for (int n = 0; n < 1600; ++n) {
            core->userOut[0] = n < ones ? 1 : 0;
            core->userOut[1] = 1;
            core->run(nullptr);
        }
        core->readUserDuty(duty);
        ASSERT_EQ(duty[0], static_cast<float>(ones) / 1600.0f) << "take " << take;
        ASSERT_EQ(duty[1], 1.0f) << "take " << take;
    }
}

TEST_F(Generators, UntakenDutyKeepsItsAverageOverLongRuns) {
    // Untaken for far longer than a counter field holds: the take averages the recent samples.
    core->userOut[1] = 1;
    const std::int32_t total = (1 << 20) + 5000;
    for (std::int32_t n = 0; n < total; ++n) {
        core->userOut[0] = n % 4 == 0 ? 1 : 0;
        core->run(nullptr);
    }
    EXPECT_LT(core->dutyCount(), 1 << 20);
    float duty[2];
    core->readUserDuty(duty);
    EXPECT_NEAR(duty[0], 0.25f, 1e-4f);
    EXPECT_EQ(duty[1], 1.0f);
}

} // namespace
} // namespace fxcore::test
