#pragma once

// Helpers shared by the engine tests: instruction-word builders, a snapshot of everything an
// instruction or a sample can change, and a step-by-step replica of one sample that uses only
// the reference interpreter and the public generator steps.

#include "fxcore_core.h"
#include "fxcore_isa.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace fxcore::test {

using Core = FXCoreCore;

// ---- Instruction words ----

namespace enc {
using namespace fxcore::isa;
[[nodiscard]] constexpr std::uint32_t op(unsigned opcode) {
    return opcodeField(opcode);
}
[[nodiscard]] constexpr std::uint32_t rr(unsigned opcode, unsigned a, unsigned b) {
    return opcodeField(opcode) | aField(a) | bField(b);
}
[[nodiscard]] constexpr std::uint32_t ri(unsigned opcode, unsigned a, std::uint32_t imm) {
    return opcodeField(opcode) | aField(a) | immField(imm);
}
[[nodiscard]] constexpr std::uint32_t rd(unsigned opcode, unsigned a, std::uint32_t off) {
    return opcodeField(opcode) | aField(a) | offField(off);
}
[[nodiscard]] constexpr std::uint32_t kd(unsigned opcode, std::int32_t k, std::uint32_t off) {
    return opcodeField(opcode) | kField(static_cast<std::uint32_t>(k)) | offField(off);
}
[[nodiscard]] constexpr std::uint32_t rm(unsigned opcode, unsigned a, unsigned m) {
    return opcodeField(opcode) | aField(a) | mField(m);
}
[[nodiscard]] constexpr std::uint32_t rs(unsigned opcode, unsigned a, unsigned s) {
    return opcodeField(opcode) | aField(a) | sField(s);
}
[[nodiscard]] constexpr std::uint32_t skip(unsigned opcode, unsigned a, unsigned n) {
    return opcodeField(opcode) | aField(a) | nField(n);
}
// Opcode 104: LFO output select 0..7, optional negation, delay offset.
[[nodiscard]] constexpr std::uint32_t chr(unsigned select, bool negate, std::uint32_t off) {
    return opcodeField(104) | ((select & 7u) << 16) | (negate ? 1u << 19 : 0u) | offField(off);
}
// Opcode 105: ramp 0/1, length select 0..3, delay offset.
[[nodiscard]] constexpr std::uint32_t pitch(unsigned rampIndex, unsigned len, std::uint32_t off) {
    return opcodeField(105) | ((rampIndex & 1u) << 16) | ((len & 3u) << 18) | offField(off);
}
// Opcode 106: user output o gets bit sh of register a.
[[nodiscard]] constexpr std::uint32_t setUser(unsigned a, unsigned o, unsigned sh) {
    return opcodeField(106) | aField(a) | ((o & 1u) << 5) | (sh & 31u);
}
inline constexpr std::uint32_t kReservedBit = 1u << 24;
} // namespace enc

// Window indexes by name.
inline constexpr unsigned kAcc32 = 16;
inline constexpr unsigned kFlags = 17;
[[nodiscard]] constexpr unsigned mrWin(unsigned m) {
    return 18 + m;
}

// ---- State snapshot ----

// Everything instructions and samples can change. Compared whole, so an operation that touches
// one thing too many shows up.
struct Machine {
    std::int32_t creg[16] = {};
    std::int32_t acc32 = 0;
    std::int32_t flags = 0;
    std::int32_t mreg[128] = {};
    std::int32_t sfr[49] = {};
    std::int64_t acc64 = 0;
    std::int32_t delayPtr = 0;
    std::int32_t sampleCounter = 0;
    std::vector<std::int16_t> delay = std::vector<std::int16_t>(Core::kDelaySize, 0);
    std::int32_t outputs[4] = {};
    std::int32_t userOut[2] = {};
    std::uint32_t invalidGroups = 0;
    bool lfoReadUsed = false;
    bool rampReadUsed = false;
    std::uint32_t ramp[2] = {};
    double lfoPhase[4] = {};
    std::int32_t inputs[4] = {};
    std::uint32_t noiseState = 0;
    std::int32_t tapStatus = 0;
    std::uint32_t overflowFlags = 0;
    std::uint32_t switchState = 0;
    std::int32_t potSmoothed[6] = {};
    std::int32_t lastPc = 0;

    static Machine of(const Core& c) {
        Machine m;
        std::copy(std::begin(c.creg), std::end(c.creg), m.creg);
        m.acc32 = c.acc32;
        m.flags = c.flags;
        std::copy(std::begin(c.mreg), std::end(c.mreg), m.mreg);
        std::copy(std::begin(c.sfr), std::end(c.sfr), m.sfr);
        m.acc64 = c.acc64;
        m.delayPtr = c.delayPtr;
        m.sampleCounter = c.sampleCounter;
        m.delay = c.delay;
        std::copy(std::begin(c.outputs), std::end(c.outputs), m.outputs);
        std::copy(std::begin(c.userOut), std::end(c.userOut), m.userOut);
        m.invalidGroups = c.invalidGroups;
        m.lfoReadUsed = c.lfoReadUsed;
        m.rampReadUsed = c.rampReadUsed;
        std::copy(std::begin(c.ramp), std::end(c.ramp), m.ramp);
        std::copy(std::begin(c.lfoPhase), std::end(c.lfoPhase), m.lfoPhase);
        std::copy(std::begin(c.inputs), std::end(c.inputs), m.inputs);
        m.noiseState = c.noiseState;
        m.tapStatus = c.tapStatus;
        m.overflowFlags = c.overflowFlags;
        m.switchState = c.switchState;
        std::copy(std::begin(c.potSmoothed), std::end(c.potSmoothed), m.potSmoothed);
        m.lastPc = c.lastPc;
        return m;
    }

    // Writes the instruction-visible part back (registers, memories, outputs, flags).
    void loadInto(Core& c) const {
        std::copy(std::begin(creg), std::end(creg), c.creg);
        c.acc32 = acc32;
        c.flags = flags;
        std::copy(std::begin(mreg), std::end(mreg), c.mreg);
        std::copy(std::begin(sfr), std::end(sfr), c.sfr);
        c.acc64 = acc64;
        c.delayPtr = delayPtr;
        c.sampleCounter = sampleCounter;
        c.delay = delay;
        std::copy(std::begin(outputs), std::end(outputs), c.outputs);
        std::copy(std::begin(userOut), std::end(userOut), c.userOut);
        c.invalidGroups = invalidGroups;
        c.lfoReadUsed = lfoReadUsed;
        c.rampReadUsed = rampReadUsed;
        std::copy(std::begin(ramp), std::end(ramp), c.ramp);
        std::copy(std::begin(lfoPhase), std::end(lfoPhase), c.lfoPhase);
    }

    // Window access by 5-bit index, for writing cases the way instructions see registers.
    std::int32_t& reg(unsigned index) {
        if (index < 16) return creg[index];
        if (index == 16) return acc32;
        if (index == 17) return flags;
        return mreg[index - 18];
    }
    // Delay cell at (delayPtr + off) & 0x7FFF.
    std::int16_t& cell(std::int64_t off) {
        return delay[static_cast<std::size_t>((delayPtr + off) & 0x7FFF)];
    }
};

// A readable list of the fields in which two snapshots differ; empty when equal.
inline std::string differences(const Machine& got, const Machine& want) {
    std::ostringstream os;
    const auto cmp = [&](const char* name, long long g, long long w, int index = -1) {
        if (g == w) return;
        os << "  " << name;
        if (index >= 0) os << "[" << index << "]";
        os << ": got " << g << " (0x" << std::hex << static_cast<unsigned long long>(g)
           << "), want " << std::dec << w << " (0x" << std::hex
           << static_cast<unsigned long long>(w) << ")" << std::dec << "\n";
    };
    for (int i = 0; i < 16; ++i) cmp("creg", got.creg[i], want.creg[i], i);
    cmp("acc32", got.acc32, want.acc32);
    cmp("flags", got.flags, want.flags);
    for (int i = 0; i < 128; ++i) cmp("mreg", got.mreg[i], want.mreg[i], i);
    for (int i = 0; i < 49; ++i) cmp("sfr", got.sfr[i], want.sfr[i], i);
    cmp("acc64", got.acc64, want.acc64);
    cmp("delayPtr", got.delayPtr, want.delayPtr);
    cmp("sampleCounter", got.sampleCounter, want.sampleCounter);
    for (int i = 0; i < Core::kDelaySize; ++i) cmp("delay", got.delay[i], want.delay[i], i);
    for (int i = 0; i < 4; ++i) cmp("outputs", got.outputs[i], want.outputs[i], i);
    for (int i = 0; i < 2; ++i) cmp("userOut", got.userOut[i], want.userOut[i], i);
    cmp("invalidGroups", got.invalidGroups, want.invalidGroups);
    cmp("lfoReadUsed", got.lfoReadUsed, want.lfoReadUsed);
    cmp("rampReadUsed", got.rampReadUsed, want.rampReadUsed);
    for (int i = 0; i < 2; ++i) cmp("ramp", got.ramp[i], want.ramp[i], i);
    for (int i = 0; i < 4; ++i)
        if (got.lfoPhase[i] != want.lfoPhase[i]) os << "  lfoPhase[" << i << "] differs\n";
    for (int i = 0; i < 4; ++i) cmp("inputs", got.inputs[i], want.inputs[i], i);
    cmp("noiseState", got.noiseState, want.noiseState);
    cmp("tapStatus", got.tapStatus, want.tapStatus);
    cmp("overflowFlags", got.overflowFlags, want.overflowFlags);
    cmp("switchState", got.switchState, want.switchState);
    for (int i = 0; i < 6; ++i) cmp("potSmoothed", got.potSmoothed[i], want.potSmoothed[i], i);
    cmp("lastPc", got.lastPc, want.lastPc);
    return os.str();
}

// One sample the long way: the per-sample order of run, with the pass executed word by word by
// the reference interpreter. The duty accumulation is left out (it is not observable per word).
inline void runByStepping(Core& c, const float in[4]) {
    if (!c.programLoaded) return;
    c.delayPtr = (c.delayPtr - 1) & 0x7FFF;
    for (int i = 0; i < 4; ++i) {
        const std::int32_t q =
            in ? Core::sat32d(Core::jsRound(static_cast<double>(in[i]) * 2147483648.0)) : 0;
        c.inputs[i] = q;
        c.sfr[i] = q;
    }
    c.updatePots();
    c.updateLFOs();
    c.updateSwitches();
    c.updateTapTempo();
    c.nextNoise();
    c.sfr[46] = c.sampleCounter;
    c.flags = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(c.tapStatus) | c.overflowFlags) & 0xFFFF);
    int pc = 0;
    while (pc < c.programLength) pc = c.step(pc);
    c.lastPc = pc;
    c.updateOverflow();
    c.sampleCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.sampleCounter) + 1);
}

} // namespace fxcore::test
