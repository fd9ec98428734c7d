// The decoded pass computes the LFO- and ramp-modulated delay reads (opcodes 104, 105) and the
// input / LFO rounding in integer arithmetic; the reference keeps the floating-point definition.
// Both must give the same bits for every input: edges and a large random sample.

#include "fxcore_core_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace fxcore {
namespace {

using Core = FXCoreCore;

// Each test gets a new fixture, so the delay memory is refilled from the same seed every time and
// a failure repeats exactly.
class ModulatedReads : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(7);
        // The int16_t cast keeps only the low 16 bits of each generator value, so cells cover the
        // whole signed range.
        for (auto& cell : core->delay) cell = static_cast<std::int16_t>(rng());
        core->delay[100] = INT16_MIN; // neighbours at both extremes: the difference saturates
        core->delay[101] = INT16_MAX;
        core->delay[102] = INT16_MIN;
    }
    // Held through a unique_ptr and created once per fixture, so no state carries from one test
    // into the next.
    std::unique_ptr<Core> core = std::make_unique<Core>();
};

TEST_F(ModulatedReads, LfoReadMatchesTheFloatingPointDefinition) {
    std::mt19937 rng(11);
    // The first 168 rounds are 7 × 6 × 4 and cover every combination of the edge lists: n % 7
    // picks the LFO, (n / 7) % 6 the depth and (n / 42) % 4 the offset. For example, n = 50 gives
    // INT32_MIN + 1, depth 1 << 16 and offset 99.
    const std::int32_t lfoEdges[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
    const std::int32_t depthEdges[] = {0, 1 << 16, 0x7FFF << 16, -1, INT32_MIN, 0x12345678};
    const int offEdges[] = {0, 99, 100, 0x7FFF};
    for (int n = 0; n < 200000; ++n) {
        // The write pointer is redrawn every round and kept to 15 bits.
        core->delayPtr = static_cast<std::int32_t>(rng() & 0x7FFF);
        const std::int32_t lfo = n < 168 ? lfoEdges[n % 7] : static_cast<std::int32_t>(rng());
        const std::int32_t r15 =
            n < 168 ? depthEdges[(n / 7) % 6] : static_cast<std::int32_t>(rng());
        const int off = n < 168 ? offEdges[(n / 42) % 4] : static_cast<int>(rng() & 0x7FFF);
        // n % 8 picks one of the eight SFRs from 34 on. The reference reads its LFO through
        // select, so the value is stored there first.
        const unsigned select = n % 8;
        core->sfr[34 + select] = lfo;
        for (const bool negate : {false, true}) {
            // The exact form takes the LFO value and no negate flag, so it gets the value after
            // the same saturating negation the reference applies when negate is set.
            const std::int32_t v = negate ? Core::negSat(lfo) : lfo;
            // The reference reads from the core, while the exact form reads only the raw delay
            // pointer and plain integers. Equal results show that the exact form needs nothing
            // else from the core.
            const std::int32_t want = ops::lfoDelayRead(*core, off, select, negate, r15);
            const std::int32_t got = ops::lfoDelayReadExact(
                core->delay.data(), static_cast<std::uint32_t>(core->delayPtr),
                static_cast<std::uint32_t>(off), v, r15);
            ASSERT_EQ(got, want) << "lfo " << lfo << " negate " << negate << " r15 " << r15
                                 << " off " << off;
        }
    }
}

TEST_F(ModulatedReads, RampReadMatchesTheFloatingPointDefinition) {
    std::mt19937 rng(13);
    const std::uint32_t rampEdges[] = {0u,          1u,          0x7FFFFFFFu, 0x80000000u,
                                       0x80000001u, 0xFFFFFFFFu, 0x00400000u, 0x40000000u};
    for (int n = 0; n < 200000; ++n) {
        core->delayPtr = static_cast<std::int32_t>(rng() & 0x7FFF);
        // The first 64 rounds walk the eight ramp edges, with offset 99 in rounds 0 to 31 and
        // 0x7FFF in rounds 32 to 63.
        const std::uint32_t ramp = n < 64 ? rampEdges[n % 8] : static_cast<std::uint32_t>(rng());
        const int off = n < 64 ? (n < 32 ? 99 : 0x7FFF) : static_cast<int>(rng() & 0x7FFF);
        // len and which both come from n % 8. So ramp edge i always meets len i % 4 and ramp i /
        // 4, and only the offset differs between its passes.
        const unsigned len = n % 4;
        const unsigned which = (n / 4) % 2;
        core->ramp[which] = ramp;
        const std::int32_t want = ops::rampDelayRead(*core, off, which, len);
        const std::int32_t got =
            ops::rampDelayReadExact(core->delay.data(), static_cast<std::uint32_t>(core->delayPtr),
                                    static_cast<std::uint32_t>(off), ramp, len);
        ASSERT_EQ(got, want) << "ramp " << ramp << " len " << len << " off " << off;
    }
}

TEST(RoundSat32, MatchesSat32dOfJsRound) {
    const double edges[] = {0.0,
                            -0.0,
                            0.5,
                            -0.5,
                            1.5,
                            -1.5,
                            0.49999999999999994,
                            -0.49999999999999994,
                            2147483646.5,
                            2147483647.0,
                            2147483647.49,
                            2147483647.5,
                            -2147483648.0,
                            -2147483648.5,
                            -2147483648.49,
                            -2147483649.0,
                            1e300,
                            -1e300,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::denorm_min(),
                            4503599627370495.5,
                            -4503599627370495.5};
    // The edges include halves on both sides of zero, values just inside and outside the int32
    // limits, infinities, NaN and the smallest denormal. Each must match the rounding then
    // saturation of the reference.
    for (const double x : edges) EXPECT_EQ(ops::roundSat32(x), Core::sat32d(Core::jsRound(x))) << x;
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int n = 0; n < 200000; ++n) {
        // The scale is 2^0 to 2^39, so values both inside and well beyond the int32 range occur.
        const double x = unit(rng) * std::ldexp(1.0, static_cast<int>(rng() % 40));
        ASSERT_EQ(ops::roundSat32(x), Core::sat32d(Core::jsRound(x))) << x;
        // The input reaches ±1.2 of full scale, so after scaling by 2^31 some values exceed the
        // int32 range and must saturate the same way in both forms.
        const float input = static_cast<float>(unit(rng) * 1.2);
        const double scaled = static_cast<double>(input) * 2147483648.0;
        ASSERT_EQ(ops::roundSat32(scaled), Core::sat32d(Core::jsRound(scaled))) << input;
    }
}

} // namespace
} // namespace fxcore
