#pragma once

// The FXCore instruction set as data: field positions of the 32-bit word, the valid opcodes and
// one row per mnemonic. The emulator's decoder, the assembler and their tests all read this
// table, so an encoding is written down exactly once.

#include <array>
#include <cstdint>
#include <string_view>

namespace fxcore::isa {

// ---- Fields of the instruction word (bit 0 least significant) ----

[[nodiscard]] constexpr unsigned opcodeOf(std::uint32_t w) {
    return w >> 25;
}
// Bit 24 must be 0; a word with it set is invalid whatever its opcode.
[[nodiscard]] constexpr bool reservedBitSet(std::uint32_t w) {
    return (w >> 24) & 1u;
}
// k is a signed 8-bit coefficient; it overlaps a (bits 20-16) on purpose: no form uses both.
[[nodiscard]] constexpr std::int8_t kOf(std::uint32_t w) {
    return static_cast<std::int8_t>((w >> 16) & 0xFFu);
}
[[nodiscard]] constexpr unsigned aOf(std::uint32_t w) {
    return (w >> 16) & 0x1Fu;
}
[[nodiscard]] constexpr unsigned immOf(std::uint32_t w) {
    return w & 0xFFFFu;
}
[[nodiscard]] constexpr std::int16_t simmOf(std::uint32_t w) {
    return static_cast<std::int16_t>(w & 0xFFFFu);
}
[[nodiscard]] constexpr unsigned offOf(std::uint32_t w) {
    return w & 0x7FFFu;
}
[[nodiscard]] constexpr unsigned nOf(std::uint32_t w) {
    return w & 0xFFFu;
}
[[nodiscard]] constexpr unsigned mOf(std::uint32_t w) {
    return w & 0x7Fu;
}
[[nodiscard]] constexpr unsigned sOf(std::uint32_t w) {
    return w & 0x3Fu;
}
[[nodiscard]] constexpr unsigned bOf(std::uint32_t w) {
    return w & 0x1Fu;
}
// The selector byte of chr and pitch (bits 23-16), read as unsigned.
[[nodiscard]] constexpr unsigned selOf(std::uint32_t w) {
    return (w >> 16) & 0xFFu;
}

// Field widths, for the assembler's range checks.
inline constexpr unsigned kOpcodeMax = 127;
inline constexpr unsigned kRegIndexMax = 31;   // a and b
inline constexpr unsigned kMregIndexMax = 127; // m
inline constexpr unsigned kSfrIndexMax = 63;   // s
inline constexpr unsigned kOffsetMax = 0x7FFF; // off
inline constexpr unsigned kSkipMax = 0xFFF;    // N
inline constexpr unsigned kShiftMax = 31;      // sh

// Builds a word from already range-checked fields.
[[nodiscard]] constexpr std::uint32_t opcodeField(unsigned opcode) {
    return static_cast<std::uint32_t>(opcode & 0x7Fu) << 25;
}
[[nodiscard]] constexpr std::uint32_t kField(std::uint32_t k) {
    return (k & 0xFFu) << 16;
}
// The selector byte of chr and pitch.
[[nodiscard]] constexpr std::uint32_t selField(std::uint32_t sel) {
    return (sel & 0xFFu) << 16;
}
[[nodiscard]] constexpr std::uint32_t aField(std::uint32_t a) {
    return (a & 0x1Fu) << 16;
}
[[nodiscard]] constexpr std::uint32_t immField(std::uint32_t imm) {
    return imm & 0xFFFFu;
}
[[nodiscard]] constexpr std::uint32_t offField(std::uint32_t off) {
    return off & 0x7FFFu;
}
[[nodiscard]] constexpr std::uint32_t nField(std::uint32_t n) {
    return n & 0xFFFu;
}
[[nodiscard]] constexpr std::uint32_t mField(std::uint32_t m) {
    return m & 0x7Fu;
}
[[nodiscard]] constexpr std::uint32_t sField(std::uint32_t s) {
    return s & 0x3Fu;
}
[[nodiscard]] constexpr std::uint32_t bField(std::uint32_t b) {
    return b & 0x1Fu;
}

// ---- Valid opcodes ----

[[nodiscard]] constexpr bool isValidOpcode(unsigned opcode) {
    return opcode <= 28 || (opcode >= 48 && opcode <= 53) || (opcode >= 64 && opcode <= 75) ||
           (opcode >= 80 && opcode <= 92) || (opcode >= 96 && opcode <= 107);
}

[[nodiscard]] constexpr bool isValidWord(std::uint32_t w) {
    return !reservedBitSet(w) && isValidOpcode(opcodeOf(w));
}

// `jmp` to the next word (N = 0): the one word that changes nothing, used to pad programs.
inline constexpr std::uint32_t kNopWord = 0xB8000000u;

// ---- Operand forms ----
// Named after the source operand order; the comment gives the fields each operand fills.
enum class Form : std::uint8_t {
    None,         // -
    Reg,          // REG -> a
    RegReg,       // REG -> a, REG -> b
    RegInt,       // REG -> a, integer -> imm
    RegFrac,      // REG -> a, fraction -> imm (upper 16 bits of Q31)
    RegShift,     // REG -> a, integer 0..31 -> sh (bits 4-0 of imm)
    RegAddr,      // REG -> a, address -> off
    FracAddr,     // fraction -> k (upper 8 bits of Q31), address -> off
    AddrReg,      // address -> off, REG -> a
    RegMreg,      // REG -> a, MREG -> m
    MregReg,      // MREG -> m, REG -> a
    RegSfr,       // REG -> a, SFR -> s
    SfrReg,       // SFR -> s, REG -> a
    RegLabel,     // REG -> a, forward label -> N
    Label,        // forward label -> N
    ChrSelAddr,   // chr selector -> bits 23-16, address -> off
    PitchSelAddr, // pitch selector -> bits 23-16, address -> off
    SetSelReg,    // set selector -> imm, REG -> a
};

struct Instruction {
    std::string_view mnemonic; // lower case; source text is matched case-insensitively
    std::uint8_t opcode;
    Form form;
};

// One row per mnemonic, in opcode order.
inline constexpr std::array kInstructions{
    Instruction{"abs", 0, Form::Reg},          Instruction{"clracc64", 1, Form::None},
    Instruction{"addi", 2, Form::RegInt},      Instruction{"add", 3, Form::RegReg},
    Instruction{"adds", 4, Form::RegReg},      Instruction{"addsi", 5, Form::RegFrac},
    Instruction{"sub", 6, Form::RegReg},       Instruction{"subs", 7, Form::RegReg},
    Instruction{"sl", 8, Form::RegShift},      Instruction{"slr", 9, Form::RegReg},
    Instruction{"sls", 10, Form::RegShift},    Instruction{"slsr", 11, Form::RegReg},
    Instruction{"sr", 12, Form::RegShift},     Instruction{"srr", 13, Form::RegReg},
    Instruction{"sra", 14, Form::RegShift},    Instruction{"srar", 15, Form::RegReg},
    Instruction{"macrr", 16, Form::RegReg},    Instruction{"macri", 17, Form::RegFrac},
    Instruction{"macrd", 18, Form::RegAddr},   Instruction{"macid", 19, Form::FracAddr},
    Instruction{"machrr", 20, Form::RegReg},   Instruction{"machri", 21, Form::RegFrac},
    Instruction{"machrd", 22, Form::RegAddr},  Instruction{"machid", 23, Form::FracAddr},
    Instruction{"multrr", 24, Form::RegReg},   Instruction{"multri", 25, Form::RegFrac},
    Instruction{"neg", 26, Form::Reg},         Instruction{"log2", 27, Form::Reg},
    Instruction{"exp2", 28, Form::Reg},        Instruction{"cpy_cc", 48, Form::RegReg},
    Instruction{"cpy_cm", 49, Form::RegMreg},  Instruction{"cpy_cs", 50, Form::RegSfr},
    Instruction{"cpy_mc", 51, Form::MregReg},  Instruction{"cpy_sc", 52, Form::SfrReg},
    Instruction{"cpy_cmx", 53, Form::RegReg},  Instruction{"rdacc64u", 64, Form::Reg},
    Instruction{"rdacc64l", 65, Form::Reg},    Instruction{"ldacc64u", 66, Form::Reg},
    Instruction{"ldacc64l", 67, Form::Reg},    Instruction{"rddel", 68, Form::RegAddr},
    Instruction{"wrdel", 69, Form::AddrReg},   Instruction{"rddelx", 70, Form::RegReg},
    Instruction{"wrdelx", 71, Form::RegReg},   Instruction{"rddirx", 72, Form::RegReg},
    Instruction{"wrdirx", 73, Form::RegReg},   Instruction{"sat64", 74, Form::Reg},
    Instruction{"wrdld", 75, Form::RegInt},    Instruction{"inv", 80, Form::Reg},
    Instruction{"or", 81, Form::RegReg},       Instruction{"ori", 82, Form::RegInt},
    Instruction{"and", 83, Form::RegReg},      Instruction{"andi", 84, Form::RegInt},
    Instruction{"xor", 85, Form::RegReg},      Instruction{"xori", 86, Form::RegInt},
    Instruction{"jgez", 87, Form::RegLabel},   Instruction{"jneg", 88, Form::RegLabel},
    Instruction{"jnz", 89, Form::RegLabel},    Instruction{"jz", 90, Form::RegLabel},
    Instruction{"jzc", 91, Form::RegLabel},    Instruction{"jmp", 92, Form::Label},
    Instruction{"apa", 96, Form::FracAddr},    Instruction{"apb", 97, Form::FracAddr},
    Instruction{"apra", 98, Form::RegAddr},    Instruction{"aprb", 99, Form::RegAddr},
    Instruction{"aprra", 100, Form::RegReg},   Instruction{"aprrb", 101, Form::RegReg},
    Instruction{"apma", 102, Form::RegMreg},   Instruction{"apmb", 103, Form::RegMreg},
    Instruction{"chr", 104, Form::ChrSelAddr}, Instruction{"pitch", 105, Form::PitchSelAddr},
    Instruction{"set", 106, Form::SetSelReg},  Instruction{"interp", 107, Form::RegAddr},
};

// Lookups by index (-1 when absent) so that compile-time checks never compare pointers: GCC
// refuses that in constant expressions under -fsanitize=undefined.
[[nodiscard]] constexpr int mnemonicIndex(std::string_view lowerName) {
    for (std::size_t i = 0; i < kInstructions.size(); ++i)
        if (kInstructions[i].mnemonic == lowerName) return static_cast<int>(i);
    return -1;
}
[[nodiscard]] constexpr int opcodeIndex(unsigned opcode) {
    for (std::size_t i = 0; i < kInstructions.size(); ++i)
        if (kInstructions[i].opcode == opcode) return static_cast<int>(i);
    return -1;
}

// The row for a lower-case mnemonic, or nullptr.
[[nodiscard]] inline const Instruction* findMnemonic(std::string_view lowerName) {
    const int i = mnemonicIndex(lowerName);
    return i < 0 ? nullptr : &kInstructions[static_cast<std::size_t>(i)];
}

// The row for an opcode, or nullptr for an invalid opcode.
[[nodiscard]] inline const Instruction* findOpcode(unsigned opcode) {
    const int i = opcodeIndex(opcode);
    return i < 0 ? nullptr : &kInstructions[static_cast<std::size_t>(i)];
}

namespace detail {
constexpr bool allOpcodesValid() {
    for (const Instruction& row : kInstructions)
        if (!isValidOpcode(row.opcode)) return false;
    return true;
}
constexpr bool noDuplicates() {
    for (std::size_t i = 0; i < kInstructions.size(); ++i)
        for (std::size_t j = i + 1; j < kInstructions.size(); ++j)
            if (kInstructions[i].mnemonic == kInstructions[j].mnemonic ||
                kInstructions[i].opcode == kInstructions[j].opcode)
                return false;
    return true;
}
// Every valid opcode has exactly one mnemonic, so a decoder can trust findOpcode.
constexpr bool everyValidOpcodeNamed() {
    for (unsigned op = 0; op <= kOpcodeMax; ++op)
        if (isValidOpcode(op) != (opcodeIndex(op) >= 0)) return false;
    return true;
}
constexpr unsigned opcodeOfMnemonic(std::string_view name) {
    const int i = mnemonicIndex(name);
    return i < 0 ? ~0u : kInstructions[static_cast<std::size_t>(i)].opcode;
}
} // namespace detail

static_assert(detail::allOpcodesValid(), "a table row has an invalid opcode");
static_assert(detail::noDuplicates(), "a mnemonic or opcode appears twice");
static_assert(detail::everyValidOpcodeNamed(), "valid opcodes and table rows disagree");
static_assert(detail::opcodeOfMnemonic("jzc") == 91);
static_assert(detail::opcodeOfMnemonic("jmp") == 92);
static_assert(isValidWord(kNopWord) && opcodeOf(kNopWord) == 92 && nOf(kNopWord) == 0);

} // namespace fxcore::isa
