#pragma once

// Operations that both execution paths share word for word: the reference interpreter (`step`)
// and the decoded pass (`run`). Each takes its operands as values so that either path can feed
// it from wherever it keeps the registers. Internal to the engine.

#include "fxcore_core.h"

#include <cmath>
#include <cstdint>

namespace fxcore::ops {

using Core = FXCoreCore;

// sat32d(jsRound(x)) without the library floor: y = x + 0.5 rounded as jsRound rounds it, then
// floor(y) by truncation and a correction, exact for every double in range.
[[nodiscard]] inline std::int32_t roundSat32(double x) {
    const double y = x + 0.5;
    if (!(y >= -2147483648.0)) return y != y ? 0 : INT32_MIN; // NaN, or below the range
    if (y >= 2147483648.0) return INT32_MAX;
    std::int64_t t = static_cast<std::int64_t>(y); // toward zero
    t -= static_cast<double>(t) > y;
    return static_cast<std::int32_t>(t);
}

// Delay cell (pointer + offset) as a Q31 value with a zero low half.
[[nodiscard]] inline std::int32_t cellToQ31(std::int16_t cell) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(cell))
                                     << 16);
}
// Bits 31..16 of a Q31 value, truncated.
[[nodiscard]] inline std::int16_t q31ToCell(std::int32_t v) {
    return static_cast<std::int16_t>(v >> 16);
}
[[nodiscard]] inline std::uint32_t relAddr(std::int32_t delayPtr, std::int32_t off) {
    return (static_cast<std::uint32_t>(delayPtr) + static_cast<std::uint32_t>(off)) &
           Core::kDelayMask;
}

[[nodiscard]] inline std::int32_t wrapAdd(std::int32_t x, std::int32_t y) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
}
[[nodiscard]] inline std::int32_t wrapSub(std::int32_t x, std::int32_t y) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y));
}
// Saturating sums as a plain add and a conditional move: the same results as sat32 of the exact
// sum (an overflow's direction is the sign of the second operand), in a few instructions and
// without a branch, which audio near full scale makes unpredictable. The compiler turns every
// portable form of the select back into a branch, hence the two instructions in assembly.
[[nodiscard]] inline std::int32_t satAdd(std::int32_t x, std::int32_t y) {
    const std::int32_t limit = (y >> 31) ^ INT32_MAX; // INT32_MIN for y < 0, else INT32_MAX
#if defined(__x86_64__) && defined(__GNUC__)
    std::int32_t r = x;
    asm("addl %[y], %[r]\n\tcmovol %[limit], %[r]"
        : [r] "+r"(r)
        : [y] "r"(y), [limit] "r"(limit)
        : "cc");
    return r;
#else
    std::int32_t r;
    return __builtin_add_overflow(x, y, &r) ? limit : r;
#endif
}
[[nodiscard]] inline std::int32_t satSub(std::int32_t x, std::int32_t y) {
    const std::int32_t limit = ~(y >> 31) ^ INT32_MAX; // INT32_MAX for y < 0, else INT32_MIN
#if defined(__x86_64__) && defined(__GNUC__)
    std::int32_t r = x;
    asm("subl %[y], %[r]\n\tcmovol %[limit], %[r]"
        : [r] "+r"(r)
        : [y] "r"(y), [limit] "r"(limit)
        : "cc");
    return r;
#else
    std::int32_t r;
    return __builtin_sub_overflow(x, y, &r) ? limit : r;
#endif
}
[[nodiscard]] inline std::int64_t satAdd64(std::int64_t acc, std::int64_t v) {
    std::int64_t r;
    if (__builtin_expect(__builtin_add_overflow(acc, v, &r), 0))
        return v > 0 ? INT64_MAX : INT64_MIN;
    return r;
}
// mulFrac64 and mulS31 of the fast path: the only overflowing product, (-2^31)^2, is the rare
// branch.
[[nodiscard]] inline std::int64_t mulFrac64(std::int32_t a, std::int32_t b) {
    const std::int64_t p = static_cast<std::int64_t>(a) * b;
    std::int64_t r;
    if (__builtin_expect(__builtin_add_overflow(p, p, &r), 0)) return INT64_MAX;
    return r;
}
[[nodiscard]] inline std::int32_t mulS31(std::int32_t a, std::int32_t b) {
    const std::int64_t p = (static_cast<std::int64_t>(a) * b) >> 31;
    if (__builtin_expect(p > INT32_MAX, 0)) return INT32_MAX;
    return static_cast<std::int32_t>(p);
}
[[nodiscard]] inline std::int32_t absSat(std::int32_t x) {
    return x < 0 ? Core::negSat(x) : x;
}

// Opcodes 20 to 23: the multiplier divided by 8 (low three bits dropped) cannot overflow.
[[nodiscard]] inline std::int32_t eighthInUpperHalf(std::int32_t sixteenBits) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sixteenBits >> 3) << 16);
}

// Opcode 27: base-2 logarithm with 26 fraction bits.
[[nodiscard]] inline std::int32_t log2Q26(std::int32_t x) {
    if (x == 0) return INT32_MIN;
    const double mag = std::fabs(static_cast<double>(x));
    return Core::sat32d(Core::jsRound(std::log2(mag / 2147483648.0) * 67108864.0));
}
// Opcode 28: the inverse of opcode 27.
[[nodiscard]] inline std::int32_t exp2Q26(std::int32_t x) {
    return Core::sat32d(
        Core::jsRound(std::exp2(static_cast<double>(x) / 67108864.0) * 2147483648.0));
}

// Opcode 74: bits 63..32 of ACC64 shifted left by 3, saturating when bits 63..60 differ.
[[nodiscard]] inline std::int32_t sat64Read(std::int64_t acc64) {
    const std::int64_t top = acc64 >> 60; // 0 or -1 when bits 63..60 are all equal
    if (top != 0 && top != -1) return acc64 >= 0 ? INT32_MAX : INT32_MIN;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(acc64 >> 32) << 3);
}

[[nodiscard]] inline std::int32_t acc64High(std::int64_t acc64) {
    return static_cast<std::int32_t>(acc64 >> 32);
}
[[nodiscard]] inline std::int32_t acc64Low(std::int64_t acc64) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(acc64));
}
[[nodiscard]] inline std::int64_t withHigh(std::int64_t acc64, std::int32_t hi) {
    return static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(hi)) << 32) |
        (static_cast<std::uint64_t>(acc64) & 0xFFFFFFFFu));
}
[[nodiscard]] inline std::int64_t withLow(std::int64_t acc64, std::int32_t lo) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(acc64) & 0xFFFFFFFF00000000u) |
                                     static_cast<std::uint32_t>(lo));
}

// Opcodes 96 to 103: the two halves of an all-pass step around the last-read register R15.
[[nodiscard]] inline std::int32_t allpassRead(std::int32_t acc, std::int32_t coef, std::int32_t v) {
    return satAdd(acc, mulS31(coef, v));
}
[[nodiscard]] inline std::int32_t allpassWrite(std::int32_t acc, std::int32_t coef,
                                               std::int32_t r15) {
    return satAdd(mulS31(coef, acc), r15);
}

// Opcode 104: LFO-modulated interpolated delay read. Sets lfoReadUsed.
std::int32_t lfoDelayRead(Core& core, std::int32_t off, unsigned select, bool negate,
                          std::int32_t r15);
// Opcode 105: ramp-driven two-tap crossfaded delay read. Sets rampReadUsed.
std::int32_t rampDelayRead(Core& core, std::int32_t off, unsigned rampIndex, unsigned lengthSelect);

// Opcode 107: fractional delay read addressed by X (16.16 offset).
[[nodiscard]] inline std::int32_t fractionalDelayRead(const std::int16_t* delay,
                                                      std::int32_t delayPtr, std::int32_t off,
                                                      std::int32_t x) {
    const std::int32_t base = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) >> 16);
    const std::int64_t frac = x & 0xFFFF;
    const std::int32_t lo = cellToQ31(delay[relAddr(delayPtr, off + base)]);
    const std::int32_t hi = cellToQ31(delay[relAddr(delayPtr, off + base + 1)]);
    const std::int32_t d = satSub(hi, lo);
    return Core::sat32(static_cast<std::int64_t>(lo) + ((frac * d) >> 16));
}

// The same two reads in integer arithmetic, for the decoded pass. Every double quantity of
// their definition (ops::lfoDelayRead, ops::rampDelayRead, used by step) is an exact binary
// fraction here: positions have at most 47 significant bits and every weight is an integer
// multiple of 2^-31 or 2^-32, so these give the same bits with no floating point at all.

// interpRead with the weight k already converted by toS31.
[[nodiscard]] inline std::int32_t interpolate(const std::int16_t* dly, std::uint32_t dp,
                                              std::uint32_t at, std::int32_t k) {
    const std::int32_t a = ops::cellToQ31(dly[(dp + at) & Core::kDelayMask]);
    const std::int32_t b = ops::cellToQ31(dly[(dp + at + 1u) & Core::kDelayMask]);
    return ops::satAdd(a, ops::mulS31(ops::satSub(b, a), k));
}

[[nodiscard]] inline std::int32_t lfoDelayReadExact(const std::int16_t* dly, std::uint32_t dp,
                                                    std::uint32_t off, std::int32_t lfo,
                                                    std::int32_t r15) {
    // pos = depth * (v + 2^31) / 2^32: the integer part selects the cell, the 32-bit fraction f
    // gives toS31(f) = (f + 1) >> 1, capped at 2^31 - 1.
    const std::uint64_t depth = static_cast<std::uint32_t>(r15 >> 16) & 0x7FFFu;
    const std::uint64_t pos = depth * (static_cast<std::uint32_t>(lfo) ^ 0x80000000u);
    const std::uint64_t k = ((pos & 0xFFFFFFFFu) + 1u) >> 1;
    return interpolate(dly, dp, off + static_cast<std::uint32_t>(pos >> 32),
                       k > 0x7FFFFFFFu ? INT32_MAX : static_cast<std::int32_t>(k));
}

[[nodiscard]] inline std::int32_t rampDelayReadExact(const std::int16_t* dly, std::uint32_t dp,
                                                     std::uint32_t off, std::uint32_t ramp,
                                                     unsigned lengthSelect) {
    // p = ramp * L / 2^32 with L = 2^(9 + len): integer part ramp >> s, fraction's weight the
    // remainder << (31 - s), which never reaches 2^31.
    const unsigned s = 23 - lengthSelect;
    const std::uint32_t fracMask = (1u << s) - 1u;
    const auto tap = [&](std::uint32_t p) {
        return interpolate(dly, dp, off + (p >> s),
                           static_cast<std::int32_t>((p & fracMask) << (31 - s)));
    };
    const std::int32_t t1 = tap(ramp);
    const std::int32_t t2 = tap(ramp + 0x80000000u); // half a length further, wrapped
    // g = 1 - |2q - 1| = G / 2^31 and 1 - g = H / 2^31, with G + H = 2^31.
    const std::uint32_t h = ramp >= 0x80000000u ? ramp - 0x80000000u : 0x80000000u - ramp;
    const std::uint32_t g = 0x80000000u - h;
    const auto weight = [](std::uint32_t v) {
        return v >= 0x80000000u ? INT32_MAX : static_cast<std::int32_t>(v);
    };
    return Core::sat32(static_cast<std::int64_t>(ops::mulS31(t1, weight(g))) +
                       ops::mulS31(t2, weight(h)));
}

} // namespace fxcore::ops
