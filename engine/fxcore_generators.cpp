// The chip's control inputs and generators: pots, switch pins, tap tempo, LFOs, ramps, noise and
// overflow indication. All of it runs on the audio thread, once per sample, from run.

#include "fxcore_core.h"

#include "fxcore_core_ops.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace fxcore {

namespace {

// The LFO phase is kept in radians and wrapped into [0, 2π) each sample.
constexpr double kTwoPi = 6.283185307179586;
// Pot readings are latched at this rate. updatePots adds it to potScanPhase once per sample and
// latches when the phase reaches sampleRate, so at 48000 Hz the latch happens every 24 samples.
constexpr double kPotScanHz = 2000.0;
// |v| >= 0.94406 * 2^31 (2027353412.73088) counts as overflow; for integers that is this.
constexpr std::int64_t kOverflowThreshold = 2027353413;

// Clamps to [0, 1] and quantizes to 12 bits. For example, 0.5 gives 2048, and 1.0 gives
// floor(4096), which is held at 4095.
[[nodiscard]] std::int32_t potPosition(float value) {
    double x = value;
    if (!(x >= 0.0)) x = 0.0; // negative or NaN
    if (x > 1.0) x = 1.0;
    const double steps = std::floor(x * 4096.0);
    return steps >= 4095.0 ? 4095 : static_cast<std::int32_t>(steps);
}

// Counters that the core leaves running stop at the top instead of wrapping negative.
[[nodiscard]] std::int32_t incrementSaturating(std::int32_t v) {
    return v == INT32_MAX ? v : v + 1;
}

} // namespace

// pots must hold six values.
void FXCoreCore::setPots(const float pots[6]) {
    for (int i = 0; i < 6; ++i) potRaw[i] = potPosition(pots[i]);
}

void FXCoreCore::setPot(int index, float value) {
    if (index < 0 || index > 5) return;
    potRaw[index] = potPosition(value);
}

void FXCoreCore::setPin(int pin, bool pressed) {
    if (pin < 0 || pin > 6) return;
    const std::uint32_t bit = 1u << pin;
    // Pins are active low: pressing clears the pin's bit. Bits 0-5 feed updateSwitches and bit 6
    // feeds updateTapTempo.
    pinWord = pressed ? (pinWord & ~bit) : (pinWord | bit);
}

void FXCoreCore::updatePots() {
    potScanPhase += kPotScanHz;
    if (potScanPhase >= sampleRate) {
        potScanPhase -= sampleRate;
        for (int i = 0; i < 6; ++i) potLatched[i] = potRaw[i];
    }
    for (int i = 0; i < 6; ++i) {
        const std::int32_t target =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(potLatched[i]) << 19);
        sfr[16 + i] = target;
        const std::int32_t diff = ops::wrapSub(target, potSmoothed[i]);
        // One-pole smoothing moves the value by the remaining distance shifted right by the low
        // five bits of sfr[10 + i]. A shift of 0 jumps straight to the target, and a shift of 4
        // covers 1/16 of the gap per sample.
        potSmoothed[i] = ops::wrapAdd(potSmoothed[i], diff >> (sfr[10 + i] & 31));
        sfr[22 + i] = potSmoothed[i];
    }
}

void FXCoreCore::updateLFOs() {
    for (int k = 0; k < 4; ++k) {
        // The increment is recomputed only when the rate SFR changes, which saves a division per
        // sample. A rate of 2147483647 advances the phase by about one radian per sample.
        if (sfr[28 + k] != lfoIncRate_[k]) {
            lfoIncRate_[k] = sfr[28 + k];
            lfoInc_[k] = lfoIncRate_[k] / 2147483647.0;
        }
        double phase = lfoPhase[k] + lfoInc_[k];
        // A single correction is enough because the increment's magnitude never exceeds about one
        // radian.
        if (phase >= kTwoPi)
            phase -= kTwoPi;
        else if (phase < 0.0)
            phase += kTwoPi;
        lfoPhase[k] = phase;
        // sin and cos are cached, so a rate of 0 costs no trigonometry after the first sample.
        if (phase != lfoOutPhase_[k]) { // NaN after reset: always recompute
            lfoOut_[2 * k] = ops::roundSat32(std::sin(phase) * 2147483647.0);
            lfoOut_[2 * k + 1] = ops::roundSat32(std::cos(phase) * 2147483647.0);
            lfoOutPhase_[k] = phase;
        }
        sfr[34 + 2 * k] = lfoOut_[2 * k];
        sfr[35 + 2 * k] = lfoOut_[2 * k + 1];
    }
    for (int r = 0; r < 2; ++r) {
        // The ramps wrap modulo 2^32.
        ramp[r] += static_cast<std::uint32_t>(sfr[32 + r]);
        sfr[42 + r] = static_cast<std::int32_t>(ramp[r]);
    }
}

void FXCoreCore::updateSwitches() {
    std::uint32_t events = 0;
    // Only the six switch pins are compared with the debounced state in switchState.
    if ((pinWord & 0x3Fu) == switchState) {
        // Every pin agrees with its state (the usual case): all counts restart, nothing flips.
        std::fill(std::begin(switchDebounce), std::end(switchDebounce), 0);
    } else {
        for (int i = 0; i < 6; ++i) {
            const std::uint32_t p = (pinWord >> i) & 1u;
            const std::uint32_t s = (switchState >> i) & 1u;
            if (p == s) {
                switchDebounce[i] = 0;
                continue;
            }
            switchDebounce[i] += 1;
            // A pin must disagree with its state for switchDebounceSamples consecutive samples
            // before the state flips.
            if (switchDebounce[i] >= presets.switchDebounceSamples) {
                switchDebounce[i] = 0;
                switchState = (switchState & ~(1u << i)) | (p << i);
                // For switches 0-4, a press (pin low) sets bit 10+i and a release sets bit 5+i.
                // Switch 5 has no event bits.
                if (i < 5) events |= p == 0 ? (1u << (10 + i)) : (1u << (5 + i));
            }
        }
    }
    // Bits 0-4 hold the state of switches 0-4 and bit 15 holds switch 5. The event bits in 5-14
    // last for this sample only.
    sfr[9] =
        static_cast<std::int32_t>((switchState & 0x1F) | ((switchState & 0x20) << 10) | events);
    sfr[8] = static_cast<std::int32_t>(pinWord & 0xFFFF);
    switchEvents = events;
}

void FXCoreCore::updateTapTempo() {
    const std::int32_t raw = static_cast<std::int32_t>((pinWord >> 6) & 1u);
    enum class Edge { None, Press, Release } edge = Edge::None;
    if (raw == tapPrev) {
        tapDebounce = 0;
    } else {
        tapDebounce += 1;
        if (tapDebounce >= presets.tapDebounceSamples) {
            tapDebounce = 0;
            tapPrev = raw;
            edge = raw == 0 ? Edge::Press : Edge::Release;
        }
    }

    std::int32_t status = 0;
    bool held = false;
    if (edge == Edge::Press) {
        tapHold = 0;
        // The first press starts counting samples. The next press stores the count in sfr[45] and
        // stops counting.
        if (tapping) {
            sfr[45] = tapCount;
            tapping = 0;
            tapCount = 0;
            status = 0x2A;
        } else {
            tapping = 1;
            tapCount = 0;
            status = 0x02;
        }
        held = true;
    } else if (edge == Edge::Release) {
        // A release after a hold of tapHoldSamples or more cancels a running count.
        if (tapHold >= presets.tapHoldSamples && tapping == 1) {
            tapping = 0;
            tapCount = 0;
        }
        tapHold = 0;
        status = 0x05;
    } else if (tapPrev == 1) {
        status = 0x01;
    } else {
        held = true;
    }

    // held is set on the press edge and while the pin stays low.
    if (held) {
        tapHold = incrementSaturating(tapHold);
        if (tapHold >= presets.tapHoldSamples) status |= 0x10;
    }
    if (tapping == 1) {
        tapCount = incrementSaturating(tapCount);
        const std::uint32_t limit = static_cast<std::uint32_t>(sfr[44]);
        // A nonzero sfr[44] bounds the count: going past it abandons the measurement.
        if (limit != 0 && static_cast<std::uint32_t>(tapCount) > limit) {
            tapping = 0;
            tapCount = 0;
        }
    }
    tapStatus = status;
}

std::uint32_t FXCoreCore::nextNoise() {
    // xorshift32 maps zero to zero, so noiseState must start nonzero to produce noise.
    std::uint32_t x = noiseState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noiseState = x;
    sfr[47] = static_cast<std::int32_t>(x);
    return x;
}

void FXCoreCore::updateOverflow() {
    // |v| >= T exactly when v lies outside (-T, T), that is when v + T - 1, taken as unsigned,
    // is above 2T - 2: one add and one compare per value, no branch.
    constexpr std::uint32_t kBias = static_cast<std::uint32_t>(kOverflowThreshold) - 1u;
    const auto over = [](std::int32_t v) -> std::uint32_t {
        // With T = 2027353413: v = T-1 gives exactly 2T-2, so 0; v = T gives 2T-1, so 1; v = -T
        // wraps to 0xFFFFFFFF, so 1.
        return static_cast<std::uint32_t>(v) + kBias > 2u * kBias ? 1u : 0u;
    };
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= (over(inputs[i]) << (8 + i)) | (over(outputs[i]) << (12 + i));
    overflowFlags = bits;
}

} // namespace fxcore
