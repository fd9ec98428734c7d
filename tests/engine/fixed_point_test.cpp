// The fixed-point functions as tables of inputs and expected outputs: rounding of halves, floor
// against truncation, and the saturation corners.

#include "fxcore_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fxcore {
namespace {

using Core = FXCoreCore;
// The two 32-bit limits that the saturating rows below expect at their corners.
constexpr std::int32_t kMax = INT32_MAX;
constexpr std::int32_t kMin = INT32_MIN;
// Non-finite inputs: the rows expect NaN to give 0 and each infinity to give the limit of its
// sign.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One int64 input per row. Values one past either limit, and the int64 extremes, clamp; the limits
// themselves pass unchanged.
TEST(FixedPoint, Sat32ClampsTheInt64Range) {
    const struct {
        std::int64_t in;
        std::int32_t out;
    } rows[] = {
        {0, 0},
        {kMax, kMax},
        {std::int64_t{kMax} + 1, kMax},
        {kMin, kMin},
        {std::int64_t{kMin} - 1, kMin},
        {INT64_MAX, kMax},
        {INT64_MIN, kMin},
    };
    for (const auto& r : rows) EXPECT_EQ(Core::sat32(r.in), r.out) << r.in;
}

// Truncation, not rounding: 1.9 gives 1 and -1.9 gives -1. 2147483647.9 truncates to kMax before
// any clamp, and -2147483648.9 truncates to exactly kMin.
TEST(FixedPoint, Sat32dTruncatesTowardZeroAndSaturates) {
    const struct {
        double in;
        std::int32_t out;
    } rows[] = {
        {0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {2147483647.0, kMax},
        {2147483647.9, kMax},
        {2147483648.0, kMax},
        {-2147483648.0, kMin},
        {-2147483648.9, kMin},
        {-2147483649.0, kMin},
        {kInf, kMax},
        {-kInf, kMin},
        {kNaN, 0},
    };
    for (const auto& r : rows) EXPECT_EQ(Core::sat32d(r.in), r.out) << r.in;
}

// Halves go up: 2.5 gives 3.0 but -2.5 gives -2.0, unlike std::round, which sends halves away from
// zero.
TEST(FixedPoint, JsRoundSendsHalvesTowardPlusInfinity) {
    const struct {
        double in;
        double out;
    } rows[] = {
        {0.5, 1.0}, {-0.5, 0.0}, {2.5, 3.0}, {-2.5, -2.0}, {1.49, 1.0}, {-1.51, -2.0}, {0.0, 0.0},
    };
    for (const auto& r : rows) EXPECT_EQ(Core::jsRound(r.in), r.out) << r.in;
}

// With scale 2^31, +1.0 gives 2^31, which clamps to kMax, while -1.0 gives exactly kMin. With
// scale 2^31 - 1 both signs fit, so -1.0 gives -kMax, not kMin.
TEST(FixedPoint, Q31ConversionOfInputsAndLfos) {
    // q = sat32d(jsRound(x * scale))
    const struct {
        double x;
        double scale;
        std::int32_t q;
    } rows[] = {
        {1.0, 2147483648.0, kMax},
        {-1.0, 2147483648.0, kMin},
        {0.5, 2147483648.0, 0x40000000},
        {kNaN, 2147483648.0, 0},
        {-0.5 / 2147483648.0, 2147483648.0, 0}, // -0.5 rounds up to 0
        {1.0, 2147483647.0, kMax},
        {-1.0, 2147483647.0, -kMax},
    };
    for (const auto& r : rows) EXPECT_EQ(Core::sat32d(Core::jsRound(r.x * r.scale)), r.q) << r.x;
}

// sext keeps the given width, so 0x18000 at width 16 keeps only 0x8000, the sign bit, giving
// -32768. shl takes its count modulo 32, so 33 shifts by 1. shrLogical fills with zeros, so -1 >>
// 28 is 15, but a count of 32 leaves -1 as it is.
TEST(FixedPoint, ShiftsAndSignExtension) {
    EXPECT_EQ(Core::sext(0xFF, 8), -1);
    EXPECT_EQ(Core::sext(0x7F, 8), 127);
    EXPECT_EQ(Core::sext(0x18000, 16), -32768);
    EXPECT_EQ(Core::sext(-5, 32), -5);
    EXPECT_EQ(Core::shl(1, 31), kMin);
    EXPECT_EQ(Core::shl(3, 33), 6);    // count taken modulo 32
    EXPECT_EQ(Core::shl(3, -1), kMin); // -1 & 31 = 31; the low bit lands in the sign
    EXPECT_EQ(Core::shrLogical(-1, 28), 15);
    EXPECT_EQ(Core::shrLogical(-1, 32), -1);
}

// satShiftLeft clamps only when the shift changes the sign. 0x40000000 << 1 would set the sign bit
// and clamps to kMax, while -0x40000000 << 1 and -2 << 30 are both exactly -2^31.
TEST(FixedPoint, SatShiftLeftCorners) {
    const struct {
        std::int32_t v;
        int n;
        std::int32_t out;
    } rows[] = {
        {0x40000000, 1, kMax},  // top two bits 01: saturates
        {-0x40000000, 1, kMin}, // exactly representable
        {0x3FFFFFFF, 1, 0x7FFFFFFE},
        {-0x40000001, 1, kMin},
        {0x12345678, 32, 0x12345678}, // count 32 is 0
        {1, 30, 0x40000000},
        {1, 31, kMax},
        {-1, 31, kMin},
        {0, 31, 0},
        {-2, 30, kMin},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Core::satShiftLeft(r.v, r.n), r.out) << r.v << " << " << r.n;
}

TEST(FixedPoint, NegSatAndToS31) {
    EXPECT_EQ(Core::negSat(kMin), kMax);
    EXPECT_EQ(Core::negSat(kMax), -kMax);
    EXPECT_EQ(Core::negSat(0), 0);
    const struct {
        double x;
        std::int32_t out;
    } rows[] = {
        {-0.25, 0},
        {0.0, 0},
        {kNaN, 0},
        {1.0, kMax},
        {2.0, kMax},
        {0.5, 0x40000000},
        {1.0 - std::ldexp(1.0, -32), kMax}, // rounds up to 2^31, capped
        {std::ldexp(1.0, -32), 1},          // half a step rounds up
        {std::ldexp(1.0, -33), 0},
    };
    for (const auto& r : rows) EXPECT_EQ(Core::toS31(r.x), r.out) << r.x;
}

// mulS31 floors the product shifted right by 31, so -1 * 1 gives -1, not 0, and 2^30 * 2^30 = 2^60
// gives 2^29. Only kMin * kMin, which would give 2^31, saturates. mulFrac64 keeps the doubled
// product, so -3 * 5 gives -30, and 2^63 saturates.
TEST(FixedPoint, MultipliesFloorAndSaturateOnlyAtMinusOneSquared) {
    EXPECT_EQ(Core::mulS31(kMin, kMin), kMax);
    EXPECT_EQ(Core::mulS31(-1, 1), -1); // floor, not truncation
    EXPECT_EQ(Core::mulS31(1, 1), 0);
    EXPECT_EQ(Core::mulS31(0x40000000, 0x40000000), 0x20000000);
    EXPECT_EQ(Core::mulS31(kMin, kMax), -kMax);
    EXPECT_EQ(Core::mulFrac64(kMin, kMin), INT64_MAX);
    EXPECT_EQ(Core::mulFrac64(kMin, kMax), 2 * (std::int64_t{kMin} * kMax));
    EXPECT_EQ(Core::mulFrac64(-3, 5), -30);
}

// addToAcc64 clamps instead of wrapping: INT64_MAX - 1 plus 5 stops at INT64_MAX. The last step is
// an ordinary sum across zero, 10 - 25 = -15.
TEST(FixedPoint, AddToAcc64StopsAtTheLimits) {
    Core core;
    core.acc64 = INT64_MAX - 1;
    core.addToAcc64(5);
    EXPECT_EQ(core.acc64, INT64_MAX);
    core.acc64 = INT64_MIN + 1;
    core.addToAcc64(-5);
    EXPECT_EQ(core.acc64, INT64_MIN);
    core.acc64 = 10;
    core.addToAcc64(-25);
    EXPECT_EQ(core.acc64, -15);
}

} // namespace
} // namespace fxcore
