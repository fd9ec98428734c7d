#pragma once

// A test bench for the Vellomire firmware: loads one of the committed program images from the
// source tree into the emulator and plays it like the plugin does (48 kHz, one chip sample per
// host sample, pots as 0..1 positions, footswitches as active-low pin pulses), recording the
// input and all four outputs so a test can measure what a player would hear.

#include "fxcore_core.h"
#include "fxcore_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef VELLOMIRE_FIRMWARE_DIR
#error "VELLOMIRE_FIRMWARE_DIR must name resources/firmware of the source tree"
#endif

namespace fwtest {

inline constexpr double kRate = 48000.0;

[[nodiscard]] constexpr long ms(double milliseconds) {
    return static_cast<long>(milliseconds * kRate / 1000.0 + 0.5);
}
[[nodiscard]] constexpr double toMs(long samples) {
    return static_cast<double>(samples) * 1000.0 / kRate;
}

// One row per toggle position: program name, padded word count, exact HEX text size.
struct Program {
    const char* name;
    const char* mode;
    int words;
    std::size_t hexBytes;
};
inline constexpr Program kTogg{"qv-vellomire_0", "TOGG", 346, 4452};
inline constexpr Program kMom{"qv-vellomire_1", "MOM", 343, 4428};
inline constexpr Program kWave{"qv-vellomire_2", "WAVE", 336, 4372};
inline constexpr std::array<Program, 3> kPrograms{kTogg, kMom, kWave};

inline void PrintTo(const Program& p, std::ostream* os) {
    *os << p.mode;
}

[[nodiscard]] inline std::string firmwarePath(std::string_view name, std::string_view extension) {
    return std::string(VELLOMIRE_FIRMWARE_DIR) + "/" + std::string(name) + std::string(extension);
}

[[nodiscard]] inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Pots by their place on the panel; POT0 and POT2 change role in WAVE.
enum Pot : int {
    kFall = 0,
    kRateKnob = 0,
    kTone = 1,
    kRise = 2,
    kDepth = 2,
    kModeToggle = 3,
    kTime = 4,
    kSpace = 5,
};

// Pins of the chip's active-low pin word.
inline constexpr std::uint32_t kTapPin = 0x40;
inline constexpr std::uint32_t kReverbPin = 0x10; // SW4
inline constexpr int kDebounce = 480;             // samples the loader's default debounce takes
inline constexpr long kPulse = 1200;              // the plugin's 25 ms footswitch pulse

// Recorded channels.
enum Channel : int { kOutL = 0, kOutR, kWetL, kWetR, kInL, kInR, kChannels };

// Stereo input as a function of the absolute sample index, so phase runs on across calls.
using Signal = std::function<std::array<float, 2>(long n)>;

[[nodiscard]] inline Signal silence() {
    return [](long) { return std::array<float, 2>{0.0f, 0.0f}; };
}

[[nodiscard]] inline Signal sine(double hz, float amplitude) {
    return [hz, amplitude](long n) {
        const auto v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * n / kRate));
        return std::array<float, 2>{v, v};
    };
}

// Uniform white noise, different on the two sides, reproducible for any sample index.
[[nodiscard]] inline float hashNoise(std::uint64_t n) {
    n += 0x9E3779B97F4A7C15ull;
    n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ull;
    n = (n ^ (n >> 27)) * 0x94D049BB133111EBull;
    n ^= n >> 31;
    return static_cast<float>(static_cast<double>(n >> 11) / 4503599627370496.0 - 1.0);
}
[[nodiscard]] inline Signal noise(float amplitude) {
    return [amplitude](long n) {
        const auto k = static_cast<std::uint64_t>(n) * 2;
        return std::array<float, 2>{amplitude * hashNoise(k), amplitude * hashNoise(k + 1)};
    };
}

// A line of notes from sample `start` on: each `noteLen` samples long with `gap` samples of
// silence after it, `count` notes in all. A note starts with a 1 ms pick, its harmonics die away
// faster the higher they are, and it is damped over its last 5 ms, so the silences are exact.
// The notes walk through a few open-position pitches; `amplitude` is the pick's peak, about.
[[nodiscard]] inline Signal pluckedLine(long start, long noteLen, long gap, int count,
                                        float amplitude) {
    return [=](long n) {
        static constexpr double kPitches[] = {110.0, 146.83, 196.0, 164.81, 220.0, 130.81};
        const long rel = n - start;
        const long period = noteLen + gap;
        if (rel < 0 || rel / period >= count || rel % period >= noteLen)
            return std::array<float, 2>{0.0f, 0.0f};
        const long t = rel % period;
        const double f0 = kPitches[static_cast<std::size_t>(rel / period) % std::size(kPitches)];
        const double s = static_cast<double>(t) / kRate;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin(2.0 * M_PI * f0 * h * s) * std::exp(-s * (2.0 + 1.5 * h)) / h;
        const double env = std::min(1.0, s / 0.001) *
                           std::min(1.0, static_cast<double>(noteLen - t) / (0.005 * kRate));
        const auto x = static_cast<float>(0.6 * amplitude * v * env);
        return std::array<float, 2>{x, x};
    };
}

// One picked string from sample `start` on that rings on: a 1 ms pick, then harmonics dying
// away, the higher ones faster, the fundamental some 14 dB down a second later. `amplitude` is the
// pick's peak, about.
[[nodiscard]] inline Signal pluck(double hz, float amplitude, long start) {
    return [=](long n) {
        const long t = n - start;
        if (t < 0) return std::array<float, 2>{0.0f, 0.0f};
        const double s = static_cast<double>(t) / kRate;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin(2.0 * M_PI * hz * h * s) * std::exp(-s * (1.0 + 0.6 * h)) / h;
        const auto x = static_cast<float>(0.6 * amplitude * v * std::min(1.0, s / 0.001));
        return std::array<float, 2>{x, x};
    };
}

// Two signals played together.
[[nodiscard]] inline Signal mix(Signal a, Signal b) {
    return [a = std::move(a), b = std::move(b)](long n) {
        const std::array<float, 2> x = a(n), y = b(n);
        return std::array<float, 2>{x[0] + y[0], x[1] + y[1]};
    };
}

// A sine that sounds for `noteLen` samples from `start` on, with a 1 ms fade at each end.
[[nodiscard]] inline Signal sineNote(double hz, float amplitude, long start, long noteLen) {
    return [=](long n) {
        const long t = n - start;
        if (t < 0 || t >= noteLen) return std::array<float, 2>{0.0f, 0.0f};
        const double edge =
            std::min(1.0, std::min(static_cast<double>(t), static_cast<double>(noteLen - t)) /
                              (0.001 * kRate));
        const auto v = static_cast<float>(amplitude * edge * std::sin(2.0 * M_PI * hz * t / kRate));
        return std::array<float, 2>{v, v};
    };
}

[[nodiscard]] inline double dB(double ratio) {
    return 20.0 * std::log10(std::max(ratio, 1e-15));
}

class Pedal {
public:
    explicit Pedal(const Program& p) : core_(std::make_unique<fxcore::FXCoreCore>()) {
        const fxcore::FXCoreProgram::Result r =
            program_.loadFromText(readText(firmwarePath(p.name, ".hex")));
        EXPECT_TRUE(r.ok) << p.name << ": " << r.error;
        reapply();
    }

    // Every word of the firmware decodes: no pass ever meets an invalid instruction.
    ~Pedal() { EXPECT_EQ(core_->invalidGroups, 0u); }
    Pedal(const Pedal&) = delete;
    Pedal& operator=(const Pedal&) = delete;

    // What the plugin does on a mode change, activation or state load: the program is applied
    // (resetting the chip) and the pots are handed over again.
    void reapply() {
        EXPECT_EQ(core_->invalidGroups, 0u);
        program_.applyTo(*core_);
        core_->setPots(pots_.data());
    }

    void setPot(int index, float position) {
        pots_[static_cast<std::size_t>(index)] = position;
        core_->setPots(pots_.data());
    }

    // A footswitch press of `samples` samples starting with the next sample run.
    void press(std::uint32_t pin, long samples = kPulse) {
        pulsePin_ = pin;
        pulseLeft_ = samples;
    }
    // Presses a footswitch and plays until the debounced press has just landed; returns that
    // sample's index. The LED duty read afterwards covers only the time after the press.
    long pressAndDebounce(std::uint32_t pin, const Signal& in) {
        press(pin);
        run(kDebounce, in);
        (void)takeDuty();
        return now() - 1;
    }

    void hold(std::uint32_t pin, bool down) {
        if (down)
            held_ |= pin;
        else
            held_ &= ~pin;
    }

    void run(long samples, const Signal& in) {
        for (long i = 0; i < samples; ++i) {
            std::uint32_t pins = held_;
            if (pulseLeft_ > 0) {
                pins |= pulsePin_;
                --pulseLeft_;
            }
            core_->pinWord = 0x7Fu & ~pins;
            const std::array<float, 2> x = in(now());
            const float frame[4] = {x[0], x[1], 0.0f, 0.0f};
            core_->run(frame);
            std::array<float, kChannels> rec{};
            for (int c = 0; c < 4; ++c) rec[static_cast<std::size_t>(c)] = core_->getOutput(c);
            rec[kInL] = x[0];
            rec[kInR] = x[1];
            frames_.push_back(rec);
            overflowSeen_ |= static_cast<std::uint32_t>(core_->flags) & 0xF000u;
        }
    }

    // Runs `samples` and returns the index of the first one.
    long play(long samples, const Signal& in) {
        const long start = now();
        run(samples, in);
        return start;
    }

    [[nodiscard]] long now() const { return static_cast<long>(frames_.size()); }
    [[nodiscard]] fxcore::FXCoreCore& core() { return *core_; }

    // The averaged LED duty since the previous call, as the editor reads it.
    [[nodiscard]] std::array<float, 2> takeDuty() {
        std::array<float, 2> d{};
        core_->readUserDuty(d.data());
        return d;
    }

    // Output overflow bits seen in FLAGS since the last call.
    [[nodiscard]] std::uint32_t takeOverflowSeen() {
        const std::uint32_t seen = overflowSeen_;
        overflowSeen_ = 0;
        return seen;
    }

    [[nodiscard]] float at(Channel c, long n) const {
        return frames_[static_cast<std::size_t>(n)][c];
    }

    [[nodiscard]] double rms(Channel c, long begin, long end) const {
        double sum = 0.0;
        for (long n = begin; n < end; ++n) sum += static_cast<double>(at(c, n)) * at(c, n);
        return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
    }

    // RMS of a channel pair (the two sides of the stereo output or of the wet pair).
    [[nodiscard]] double rms2(Channel a, Channel b, long begin, long end) const {
        const double ra = rms(a, begin, end), rb = rms(b, begin, end);
        return std::sqrt(0.5 * (ra * ra + rb * rb));
    }

    [[nodiscard]] double maxAbsDiff(Channel a, Channel b, long begin, long end) const {
        double worst = 0.0;
        for (long n = begin; n < end; ++n)
            worst = std::max(worst, std::fabs(static_cast<double>(at(a, n)) - at(b, n)));
        return worst;
    }

    [[nodiscard]] double maxAbs(Channel c, long begin, long end) const {
        double worst = 0.0;
        for (long n = begin; n < end; ++n) worst = std::max(worst, std::fabs(double{at(c, n)}));
        return worst;
    }

    // Largest jump between neighbouring samples: a click shows up here.
    [[nodiscard]] double maxStep(Channel c, long begin, long end) const {
        double worst = 0.0;
        for (long n = std::max(begin, 1L); n < end; ++n)
            worst = std::max(worst, std::fabs(static_cast<double>(at(c, n)) - at(c, n - 1)));
        return worst;
    }

    // Level of the left output against the left input in dB, over one window.
    [[nodiscard]] double gainDb(long begin, long end) const {
        return dB(rms(kOutL, begin, end) / rms(kInL, begin, end));
    }

    // gainDb in consecutive windows of `window` samples from `begin` to `end`.
    [[nodiscard]] std::vector<double> gainTrace(long begin, long end, long window) const {
        std::vector<double> trace;
        for (long n = begin; n + window <= end; n += window) trace.push_back(gainDb(n, n + window));
        return trace;
    }

private:
    std::unique_ptr<fxcore::FXCoreCore> core_;
    fxcore::FXCoreProgram program_;
    std::array<float, 6> pots_{};
    std::uint32_t held_ = 0;
    std::uint32_t pulsePin_ = 0;
    long pulseLeft_ = 0;
    std::uint32_t overflowSeen_ = 0;
    std::vector<std::array<float, kChannels>> frames_;
};

// Index of the first entry of `trace` at or past `from` that satisfies `pred`, or -1.
template <typename Pred>
[[nodiscard]] long firstWhere(const std::vector<double>& trace, std::size_t from, Pred pred) {
    for (std::size_t i = from; i < trace.size(); ++i)
        if (pred(trace[i])) return static_cast<long>(i);
    return -1;
}

// The swell ramp times: a full ramp takes 240 * 1000^p samples for the pot position p as the
// chip reads it (12 bits), that is 5 ms to 5 s.
[[nodiscard]] inline double rampSeconds(float position) {
    const double p = std::min(std::floor(position * 4096.0), 4095.0) / 4096.0;
    return 240.0 * std::pow(1000.0, p) / kRate;
}

} // namespace fwtest
