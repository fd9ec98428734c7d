// What the assembler refuses, and how it says so: every fault names its source line.

#include "assembler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Concatenates `times` copies of `line`; at zero or below the loop never runs and the result is
// empty. repeat("clracc64\n", 4096) yields 4096 one-word lines.
std::string repeat(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

// One refused source with its expected first diagnostic; `name` becomes the gtest case name
// through PrintTo and the instantiation lambda, so it has to be a unique identifier.
struct ErrorCase {
    const char* name;
    std::string source;
    // 0 for a fault of the whole program, such as NoInstructions, whose text then has no 'line N:
    // ' prefix.
    int line;            // line of the first error
    std::string message; // the first error's full text
};

const ErrorCase kErrors[] = {
    // Unknown names.
    {"UnknownRegister", "clracc64\nadd r16, r1", 2, "line 2: unknown register 'r16'"},
    {"UnknownRegisterName", "abs volume", 1, "line 1: unknown register 'volume'"},
    {"UnknownInstruction", "mov r1, r2", 1, "line 1: unknown instruction 'mov'"},
    {"UnknownDirective", ".org 5\nclracc64", 1, "line 1: unknown directive '.org'"},
    {"UnknownName", "addi r1, depth", 1, "line 1: unknown name 'depth'"},
    {"UnknownLabel", "jmp nowhere", 1, "line 1: unknown label 'nowhere'"},
    {"UnknownSfr", "cpy_cs r1, pot6", 1, "line 1: unknown SFR 'pot6'"},
    {"UnknownMreg", "cpy_cm r1, mr128", 1, "line 1: unknown MREG 'mr128' (mr0..mr127)"},
    {"NotAnMreg", "cpy_cm r1, r2", 1, "line 1: expected an MREG (mr0..mr127), found 'r2'"},
    {"UnknownSregField", ".sreg pot0 5\nclracc64", 1, "line 1: unknown SFR field 'pot0' for .sreg"},
    {"SelectorOfAnotherInstruction", "chr rmp1, 0", 1,
     "line 1: selector 'rmp1' does not belong to this instruction"},
    {"NameUsedBeforeItsEqu", "addi r1, LATER\n.equ LATER 3", 1, "line 1: unknown name 'later'"},
    // Register-window slots without names.
    {"Mr0AsCoreRegister", "abs mr0", 1,
     "line 1: 'mr0' is not a core register: the register window's MREG slots have no names "
     "(use cpy_cm or cpy_mc)"},
    {"Mr13AsCoreRegister", "add r1, mr13", 1,
     "line 1: 'mr13' is not a core register: the register window's MREG slots have no names "
     "(use cpy_cm or cpy_mc)"},
    {"Mr14AsCoreRegister", "add mr14, r1", 1, "line 1: 'mr14' is an MREG, not a core register"},
    {"SfrAsCoreRegister", "abs pot0", 1, "line 1: 'pot0' is not a core register"},
    {"RegisterAsValue", "addi r1, r2", 1, "line 1: 'r2' is a register, not a value"},
    {"CregOfAcc32", ".creg acc32 1\nclracc64", 1, "line 1: '.creg' sets r0..r15 only, not 'acc32'"},
    {"AliasOfFlags", ".rn status flags\nclracc64", 1,
     "line 1: '.rn' names r0..r15 and acc32 only, not 'flags'"},
    // Skips.
    {"LabelBehindJump", "back:\nclracc64\njmp back", 3,
     "line 3: label 'back' is behind the jump (skips only go forward)"},
    {"LabelOnTheJumpItself", "here: jz r1, here", 1,
     "line 1: label 'here' is behind the jump (skips only go forward)"},
    {"SkipCountAbove4095", "jmp 4096", 1, "line 1: skip count 4096 is outside 0..4095"},
    {"LabelMoreThan4095Ahead", "jmp end\n" + repeat("clracc64\n", 4096) + "end:", 1,
     "line 1: skip to 'end' is 4096 words, more than 4095"},
    {"LabelIsNoValue", "addi r1, top\ntop:", 1,
     "line 1: 'top' is a label; labels are only jump targets"},
    // Values outside their field.
    {"SmoothingShiftAbove31", ".sreg pot3_k 32\nclracc64", 1,
     "line 1: smoothing shift 32 is outside 0..31"},
    {"SmoothingShiftFraction", ".sreg pot3_k 0.5\nclracc64", 1,
     "line 1: smoothing shift must be an integer, found 0.5"},
    {"CountAbove65535", ".sreg tapstkrld 65536\nclracc64", 1,
     "line 1: count 65536 is outside 0..65535"},
    {"NegativeCount", ".sreg.i oflrld -1\nclracc64", 1, "line 1: count -1 is outside 0..65535"},
    {"UserOutputState", ".sreg usr1 2\nclracc64", 1, "line 1: user output state 2 is outside 0..1"},
    {"ImmediateAbove65535", "addi r1, 65536", 1,
     "line 1: value 65536 does not fit the 16-bit immediate (-32768..65535)"},
    {"ImmediateBelowMinus32768", "wrdld r1, -32769", 1,
     "line 1: value -32769 does not fit the 16-bit immediate (-32768..65535)"},
    {"CoefficientAbove255", "macid 256, 0", 1,
     "line 1: value 256 does not fit the 8-bit coefficient (-128..255)"},
    {"FractionAboveOne", "multri r1, 1.5", 1, "line 1: fraction 1.5 is outside -1.0..1.0"},
    {"FractionBelowMinusOne", ".creg r1 -1.25\nclracc64", 1,
     "line 1: fraction -1.25 is outside -1.0..1.0"},
    {"Word32TooLarge", ".mreg mr1 0x100000000\nclracc64", 1,
     "line 1: value 4294967296 does not fit a 32-bit value (-2147483648..4294967295)"},
    {"ShiftAbove31", "sl r1, 32", 1, "line 1: shift count 32 is outside 0..31"},
    {"ShiftFraction", "sr r1, 0.5", 1, "line 1: shift count must be an integer, found 0.5"},
    {"AddressAbove32767", "rddel r1, 32768", 1, "line 1: delay address 32768 is outside 0..32767"},
    {"NegativeAddress", ".mem d 10\nwrdel d-1, r1", 2,
     "line 2: delay address -1 is outside 0..32767"},
    {"FractionalAddress", "rddel r1, 2/3", 1,
     "line 1: delay address must be an integer, found 0.6666666667"},
    {"ChrSelectorAbove15", "chr 16, 0", 1, "line 1: selector 16 is outside 0..15"},
    {"SetSelectorAbove63", "set 64, r1", 1, "line 1: selector 64 is outside 0..63"},
    // Sizes of the chip.
    {"MoreThan1024Words", repeat("clracc64\n", 1024) + "abs r1\n", 1025,
     "line 1025: more than 1024 words: the program does not fit the chip"},
    {"MoreThan32768Cells", ".mem a 16383\n.mem b 16383\n.mem c 0\nclracc64", 3,
     "line 3: 'c' ends at cell 32768: the delay memory holds 32768 cells"},
    {"NoInstructions", "; nothing here\n", 0, "the program has no instructions"},
    // Shape of a statement.
    {"TooFewOperands", "add r1", 1, "line 1: 'add' takes 2 operands (REG, REG), found 1"},
    {"TooManyOperands", "clracc64 r1", 1, "line 1: 'clracc64' takes no operands, found 1"},
    {"EmptyOperand", "add r1,", 1, "line 1: empty operand"},
    {"MissingDirectiveValue", ".equ X\nclracc64", 1, "line 1: '.equ' needs a name and a value"},
    {"MalformedNumber", "addi r1, 12ab", 1, "line 1: malformed number '12ab'"},
    {"MissingParenthesis", "addi r1, (2+3", 1, "line 1: missing ')'"},
    {"DivisionByZero", "addi r1, 4/0", 1, "line 1: division by zero"},
    // Nesting deep enough to exhaust the stack is refused, whether by parentheses or signs.
    {"DeepParentheses", "addi r1, " + std::string(100000, '(') + "1" + std::string(100000, ')'), 1,
     "line 1: expression nested too deeply"},
    {"DeepSigns", "addi r1, " + std::string(100000, '-') + "1", 1,
     "line 1: expression nested too deeply"},
    {"OrOfFractions", "addi r1, 0.5|1", 1, "line 1: '|' combines integers only"},
    {"OrOfHugeValues", "addi r1, 999999999999999999999|1", 1, "line 1: value too large for '|'"},
    {"SuffixOnConstant", ".equ N 4\naddi r1, N#", 2,
     "line 2: 'n#': '#' and '!' follow the name of a .mem block only"},
    // Definitions.
    {"DuplicateLabel", "a:\nclracc64\na:", 3, "line 3: 'a' is already defined on line 1"},
    {"EquClashesWithLabel", "x: clracc64\n.equ x 3", 2, "line 2: 'x' is already defined on line 1"},
    {"RegisterNameRedefined", ".equ r3 1\nclracc64", 1,
     "line 1: 'r3' is a predefined name of the chip"},
    {"SelectorNameAsLabel", "cos: clracc64", 1, "line 1: 'cos' is a predefined name of the chip"},
    {"CregSetTwice", ".creg r2 1\n.creg r2 2\nclracc64", 2,
     "line 2: 'r2' already has a start value (line 1)"},
    {"SregSetTwice", ".sreg maxtempo 1\n.sreg.i MAXTEMPO 2\nclracc64", 2,
     "line 2: 'MAXTEMPO' already has a start value (line 1)"},
};

// Lets gtest print a case by its name alone instead of dumping the struct, whose source can run to
// 200000 characters.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class AssemblyError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AssemblyError, IsRefusedWithItsLine) {
    const ErrorCase& c = GetParam();
    // Each case assembles with default options, so no padding is involved.
    const fxasm::Result r = fxasm::assemble(c.source);
    // Both asserts end the test before errors[0] is read if the source was wrongly accepted or no
    // diagnostic was recorded.
    ASSERT_FALSE(r.ok);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0].line, c.line);
    // text() adds the 'line N: ' prefix for N above 0, so the full-text comparison checks the line
    // once more as users see it.
    EXPECT_EQ(r.errors[0].text(), c.message);
}

// The name generator appends ErrorCase::name, e.g.
// Faults/AssemblyError.IsRefusedWithItsLine/DeepSigns.
INSTANTIATE_TEST_SUITE_P(Faults, AssemblyError, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AssemblyErrors, EveryFaultIsReportedInLineOrder) {
    const fxasm::Result r = fxasm::assemble("abs r20\n"
                                            "clracc64\n"
                                            "mov r1, r2\n"
                                            "jmp top\n"
                                            "top:\n"
                                            "sl r1, 99\n");
    ASSERT_FALSE(r.ok);
    ASSERT_EQ(r.errors.size(), 3u);
    EXPECT_EQ(r.errors[0].line, 1);
    EXPECT_EQ(r.errors[1].line, 3);
    EXPECT_EQ(r.errors[2].line, 6);
}

// A failed operand still occupies its word, so the labels after it keep their addresses.
TEST(AssemblyErrors, FaultyWordKeepsLaterAddresses) {
    // Word 0 jumps to end, abs r99 still becomes word 1 with an empty register field, clracc64 is
    // word 2 and end is word 3, so the encoded skip is 3 - 0 - 1 = 2.
    const fxasm::Result r = fxasm::assemble("jmp end\nabs r99\nclracc64\nend:\n");
    ASSERT_FALSE(r.ok);
    ASSERT_EQ(r.errors.size(), 1u);
    ASSERT_EQ(r.image.words.size(), 3u);
    EXPECT_EQ(r.image.words[0], 0xB8000002u);
}

TEST(PaddingErrors, ProgramLongerThanThePadIsRefused) {
    // Four words cannot be padded down to three; the fault belongs to the whole program, so its
    // text carries no line prefix.
    const fxasm::Result r = fxasm::assemble(repeat("clracc64\n", 4), {.padTo = 3});
    ASSERT_FALSE(r.ok);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].text(), "the program has 4 words, more than the 3 to pad to");
}

TEST(PaddingErrors, PadBeyondTheChipIsRefused) {
    // A padTo above the chip's 1024 words is refused in finish() whatever the program length; here
    // the program has one word.
    const fxasm::Result r = fxasm::assemble("clracc64\n", {.padTo = 1025});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.errors[0].text(), "cannot pad to 1025 words: the chip holds 1024");
}

} // namespace
