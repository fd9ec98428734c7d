#pragma once

// A sample-by-sample, bit-exact fixed-point model of one FXCore DSP chip.
//
// Number format: every audio, register, coefficient and control value is a signed 32-bit
// fraction, value / 2^31 (Q31). ACC64 holds twice the 64-bit product of two Q31 values
// (value / 2^63). A delay cell holds the upper 16 bits of a Q31 value.
//
// Threads: everything runs on the owner's audio thread except `readUserDuty` (the editor's timer)
// and the write of `sampleRate` (activation, while no processing runs). The duty hand-over is
// lock-free; see `readUserDuty`.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fxcore {

class FXCoreCore {
public:
    // The chip's initial state for one program: a plain value record, copied whole.
    struct Presets {
        std::int32_t creg[16] = {};       // initial R0..R15
        std::int32_t mreg[128] = {};      // initial MREG0..MREG127
        std::int32_t sfr[49] = {};        // initial SFR0..SFR48
        std::int32_t userOutInit[2] = {}; // initial user outputs: non-zero means 1
        std::int32_t tapHoldSamples = 0;
        std::int32_t tapDebounceSamples = 0;
        std::int32_t switchDebounceSamples = 0;
        std::int32_t auxCount0 = 0; // carried from the program image; the core does not act on it
        std::int32_t auxCount1 = 0; // carried from the program image; the core does not act on it
    };

    static constexpr int kProgramSize = 1024;
    static constexpr int kDelaySize = 32768;
    static constexpr std::uint32_t kDelayMask = 0x7FFF;
    static constexpr int kSfrCount = 49;

    // ---- State (public: the plugin, the loader and tests read it directly) ----

    bool lfoReadUsed = false;        // set by the LFO-modulated delay read (opcode 104)
    bool rampReadUsed = false;       // set by the ramp crossfaded delay read (opcode 105)
    std::uint32_t invalidGroups = 0; // bit (w >> 28) for every invalid word met by a pass
    // Program memory. Only setProgram writes it: run executes the form decoded there.
    std::uint32_t program[kProgramSize] = {};
    std::int32_t programLength = 0; // 0..1024
    bool programLoaded = false;     // run does nothing while false
    std::int32_t creg[16] = {};     // R0..R15
    std::int32_t acc32 = 0;
    std::int32_t flags = 0; // rebuilt at the start of every sample
    std::int32_t mreg[128] = {};
    std::int32_t sfr[kSfrCount] = {};
    std::vector<std::int16_t> delay; // 32768 cells, allocated once by the constructor
    Presets presets;                 // last given to setPresets; reset restores from it
    std::int64_t acc64 = 0;
    std::int32_t delayPtr = 0;              // 0..32767, decremented every sample
    std::int32_t sampleCounter = 0;         // wraps modulo 2^32
    double sampleRate = 48000.0;            // Hz; only the pot scan reads it
    std::uint32_t noiseState = 0x2545F491u; // survives reset
    std::int32_t userOut[2] = {};           // each 0 or 1
    // dutySum and dutyCount are shared with the editor thread, so they are not plain members:
    // they live in the private atomic `dutyAccum_` (with `dutyTaken_`), and the functions
    // `dutySum(i)` and `dutyCount()` read them.
    float dutyAvg[2] = {}; // last averaged duty; owned by the thread that calls readUserDuty
    std::int32_t potLatched[6] = {};  // 12-bit, as latched by the 2 kHz scan
    std::int32_t potRaw[6] = {};      // 12-bit, as last given by setPots / setPot
    std::int32_t potSmoothed[6] = {}; // Q31
    double potScanPhase = 0.0;
    double lfoPhase[4] = {}; // radians, [0, 2*pi)
    std::uint32_t ramp[2] = {};
    std::uint32_t pinWord = 0x7F;     // active low: bits 0..5 switches, bit 6 tap
    std::uint32_t switchState = 0x3F; // debounced switches, 1 = released
    std::int32_t switchDebounce[6] = {};
    std::uint32_t switchEvents = 0; // event bits of the last switch update (SFR9 bits 5..14)
    std::int32_t tapPrev = 1;       // debounced tap level, 1 = released
    std::int32_t tapDebounce = 0;
    std::int32_t tapHold = 0;
    std::int32_t tapping = 0;
    std::int32_t tapCount = 0;
    std::int32_t tapStatus = 0;
    std::uint32_t overflowFlags = 0; // bits 8..15 of the last sample
    std::int32_t inputs[4] = {};     // IN0..IN3 (Q31)
    std::int32_t outputs[4] = {};    // OUT0..OUT3 as last written by the program
    std::int32_t lastPc = 0;         // program counter at which the last pass ended

    // ---- Lifecycle ----

    FXCoreCore(); // allocates the delay memory (may throw std::bad_alloc)
    FXCoreCore(const FXCoreCore&) = delete;
    FXCoreCore& operator=(const FXCoreCore&) = delete;

    void reset(); // restores registers and running state from `presets`; keeps program and noise
    void setPresets(const Presets& p); // copies p, then reset()
    // Loads up to 1024 words (the rest of program memory is zeroed) and resets; false, and the
    // core idle, for a null pointer or a count of 0. Decodes the program once, here: no allocation.
    bool setProgram(const std::uint32_t words[], std::size_t count);

    // ---- Control inputs (audio thread) ----

    void setPots(const float pots[6]); // positions 0..1 -> 12-bit potRaw
    void setPot(int index, float value);
    void setPin(int pin, bool pressed); // pins 0..6; active-low bit in pinWord

    // ---- Execution ----

    void run(const float in[4]); // one chip sample; null means four zeros
    [[nodiscard]] float getOutput(int index) const;
    void getOutputs(float out[4]) const;
    // The reference interpreter: executes program[pc] (decoded from the word itself) as one step
    // of the pass and returns the next pc. No per-sample work; pc must lie in 0..1023.
    [[nodiscard]] int step(int pc);

    // Editor thread: per user output, the fraction of samples since the previous call in which it
    // was 1; restarts the averaging. Wait-free against run and reset on the audio thread.
    void readUserDuty(float out[2]);

    // ---- Register-file and memory rules ----

    [[nodiscard]] std::int32_t readSFR(int index) const;
    void writeSFR(int index, std::int32_t value);
    [[nodiscard]] std::int32_t readDelay(int offset) const;
    void writeDelay(int offset, std::int32_t value);
    [[nodiscard]] std::int32_t readDelayDirect(int address) const;
    void writeDelayDirect(int address, std::int32_t value);
    [[nodiscard]] std::int32_t interpRead(int offset, double frac) const;
    void addToAcc64(std::int64_t v);

    // ---- Fixed-point functions ----

    [[nodiscard]] static constexpr std::int32_t sat32(std::int64_t v) {
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v);
    }
    // NaN -> 0; clamps to the int32 range; otherwise truncates toward zero.
    [[nodiscard]] static std::int32_t sat32d(double x) {
        if (std::isnan(x)) return 0;
        if (x > 2147483647.0) return INT32_MAX;
        if (x < -2147483648.0) return INT32_MIN;
        return static_cast<std::int32_t>(x);
    }
    // Halves go toward +infinity: 2.5 -> 3, -2.5 -> -2.
    [[nodiscard]] static double jsRound(double x) { return std::floor(x + 0.5); }
    [[nodiscard]] static constexpr std::int32_t sext(std::int32_t v, int bits) {
        const int s = (32 - bits) & 31;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << s) >> s;
    }
    [[nodiscard]] static constexpr std::int32_t shl(std::int32_t v, int n) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << (n & 31));
    }
    [[nodiscard]] static constexpr std::int32_t shrLogical(std::int32_t v, int n) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) >> (n & 31));
    }
    [[nodiscard]] static constexpr std::int32_t satShiftLeft(std::int32_t v, int n) {
        const int s = n & 31;
        if (s == 0) return v;
        // The top s + 1 bits are all equal exactly when shifting back restores v.
        const std::int32_t shifted = shl(v, s);
        if ((shifted >> s) == v) return shifted;
        return v >= 0 ? INT32_MAX : INT32_MIN;
    }
    [[nodiscard]] static constexpr std::int32_t negSat(std::int32_t v) {
        return v == INT32_MIN ? INT32_MAX : -v;
    }
    // Unipolar fraction: x <= 0 or NaN -> 0, x >= 1 -> 2147483647, else floor(x * 2^31 + 0.5).
    [[nodiscard]] static std::int32_t toS31(double x) {
        if (!(x > 0.0)) return 0;
        if (x >= 1.0) return INT32_MAX;
        const double q = std::floor(x * 2147483648.0 + 0.5);
        return q >= 2147483647.0 ? INT32_MAX : static_cast<std::int32_t>(q);
    }
    [[nodiscard]] static constexpr std::int64_t mulFrac64(std::int32_t a, std::int32_t b) {
        const std::int64_t p = static_cast<std::int64_t>(a) * b;
        // Only (-2^31)^2 = 2^62 doubles past the int64 range.
        return p == (std::int64_t{1} << 62) ? INT64_MAX : p * 2;
    }
    [[nodiscard]] static constexpr std::int32_t mulS31(std::int32_t a, std::int32_t b) {
        const std::int64_t p = (static_cast<std::int64_t>(a) * b) >> 31; // floor
        return p > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(p);
    }

    // ---- Per-sample generator steps (run calls them; public for tests) ----

    void updatePots();
    void updateLFOs();
    void updateSwitches();
    void updateTapTempo();
    void updateOverflow();
    std::uint32_t nextNoise(); // advances noiseState, mirrors it into SFR47, returns it

    // ---- Duty hand-over, read-only views ----

    // Samples since the last take in which user output `output` (0 or 1) was 1, and samples since
    // the last take. Read on the thread that calls readUserDuty.
    [[nodiscard]] float dutySum(int output) const;
    [[nodiscard]] std::int32_t dutyCount() const;

private:
    // One pre-decoded instruction: a compact handler code plus operands extracted once.
    struct DecodedOp {
        // The handler: its code (fxcore_decoder.h) while decoding, then, once setProgram has
        // bound the program, the address the pass jumps to.
        std::uintptr_t handler;
        std::uint8_t a;   // register-window index of X or of the destination
        std::uint8_t t;   // fused copy of ACC32: window index it goes to
        std::uint16_t x;  // register-window index of Y, a delay offset or a selector
        std::int32_t imm; // sign-extended / shifted constant, coefficient or skip distance
    };
    friend struct Decoder;

    // User-output duty hand-over. The audio thread is the only writer of `dutyAccum_`: running
    // totals packed in one word (bits 0..18 samples, 19..37 samples with output 0 at 1, 38..56
    // with output 1 at 1, each counting modulo 2^19, and 57..63 an epoch), published with a plain
    // atomic store every sample, so run never waits and never performs a locked read-modify-write.
    // The editor is the only writer of `dutyTaken_`, the word it took last, and averages the
    // difference (modulo 2^19) to the word it takes now. reset starts a new epoch with zero
    // totals. The audio thread also starts a new epoch when 2^18 samples have gone by since the
    // last take (and, once the editor is behind by an epoch, zeroes the totals every 2^18
    // samples), so a difference within one epoch never wraps and a take never loses samples.
    std::atomic<std::uint64_t> dutyAccum_{0};
    std::atomic<std::uint64_t> dutyTaken_{0};

    // LFO increment per sample, rate / 2147483647.0, cached for the rate it was computed from
    // (a division per LFO and sample is a noticeable part of a sample).
    std::int32_t lfoIncRate_[4] = {};
    double lfoInc_[4] = {};

    // Sine and cosine of each LFO at the phase they were computed for: an LFO whose phase did
    // not move reuses them (bit-exact, and sin/cos are the dearest part of a sample).
    double lfoOutPhase_[4];
    std::int32_t lfoOut_[8];

    // The program decoded by setProgram; entry programLength is the end-of-pass sentinel.
    DecodedOp decoded_[kProgramSize + 1];

    // The decoded pass over the program, and lastPc. With bindOnly it only turns the handler
    // codes of decoded_ into the addresses of its handlers (setProgram, once per program).
    void runPass(bool bindOnly = false);
    void accumulateDuty();
    // Samples and per-output ones since the editor's last take; `restarted` when the totals
    // restarted (reset, or the periodic restart) since then.
    struct DutyDelta {
        std::uint32_t count;
        std::uint32_t ones[2];
        bool restarted;
    };
    [[nodiscard]] DutyDelta dutySinceTake(std::uint64_t now) const;
};

} // namespace fxcore
