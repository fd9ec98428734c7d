/*
 * Implements the core's lifecycle, output scaling, SFR and delay-memory rules, the two modulated
 * delay reads, and the lock-free duty hand-over. setProgram copies and decodes the words and then
 * resets. reset restores registers and running state from presets and starts a new duty epoch.
 * accumulateDuty packs running totals into one atomic word. readUserDuty, on the editor thread,
 * averages the difference between that word and the one it took last.
 */
#include "fxcore_core.h"

#include "fxcore_core_ops.h"
#include "fxcore_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace fxcore {

namespace {

// Duty accumulator layout (see dutyAccum_).
constexpr unsigned kDutyFieldBits = 19;
constexpr std::uint64_t kDutyFieldMask = (std::uint64_t{1} << kDutyFieldBits) - 1;
// Three 19-bit fields fill bits 0..56, which leaves 7 bits, 57..63, for the epoch.
constexpr unsigned kDutyEpochShift = 3 * kDutyFieldBits; // 57
constexpr std::uint64_t kDutyTotalsMask = (std::uint64_t{1} << kDutyEpochShift) - 1;
// Half the field range, so a difference of up to 2^18 plus one more sample never reaches 2^19 and
// wraps.
constexpr std::uint32_t kDutyRestartAt = std::uint32_t{1} << 18;

[[nodiscard]] std::uint32_t dutyField(std::uint64_t w, unsigned index) {
    return static_cast<std::uint32_t>((w >> (kDutyFieldBits * index)) & kDutyFieldMask);
}

[[nodiscard]] std::uint64_t dutyEpoch(std::uint64_t w) {
    return w >> kDutyEpochShift;
}

// Field `index` of `now` minus the same field of `before`, modulo 2^19.
[[nodiscard]] std::uint32_t dutyFieldSince(std::uint64_t now, std::uint64_t before,
                                           unsigned index) {
    // The unsigned subtraction masked to 19 bits gives the modulo difference: before 524286, now 3
    // gives (3 - 524286) & mask = 5.
    return (dutyField(now, index) - dutyField(before, index)) &
           static_cast<std::uint32_t>(kDutyFieldMask);
}

// The first word of the epoch after the one of w, with zero totals.
[[nodiscard]] std::uint64_t nextDutyEpoch(std::uint64_t w) {
    // Only epoch bits are set, so every total is 0. Epoch 127 plus 1 shifts out of the word,
    // leaving epoch 0.
    return (dutyEpoch(w) + 1) << kDutyEpochShift; // the epoch wraps modulo 128
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// The presets are set before reset, which copies from them; the delay vector is already filled
// with zeros.
FXCoreCore::FXCoreCore() : delay(kDelaySize, 0) {
    presets.tapHoldSamples = 36000;
    presets.tapDebounceSamples = 480;
    presets.switchDebounceSamples = 480;
    presets.auxCount0 = 2400;
    presets.auxCount1 = 960;
    Decoder::decodeProgram(*this); // an empty program: every entry is the sentinel
    reset();
}

void FXCoreCore::reset() {
    std::copy(std::begin(presets.creg), std::end(presets.creg), creg);
    acc32 = 0;
    flags = 0;
    std::copy(std::begin(presets.mreg), std::end(presets.mreg), mreg);
    std::copy(std::begin(presets.sfr), std::end(presets.sfr), sfr);
    std::fill(delay.begin(), delay.end(), std::int16_t{0});
    acc64 = 0;
    delayPtr = 0;
    sampleCounter = 0;
    for (int i = 0; i < 2; ++i) userOut[i] = presets.userOutInit[i] != 0 ? 1 : 0;

    std::fill(std::begin(switchDebounce), std::end(switchDebounce), 0);
    // The editor owns dutyAvg; a new epoch makes its next take report 0 unless samples ran since.
    dutyAccum_.store(nextDutyEpoch(dutyAccum_.load(std::memory_order_relaxed)),
                     std::memory_order_release);
    std::fill(std::begin(potLatched), std::end(potLatched), 0);
    std::fill(std::begin(potRaw), std::end(potRaw), 0);
    std::fill(std::begin(potSmoothed), std::end(potSmoothed), 0);
    potScanPhase = 0.0;
    std::fill(std::begin(lfoPhase), std::end(lfoPhase), 0.0);
    // NaN compares unequal to every phase, so the first LFO update cannot reuse a stale sine and
    // cosine.
    std::fill(std::begin(lfoOutPhase_), std::end(lfoOutPhase_), kNaN);
    // Rate 0 with increment 0.0 is a consistent cache entry, since 0 / 2147483647 is 0.
    std::fill(std::begin(lfoIncRate_), std::end(lfoIncRate_), 0);
    std::fill(std::begin(lfoInc_), std::end(lfoInc_), 0.0);
    std::fill(std::begin(ramp), std::end(ramp), 0u);

    // Active low: every switch and the tap pin read as released.
    pinWord = 0x7F;
    switchState = 0x3F;
    switchEvents = 0;
    tapPrev = 1;
    lfoReadUsed = false;
    rampReadUsed = false;
    invalidGroups = 0;
    tapDebounce = 0;
    tapHold = 0;
    tapping = 0;
    tapCount = 0;
    tapStatus = 0;
    overflowFlags = 0;
    std::fill(std::begin(inputs), std::end(inputs), 0);
    std::fill(std::begin(outputs), std::end(outputs), 0);
    lastPc = 0;
}

void FXCoreCore::setPresets(const Presets& p) {
    presets = p;
    reset();
}

bool FXCoreCore::setProgram(const std::uint32_t words[], std::size_t count) {
    // An empty load marks the core idle and decodes the empty program, but it leaves program
    // memory and registers as they were and does not reset.
    if (words == nullptr || count == 0) {
        programLoaded = false;
        programLength = 0;
        Decoder::decodeProgram(*this);
        return false;
    }
    const std::size_t n = std::min<std::size_t>(count, kProgramSize);
    std::copy(words, words + n, program);
    // Zeroing the tail means words from a longer earlier program cannot stay behind the new one.
    std::fill(program + n, program + kProgramSize, 0u);
    programLength = static_cast<std::int32_t>(n);
    programLoaded = true;
    Decoder::decodeProgram(*this);
    reset();
    return true;
}

// ---- Outputs and duty ----

float FXCoreCore::getOutput(int index) const {
    if (index < 0 || index > 3) return 0.0f;
    // Q31 to float: INT32_MIN gives -1.0 and INT32_MAX gives just under 1.0.
    return static_cast<float>(static_cast<double>(outputs[index]) / 2147483648.0);
}

void FXCoreCore::getOutputs(float out[4]) const {
    for (int i = 0; i < 4; ++i) out[i] = getOutput(i);
}

void FXCoreCore::accumulateDuty() {
    // Only this thread writes the word, so load + store loses nothing.
    std::uint64_t w = dutyAccum_.load(std::memory_order_relaxed);
    const std::uint64_t taken = dutyTaken_.load(std::memory_order_relaxed);
    // Same epoch means the editor has taken within it: after 2^18 samples since that take, a new
    // epoch begins. Otherwise the editor has not taken since the epoch began, and the totals are
    // cleared each time the count reaches 2^18.
    if (dutyEpoch(w) == dutyEpoch(taken)) {
        // Nobody has taken the duty for 2^18 samples: a new epoch, before the difference to
        // the taken word could wrap. The next take then averages the samples since.
        if (dutyFieldSince(w, taken, 0) >= kDutyRestartAt) w = nextDutyEpoch(w);
    } else if (dutyField(w, 0) >= kDutyRestartAt) {
        w &= ~kDutyTotalsMask; // still untaken: keep the totals since the epoch began small
    }
    // Each field is incremented modulo 2^19. The ones fields add 1 only when the user output is 1.
    const std::uint64_t count = (dutyField(w, 0) + 1u) & kDutyFieldMask;
    const std::uint64_t ones0 = (dutyField(w, 1) + (userOut[0] & 1u)) & kDutyFieldMask;
    const std::uint64_t ones1 = (dutyField(w, 2) + (userOut[1] & 1u)) & kDutyFieldMask;
    // The epoch bits in w are kept; only the three totals are replaced.
    w = (w & ~kDutyTotalsMask) | count | (ones0 << kDutyFieldBits) |
        (ones1 << (2 * kDutyFieldBits));
    dutyAccum_.store(w, std::memory_order_release);
}

FXCoreCore::DutyDelta FXCoreCore::dutySinceTake(std::uint64_t now) const {
    DutyDelta d{};
    const std::uint64_t taken = dutyTaken_.load(std::memory_order_relaxed);
    // Within one epoch fewer than 2^19 samples separate the two words (the audio thread starts
    // a new epoch first), so the differences modulo 2^19 are exact. In a new epoch the totals
    // count from its start.
    d.restarted = dutyEpoch(now) != dutyEpoch(taken);
    // Base 0 makes the difference the whole total since the epoch began.
    const std::uint64_t base = d.restarted ? 0 : taken;
    d.count = dutyFieldSince(now, base, 0);
    d.ones[0] = dutyFieldSince(now, base, 1);
    d.ones[1] = dutyFieldSince(now, base, 2);
    return d;
}

void FXCoreCore::readUserDuty(float out[2]) {
    const std::uint64_t now = dutyAccum_.load(std::memory_order_acquire);
    const DutyDelta d = dutySinceTake(now);
    // The next take measures from this word.
    dutyTaken_.store(now, std::memory_order_relaxed);
    if (d.count > 0) {
        // Single precision, as the sums and the count were kept.
        dutyAvg[0] = static_cast<float>(d.ones[0]) / static_cast<float>(d.count);
        dutyAvg[1] = static_cast<float>(d.ones[1]) / static_cast<float>(d.count);
    } else if (d.restarted) {
        dutyAvg[0] = dutyAvg[1] = 0.0f;
    }
    out[0] = dutyAvg[0];
    out[1] = dutyAvg[1];
}

float FXCoreCore::dutySum(int output) const {
    if (output < 0 || output > 1) return 0.0f;
    return static_cast<float>(
        dutySinceTake(dutyAccum_.load(std::memory_order_acquire)).ones[output]);
}

std::int32_t FXCoreCore::dutyCount() const {
    return static_cast<std::int32_t>(
        dutySinceTake(dutyAccum_.load(std::memory_order_acquire)).count);
}

// ---- Fixed point ----

void FXCoreCore::addToAcc64(std::int64_t v) {
    acc64 = ops::satAdd64(acc64, v);
}

// ---- SFRs ----

std::int32_t FXCoreCore::readSFR(int index) const {
    if (index < 0 || index >= kSfrCount) return 0;
    // Writes to SFR4..7 are stored, but a program always reads them as 0.
    if (index >= 4 && index <= 7) return 0;
    // The counter is read live rather than from sfr.
    if (index == 46) return sampleCounter;
    return sfr[index];
}

void FXCoreCore::writeSFR(int index, std::int32_t value) {
    if (index >= 4 && index <= 7) {
        sfr[index] = value;
        // getOutput reads this copy, so only these writes reach the outputs.
        outputs[index - 4] = value;
    } else if (index >= 10 && index <= 15) {
        // Only the low 5 bits are kept, a value in 0..31.
        sfr[index] = value & 31;
    } else if ((index >= 28 && index <= 33) || index == 44) {
        sfr[index] = value;
    }
    // Everything else is read-only to a program, or does not exist.
}

// ---- Delay memory ----

std::int32_t FXCoreCore::readDelay(int offset) const {
    return ops::cellToQ31(delay[ops::relAddr(delayPtr, offset)]);
}

void FXCoreCore::writeDelay(int offset, std::int32_t value) {
    delay[ops::relAddr(delayPtr, offset)] = ops::q31ToCell(value);
}

std::int32_t FXCoreCore::readDelayDirect(int address) const {
    // Casting to unsigned and masking wraps any address into 0..32767: -1 gives 32767.
    return ops::cellToQ31(delay[static_cast<std::uint32_t>(address) & kDelayMask]);
}

void FXCoreCore::writeDelayDirect(int address, std::int32_t value) {
    delay[static_cast<std::uint32_t>(address) & kDelayMask] = ops::q31ToCell(value);
}

std::int32_t FXCoreCore::interpRead(int offset, double frac) const {
    const std::int32_t a = readDelay(offset);
    // The addition is done in unsigned so that an offset of INT_MAX does not overflow a signed
    // int.
    const std::int32_t b = readDelay(static_cast<int>(static_cast<unsigned>(offset) + 1u));
    const std::int32_t d = ops::satSub(b, a);
    const std::int32_t k = toS31(frac);
    // Linear interpolation a + (b - a) * frac, saturated. toS31 turns frac <= 0 into 0 and frac >=
    // 1 into INT32_MAX.
    return ops::satAdd(a, mulS31(d, k));
}

// ---- Modulated delay reads (opcodes 104 and 105) ----

namespace ops {

std::int32_t lfoDelayRead(Core& core, std::int32_t off, unsigned select, bool negate,
                          std::int32_t r15) {
    // The low 3 bits of select pick SFR34..41.
    std::int32_t v = core.sfr[34 + (select & 7)];
    if (negate) v = Core::negSat(v);
    // Depth is bits 16..30 of r15, 0..32767 cells.
    const std::int32_t depth = (r15 >> 16) & 0x7FFF;
    // Maps v from [-2^31, 2^31) to u in [0, 1): v 0 gives 0.5, so depth 1000 reads 500 cells past
    // off with frac 0.
    const double u = (static_cast<double>(v) + 2147483648.0) / 4294967296.0;
    const double pos = depth * u;
    const double i = std::floor(pos);
    const double f = pos - i;
    core.lfoReadUsed = true;
    return core.interpRead(off + static_cast<std::int32_t>(i), f);
}

std::int32_t rampDelayRead(Core& core, std::int32_t off, unsigned rampIndex,
                           unsigned lengthSelect) {
    const double q = static_cast<double>(core.ramp[rampIndex & 1]) / 4294967296.0;
    // lengthSelect picks 512, 1024, 2048 or 4096 cells.
    const double length = static_cast<double>(512u << (lengthSelect & 3));
    const double p1 = q * length;
    const double i1 = std::floor(p1);
    const std::int32_t t1 = core.interpRead(off + static_cast<std::int32_t>(i1), p1 - i1);
    // The second tap runs half a length ahead of the first and wraps within the length.
    const double p2 = std::fmod(p1 + length / 2, length);
    const double i2 = std::floor(p2);
    const std::int32_t t2 = core.interpRead(off + static_cast<std::int32_t>(i2), p2 - i2);
    // A triangle gain, 0 at q 0 and 1 at q 0.5. With q 0.25 and length 512, the taps sit at 128
    // and 384 and each gets gain 0.5.
    const double g = 1.0 - std::fabs(2.0 * q - 1.0);
    core.rampReadUsed = true;
    // The two products are summed in 64 bits and then saturated, so the crossfade cannot wrap.
    return Core::sat32(static_cast<std::int64_t>(Core::mulS31(t1, Core::toS31(g))) +
                       Core::mulS31(t2, Core::toS31(1.0 - g)));
}

} // namespace ops

} // namespace fxcore
