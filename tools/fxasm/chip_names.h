#pragma once

// Names the chip's assembly language gives to SFRs, status bits and instruction selectors. Kept
// apart from the instruction table: these are words of the language, not of the instruction
// encoding, and only the assembler reads them.

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace fxasm {

struct NamedValue {
    std::string_view name; // lower case
    unsigned value;
};

[[nodiscard]] constexpr std::optional<unsigned> lookupName(std::span<const NamedValue> table,
                                                           std::string_view lowerName) {
    for (const NamedValue& row : table)
        if (row.name == lowerName) return row.value;
    return std::nullopt;
}

// SFR operand names and their indexes.
inline constexpr std::array<NamedValue, 49> kSfrNames{{
    {"in0", 0},        {"in1", 1},        {"in2", 2},        {"in3", 3},        {"out0", 4},
    {"out1", 5},       {"out2", 6},       {"out3", 7},       {"pin", 8},        {"switch", 9},
    {"pot0_k", 10},    {"pot1_k", 11},    {"pot2_k", 12},    {"pot3_k", 13},    {"pot4_k", 14},
    {"pot5_k", 15},    {"pot0", 16},      {"pot1", 17},      {"pot2", 18},      {"pot3", 19},
    {"pot4", 20},      {"pot5", 21},      {"pot0_smth", 22}, {"pot1_smth", 23}, {"pot2_smth", 24},
    {"pot3_smth", 25}, {"pot4_smth", 26}, {"pot5_smth", 27}, {"lfo0_f", 28},    {"lfo1_f", 29},
    {"lfo2_f", 30},    {"lfo3_f", 31},    {"ramp0_f", 32},   {"ramp1_f", 33},   {"lfo0_s", 34},
    {"lfo0_c", 35},    {"lfo1_s", 36},    {"lfo1_c", 37},    {"lfo2_s", 38},    {"lfo2_c", 39},
    {"lfo3_s", 40},    {"lfo3_c", 41},    {"ramp0_r", 42},   {"ramp1_r", 43},   {"maxtempo", 44},
    {"taptempo", 45},  {"samplecnt", 46}, {"noise", 47},     {"bootstat", 48},
}};

// Bits of FLAGS and of the pin word; usable in any expression.
inline constexpr std::array<NamedValue, 16> kBitNames{{
    {"taplvl", 0x01},
    {"tappe", 0x02},
    {"tapre", 0x04},
    {"newtt", 0x08},
    {"tapstky", 0x10},
    {"tb2ntb1", 0x20},
    {"in0oflo", 0x100},
    {"in1oflo", 0x200},
    {"in2oflo", 0x400},
    {"in3oflo", 0x800},
    {"out0oflo", 0x1000},
    {"out1oflo", 0x2000},
    {"out2oflo", 0x4000},
    {"out3oflo", 0x8000},
    {"enable", 0x20},
    {"tap", 0x40},
}};

// Selector flags, each meaningful only in the first operand of its instruction.
inline constexpr std::array<NamedValue, 7> kChrSelectors{{
    {"lfo0", 0},
    {"lfo1", 2},
    {"lfo2", 4},
    {"lfo3", 6},
    {"sin", 0},
    {"cos", 1},
    {"neg", 8},
}};
inline constexpr std::array<NamedValue, 10> kPitchSelectors{{
    {"rmp0", 0},
    {"rmp1", 1},
    {"l512", 0},
    {"l1024", 4},
    {"l2048", 8},
    {"l4096", 12},
    {"xf0", 0x00},
    {"xf1", 0x10},
    {"xf2", 0x20},
    {"xf3", 0x30},
}};
inline constexpr std::array<NamedValue, 2> kSetSelectors{{
    {"user0", 0},
    {"user1", 0x20},
}};

} // namespace fxasm
