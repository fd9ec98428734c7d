// Speed of the emulator's per-sample run (FXCoreCore::run), the plugin's hot path:
//   full_program       - all 1024 words of realistic DSP work (multiply-accumulates, delay reads
//                        and writes, all-pass pairs, interpolated and LFO-modulated reads, skips);
//   pedal_program      - about 350 words shaped like a reverb/delay pedal's firmware;
//   shipped_firmware/N - the pedal's own program for mode N, from resources/firmware;
//   sample_overhead    - a one-word program: the per-sample work around the pass.
// Counters: time per sample and per emulated word (the words the chip executes, counted with
// the reference interpreter), emulated words per second, and the real-time factor at 48 kHz
// (1.0 = exactly real time on one core). Build in Release or RelWithDebInfo.

#include "fxcore_core.h"
#include "fxcore_isa.h"
#include "fxcore_program.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using fxcore::FXCoreCore;
namespace isa = fxcore::isa;

// ---- A tiny assembler for the fields the engine decodes ----

constexpr unsigned kAcc = 16;

class ProgramBuilder {
public:
    std::vector<std::uint32_t> words;

    void rr(unsigned op, unsigned a, unsigned b) {
        emit(isa::opcodeField(op) | isa::aField(a) | isa::bField(b));
    }
    void ri(unsigned op, unsigned a, std::uint32_t imm) {
        emit(isa::opcodeField(op) | isa::aField(a) | isa::immField(imm));
    }
    void rd(unsigned op, unsigned a, std::uint32_t off) {
        emit(isa::opcodeField(op) | isa::aField(a) | isa::offField(off));
    }
    void kd(unsigned op, double k, std::uint32_t off) {
        const auto k8 =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(k * 128.0)));
        emit(isa::opcodeField(op) | isa::kField(k8) | isa::offField(off));
    }
    void rm(unsigned op, unsigned a, unsigned m) {
        emit(isa::opcodeField(op) | isa::aField(a) | isa::mField(m));
    }
    void rs(unsigned op, unsigned a, unsigned s) {
        emit(isa::opcodeField(op) | isa::aField(a) | isa::sField(s));
    }
    void skip(unsigned op, unsigned a, unsigned n) {
        emit(isa::opcodeField(op) | isa::aField(a) | isa::nField(n));
    }
    void chr(unsigned select, std::uint32_t off) {
        emit(isa::opcodeField(104) | (select << 16) | isa::offField(off));
    }
    void pitch(unsigned rampIndex, unsigned len, std::uint32_t off) {
        emit(isa::opcodeField(105) | (rampIndex << 16) | (len << 18) | isa::offField(off));
    }
    void setUser(unsigned a, unsigned o, unsigned sh) {
        emit(isa::opcodeField(106) | isa::aField(a) | (o << 5) | sh);
    }
    void emit(std::uint32_t w) { words.push_back(w); }
    [[nodiscard]] std::size_t size() const { return words.size(); }
};

// Opcodes by name, for readability below.
enum : unsigned {
    ADDS = 4,
    ADDSI = 5,
    SUBS = 7,
    SRA = 14,
    MACRR = 16,
    MACRI = 17,
    MACRD = 18,
    MACID = 19,
    MACHRD = 22,
    MULTRR = 24,
    MULTRI = 25,
    CPY_CC = 48,
    CPY_CM = 49,
    CPY_CS = 50,
    CPY_MC = 51,
    CPY_SC = 52,
    RDACC64U = 64,
    SAT64 = 74,
    CLRACC64 = 1,
    RDDEL = 68,
    WRDEL = 69,
    RDDELX = 70,
    WRDELX = 71,
    WRDLD = 75,
    ANDI = 84,
    JGEZ = 87,
    JNZ = 89,
    JZ = 90,
    JMP = 92,
    APA = 96,
    APB = 97,
    APRA = 98,
    APRB = 99,
    INTERP = 107,
};

// An all-pass stage on ACC32 over the delay block [start, start + length].
void allpass(ProgramBuilder& p, double k, unsigned start, unsigned length) {
    p.kd(APA, k, start + length);
    p.kd(APB, -k, start);
}

// A one-pole low-pass: R[state] += coef * (ACC32 - R[state]), left in ACC32 and R[state].
void lowpass(ProgramBuilder& p, unsigned state, unsigned coefReg, unsigned tmp) {
    p.rr(SUBS, kAcc, state);
    p.rr(CPY_CC, tmp, kAcc);
    p.rr(MULTRR, tmp, coefReg);
    p.rr(ADDS, kAcc, state);
    p.rr(CPY_CC, state, kAcc);
}

// Presets that keep two LFOs and one ramp moving, as a chorus or shimmer pedal would.
FXCoreCore::Presets movingPresets() {
    FXCoreCore::Presets p;
    for (int i = 10; i <= 15; ++i) p.sfr[i] = 10;
    p.sfr[28] = 1 << 17; // about 0.7 Hz at 48 kHz
    p.sfr[29] = 3 << 16;
    p.sfr[32] = 1 << 18; // ramp
    p.sfr[44] = 32767;
    for (int m = 0; m < 128; ++m) // coefficients
        p.mreg[m] =
            static_cast<std::int32_t>((static_cast<std::uint32_t>(m) * 0x01234567u) ^ 0x2000000u);
    p.creg[13] = 0x30000000; // depth registers
    p.tapHoldSamples = 36000;
    p.tapDebounceSamples = 480;
    p.switchDebounceSamples = 480;
    return p;
}

// ~350 words: input conditioning, pot scaling, a pre-delay, four input diffusers, a two-loop
// modulated tank, a mode switch that skips a block, a feedback echo and the outputs.
std::vector<std::uint32_t> pedalProgram() {
    ProgramBuilder p;
    // Inputs and pots.
    p.rs(CPY_CS, 0, 0);
    p.rs(CPY_CS, 1, 1);
    p.rr(ADDS, 0, 1);
    p.ri(SRA, kAcc, 1);
    p.rr(CPY_CC, 0, kAcc);
    for (unsigned pot = 0; pot < 6; ++pot) {
        p.rs(CPY_CS, 2 + pot, 22 + pot);
        p.ri(MULTRI, 2 + pot, 0x6000);
        p.ri(ADDSI, kAcc, 0x1000);
        p.rr(CPY_CC, 2 + pot, kAcc);
    }
    // Mode switch: skip the shimmer block when switch 0 is up.
    p.rs(CPY_CS, 8, 9);
    p.ri(ANDI, 8, 0x0001);
    const std::size_t shimmerSkip = p.size();
    p.skip(JNZ, kAcc, 0); // patched below
    // Tone: two one-pole filters on the input.
    p.rr(CPY_CC, kAcc, 0);
    lowpass(p, 9, 2, 10);
    lowpass(p, 11, 3, 10);
    p.rr(CPY_CC, 0, kAcc);
    // Pre-delay line with a pot-controlled tap (interpolated).
    p.rd(WRDEL, 0, 0);
    p.rr(CPY_CC, 12, 4);
    p.rd(INTERP, 12, 10);
    // Four input diffusers.
    unsigned base = 5000;
    for (unsigned i = 0; i < 4; ++i) {
        allpass(p, 0.6, base, 142 + 37 * i);
        base += 150 + 37 * i;
    }
    p.rr(CPY_CC, 14, kAcc);
    // The tank: two loops, each with a modulated read, damping, two all-passes and a delay.
    for (unsigned loop = 0; loop < 2; ++loop) {
        const unsigned loopBase = 7000 + loop * 9000;
        p.rr(CPY_CC, 15, 13);
        p.chr(loop * 2, loopBase + 7800); // modulated end of the other loop's delay
        p.rr(MULTRR, kAcc, 5);            // decay
        p.rr(ADDS, kAcc, 14);
        for (unsigned i = 0; i < 2; ++i)
            allpass(p, 0.5, loopBase + i * 1200, 1000 + 111 * i + 53 * loop);
        p.rr(CPY_CC, 10, kAcc);
        lowpass(p, 20 + loop, 6, 10);
        for (unsigned i = 0; i < 2; ++i)
            allpass(p, -0.5, loopBase + 2600 + i * 1300, 1200 + 97 * i);
        p.rd(WRDEL, kAcc, loopBase + 5400);
        // Multi-tap sum into ACC64.
        p.emit(isa::opcodeField(CLRACC64));
        for (unsigned t = 0; t < 6; ++t) p.kd(MACID, 0.15 + 0.05 * t, loopBase + 600 + 700 * t);
        p.rr(RDACC64U, 22 + loop, 0);
        p.rm(CPY_MC, 22 + loop, 20 + loop);
    }
    // Shimmer: a ramp-driven pitch shifter fed by the tank.
    const std::size_t shimmerStart = p.size();
    p.pitch(0, 2, 25000);
    p.rr(MULTRR, kAcc, 7);
    p.rd(WRDEL, kAcc, 30000);
    for (unsigned i = 0; i < 8; ++i) {
        p.rd(MACRD, 22, 25000 + 300 * i);
        p.ri(MACRI, 23, 0x2000 + i * 0x100);
    }
    p.rr(SAT64, 24, 0);
    p.words[shimmerSkip] |= isa::nField(static_cast<std::uint32_t>(p.size() - shimmerStart));
    // Echo: a feedback delay with saturation and a tone stage.
    for (unsigned tap = 0; tap < 10; ++tap) {
        p.rd(RDDEL, 10, 1000 + tap * 350);
        p.rr(MULTRR, 10, 3);
        p.rr(ADDS, kAcc, 0);
        p.ri(SRA, kAcc, 1);
        p.rr(CPY_CC, 0, kAcc);
        p.rd(WRDEL, kAcc, 1000 + tap * 350 + 1);
        lowpass(p, 9, 2, 11);
        p.skip(JGEZ, kAcc, 1);
        p.rr(26, kAcc, 0); // negate negative halves: a rectifier for the envelope
        p.rr(CPY_CC, 12, kAcc);
    }
    // Mix, outputs and the LED.
    while (p.size() < 340) {
        p.rm(CPY_CM, 10, 20 + (p.size() % 40));
        p.rr(MULTRR, 10, 4);
        p.rr(ADDS, kAcc, 0);
        p.rr(CPY_CC, 0, kAcc);
    }
    p.rr(CPY_CC, kAcc, 0);
    p.rs(CPY_SC, kAcc, 4);
    p.rr(ADDS, kAcc, 22);
    p.rs(CPY_SC, kAcc, 5);
    p.rs(CPY_CS, 11, 34);
    p.setUser(11, 0, 31);
    p.setUser(8, 1, 0);
    return p.words;
}

// 1024 words: sixteen voices of 64 words of mixed DSP each.
std::vector<std::uint32_t> fullProgram() {
    ProgramBuilder p;
    p.rs(CPY_CS, 0, 0);
    p.rs(CPY_CS, 1, 22);
    p.rs(CPY_CS, 2, 23);
    p.rr(CPY_CC, 13, 1);
    for (unsigned v = 0; p.size() < 1024 - 64; ++v) {
        const unsigned base = 400 + v * 1900;
        p.emit(isa::opcodeField(CLRACC64));
        p.rd(MACRD, 0, base);
        p.rd(MACRD, 1, base + 31);
        p.kd(MACID, 0.4, base + 97);
        p.rd(MACHRD, 2, base + 150);
        p.ri(MACRI, 0, 0x3000);
        p.rr(MACRR, 1, 2);
        p.rr(SAT64, 3, 0);
        p.rd(WRDEL, 3, base);
        p.rr(CPY_CC, kAcc, 3);
        allpass(p, 0.55, base + 200, 300 + v);
        allpass(p, -0.45, base + 520, 410 + v);
        p.rd(APRA, 2, base + 960);
        p.rd(APRB, 2, base + 940);
        p.rr(CPY_CC, 4, kAcc);
        p.rr(CPY_CC, 15, 13);
        p.chr(v % 4, base + 1000);
        p.rr(ADDS, kAcc, 4);
        p.rr(CPY_CC, 5, kAcc);
        p.rd(INTERP, 1, base + 1200);
        p.rr(MULTRR, kAcc, 2);
        p.rr(ADDS, kAcc, 5);
        p.rr(CPY_CC, 6, kAcc);
        lowpass(p, 7 + v % 3, 1, 10);
        p.skip(JGEZ, kAcc, 2);
        p.rr(26, kAcc, 0);
        p.rr(CPY_CC, 6, kAcc);
        p.rr(CPY_CC, 11, 6);
        p.ri(2, 11, static_cast<std::uint32_t>(base + 1500));
        p.rr(WRDELX, kAcc, 6);
        p.rr(RDDELX, 12, kAcc);
        p.rm(CPY_CM, 14, 30 + v);
        p.rr(MULTRR, 12, 14);
        p.rr(ADDS, kAcc, 0);
        p.ri(SRA, kAcc, 1);
        p.rr(CPY_CC, 0, kAcc);
        p.rd(RDDEL, 10, base + 1700);
        p.rr(SUBS, 10, 12);
        p.skip(JZ, kAcc, 1);
        p.rr(CPY_CC, 12, 10);
        p.rm(CPY_MC, 12, 60 + v);
        p.rd(WRDEL, 12, base + 1750);
        p.rd(MACRD, 12, base + 1800);
        p.kd(MACID, -0.3, base + 1850);
        p.rr(RDACC64U, 9, 0);
        p.rr(ADDS, 9, 0);
        p.rr(CPY_CC, 0, kAcc);
        while (p.size() % 64 != 4) p.ri(ADDSI, kAcc, 0x0010);
    }
    while (p.size() < 1020) p.ri(ADDSI, kAcc, 0x0010);
    p.rr(CPY_CC, kAcc, 0);
    p.rs(CPY_SC, kAcc, 4);
    p.rs(CPY_SC, 9, 5);
    p.setUser(0, 0, 31);
    return p.words;
}

constexpr int kBlock = 256; // samples per benchmark iteration
constexpr float kPots[6] = {0.3f, 0.7f, 0.5f, 0.9f, 0.2f, 0.6f};

// One block of stereo input (IN0, IN1; IN2 and IN3 silent), interleaved by four.
std::vector<float> inputBlock() {
    std::vector<float> input(kBlock * 4);
    for (int n = 0; n < kBlock; ++n) {
        input[n * 4 + 0] = 0.5f * static_cast<float>(std::sin(n * 0.0713));
        input[n * 4 + 1] = 0.5f * static_cast<float>(std::sin(n * 0.0411));
    }
    return input;
}

// Words executed per sample, counted by running the same samples as the benchmark word by word
// with the reference interpreter, in the order run uses.
double countWordsPerSample(const std::vector<std::uint32_t>& words,
                           const FXCoreCore::Presets& presets, int samples) {
    auto core = std::make_unique<FXCoreCore>();
    core->setPresets(presets);
    core->setProgram(words.data(), words.size());
    core->setPots(kPots);
    const std::vector<float> input = inputBlock();
    std::uint64_t executed = 0;
    for (int n = 0; n < samples; ++n) {
        const float* in = &input[(n % kBlock) * 4];
        core->delayPtr = (core->delayPtr - 1) & 0x7FFF;
        for (int i = 0; i < 4; ++i) {
            const std::int32_t q =
                FXCoreCore::sat32d(FXCoreCore::jsRound(static_cast<double>(in[i]) * 2147483648.0));
            core->inputs[i] = q;
            core->sfr[i] = q;
        }
        core->updatePots();
        core->updateLFOs();
        core->updateSwitches();
        core->updateTapTempo();
        core->nextNoise();
        core->sfr[46] = core->sampleCounter;
        core->flags = static_cast<std::int32_t>(
            (static_cast<std::uint32_t>(core->tapStatus) | core->overflowFlags) & 0xFFFF);
        for (int pc = 0; pc < core->programLength; pc = core->step(pc)) ++executed;
        core->updateOverflow();
        core->sampleCounter =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(core->sampleCounter) + 1u);
    }
    return static_cast<double>(executed) / samples;
}

void runProgram(benchmark::State& state, const std::vector<std::uint32_t>& words,
                const FXCoreCore::Presets& presets = movingPresets()) {
    auto core = std::make_unique<FXCoreCore>();
    core->setPresets(presets);
    core->setProgram(words.data(), words.size());
    core->setPots(kPots);
    const std::vector<float> input = inputBlock();
    float sink = 0.0f;
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n) {
            core->run(&input[n * 4]);
            sink += core->getOutput(0);
        }
        benchmark::DoNotOptimize(sink);
    }
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    const double perSample = countWordsPerSample(words, presets, 4000);
    state.counters["words_per_sample"] = perSample;
    // Seconds per sample and per emulated word (shown with SI prefixes: ns, us), words per
    // second, and how many times faster than real time at 48 kHz.
    state.counters["time_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["time_per_word"] = benchmark::Counter(
        samples * perSample, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["words_per_second"] =
        benchmark::Counter(samples * perSample, benchmark::Counter::kIsRate);
    state.counters["realtime_x_48k"] =
        benchmark::Counter(samples / 48000.0, benchmark::Counter::kIsRate);
}

void full_program(benchmark::State& state) {
    static const std::vector<std::uint32_t> words = fullProgram();
    runProgram(state, words);
}
void pedal_program(benchmark::State& state) {
    static const std::vector<std::uint32_t> words = pedalProgram();
    runProgram(state, words);
}

// The per-sample work around the pass (generators, two moving LFOs, bookkeeping): one word.
void sample_overhead(benchmark::State& state) {
    static const std::vector<std::uint32_t> words = {isa::kNopWord};
    runProgram(state, words);
}

// The pedal's own firmware, one program per mode, as shipped in resources/firmware.
void shipped_firmware(benchmark::State& state) {
    std::string path = __FILE__;
    path = path.substr(0, path.find_last_of("/\\") + 1) + "../resources/firmware/qv-vellomire_" +
           std::to_string(state.range(0)) + ".hex";
    fxcore::FXCoreProgram program;
    const fxcore::FXCoreProgram::Result loaded = program.loadFromFile(path);
    if (!loaded.ok) {
        state.SkipWithError(("cannot load " + path + ": " + loaded.error).c_str());
        return;
    }
    runProgram(state, program.words, program.presets);
}

BENCHMARK(full_program)->Unit(benchmark::kMicrosecond);
BENCHMARK(shipped_firmware)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(pedal_program)->Unit(benchmark::kMicrosecond);
BENCHMARK(sample_overhead)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
