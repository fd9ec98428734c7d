#pragma once

// Small FXCore programs whose outputs show what the plugin hands the chip, sample by sample, and
// an Intel HEX writer that packs instruction words into the image the program loader reads.
// The tests use these instead of the built-in firmware, whose sound they must not depend on.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace probe {

// Instruction encodings used here: opcode in bits 31..25, register a in bits 20..16.
constexpr std::uint32_t rdsfr(int reg, int sfr) { // reg[a] <- SFR s
    return (50u << 25) | (std::uint32_t(reg) << 16) | std::uint32_t(sfr);
}
constexpr std::uint32_t wrsfr(int reg, int sfr) { // SFR s <- reg[a]
    return (52u << 25) | (std::uint32_t(reg) << 16) | std::uint32_t(sfr);
}
constexpr std::uint32_t shl(int reg, int sh) { // ACC32 <- reg[a] << sh
    return (8u << 25) | (std::uint32_t(reg) << 16) | std::uint32_t(sh);
}
constexpr std::uint32_t ldi(int reg, std::uint16_t imm) { // reg[a] <- imm << 16
    return (75u << 25) | (std::uint32_t(reg) << 16) | imm;
}
constexpr int kAcc32 = 16;

// OUT0 = IN0, OUT1 = IN1, OUT2 = pin word / 128, OUT3 = samples since the last reset / 32768.
// With Monitor at 1 the plugin's left output shows the pin word and the right one the sample
// counter, which restarts whenever a program is applied.
inline std::vector<std::uint32_t> probeWords() {
    return {rdsfr(0, 0), wrsfr(0, 4),      rdsfr(1, 1),  wrsfr(1, 5), rdsfr(2, 8),
            shl(2, 24),  wrsfr(kAcc32, 6), rdsfr(3, 46), shl(3, 16),  wrsfr(kAcc32, 7)};
}

// OUT0 = IN0, OUT1 = IN1, OUT2 = latched POT0 (12-bit << 19), OUT3 = latched POT1.
inline std::vector<std::uint32_t> potProbeWords() {
    return {rdsfr(0, 0),  wrsfr(0, 4), rdsfr(1, 1),  wrsfr(1, 5),
            rdsfr(2, 16), wrsfr(2, 6), rdsfr(3, 17), wrsfr(3, 7)};
}

// Every output holds a constant (`level` << 16), so two programs can be told apart.
inline std::vector<std::uint32_t> constantWords(std::uint16_t level) {
    return {ldi(0, level), wrsfr(0, 4), wrsfr(0, 5), wrsfr(0, 6), wrsfr(0, 7)};
}

inline int pinWordOf(float out2) {
    return static_cast<int>(std::lround(out2 * 128.0)) & 0x7F;
}
inline int counterOf(float out3) {
    return static_cast<int>(std::lround(out3 * 32768.0));
}

namespace detail {

inline void putU32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putU16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void closeSection(std::vector<std::uint8_t>& b) {
    std::uint32_t sum = 0;
    for (auto x : b) sum += x;
    putU16(b, sum & 0xFFFF);
}
inline void records(std::string& out, std::uint16_t base, const std::vector<std::uint8_t>& data) {
    for (std::size_t at = 0; at < data.size(); at += 64) {
        const std::size_t n = std::min<std::size_t>(64, data.size() - at);
        const std::uint16_t addr = static_cast<std::uint16_t>(base + at);
        std::uint32_t sum = static_cast<std::uint32_t>(n) + (addr >> 8) + (addr & 0xFF);
        char buf[16];
        std::snprintf(buf, sizeof(buf), ":%02X%04X00", static_cast<unsigned>(n), addr);
        out += buf;
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof(buf), "%02X", data[at + i]);
            out += buf;
            sum += data[at + i];
        }
        std::snprintf(buf, sizeof(buf), "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out += buf;
    }
}

} // namespace detail

// The assembler's image layout: MREG, CREG, SFR and PRG sections, each with its 16-bit byte sum.
inline std::string hexImage(const std::vector<std::uint32_t>& words) {
    using namespace detail;
    std::vector<std::uint8_t> mreg, creg, sfr, prg;
    for (int i = 0; i < 128; ++i) putU32(mreg, 0);
    closeSection(mreg);
    for (int i = 0; i < 16; ++i) putU32(creg, 0);
    closeSection(creg);
    std::uint32_t shifts = 0;
    for (int i = 0; i < 6; ++i) shifts |= 10u << (5 * i);
    putU32(sfr, shifts);
    for (int i = 0; i < 6; ++i) putU32(sfr, 0); // LFO and ramp rates
    putU32(sfr, 32767);                         // tap maximum
    putU32(sfr, 0);                             // tap period
    for (std::uint32_t c : {36000u, 480u, 480u, 2400u, 960u}) putU16(sfr, c);
    sfr.push_back(0);
    sfr.push_back(0);
    closeSection(sfr);
    for (auto w : words) putU32(prg, w);
    closeSection(prg);

    std::string out;
    records(out, 0x0000, mreg);
    records(out, 0x0800, creg);
    records(out, 0x1000, sfr);
    records(out, 0x1800, prg);
    out += ":00000001FF\n";
    return out;
}

} // namespace probe
