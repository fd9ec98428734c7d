// Activation and reset: the little lifecycle state the plugin keeps.

#include "fxcore_plugin.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace fxcoreplug {

bool FXCorePlugin::activate(double rate, std::uint32_t, std::uint32_t) {
    // The rate paces only the pot scan and the switch pulses. A rate that is not a positive
    // finite number, or so large that the 120 ms pulse length would not fit its counter, is no
    // usable rate: run as at 48 kHz.
    const bool usable = rate > 0.0 && std::isfinite(rate) &&
                        rate * 0.12 < static_cast<double>(std::numeric_limits<std::int32_t>::max());
    sampleRate = usable ? rate : 48000.0;
    core.sampleRate = sampleRate;
    activated = true;
    appliedProgram.store(-1, std::memory_order_release); // the first block re-applies
    guiPulse.fill(0);
    return true;
}

std::uint32_t FXCorePlugin::tailGet() const {
    // The built-in reverb at TIME max falls 60 dB in about 7 s and reaches digital silence a few
    // seconds later; 10 s covers what a listener hears of it, so hosts that end renders or put
    // plugins to sleep by the tail do not cut it.
    constexpr double kLongestTailSeconds = 10.0;
    if (!activated) return 32768;
    // activate keeps sampleRate below 2^31 / 0.12, so ten seconds of it fit 32 bits.
    return static_cast<std::uint32_t>(std::ceil(kLongestTailSeconds * sampleRate));
}

void FXCorePlugin::reset() {
    core.reset();
    guiPulse.fill(0);
}

} // namespace fxcoreplug
