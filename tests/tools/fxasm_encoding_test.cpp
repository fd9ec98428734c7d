// What the assembler makes of correct source: instruction words per operand form, the value
// conversions, names and directives.

#include "assembler.h"
#include "fxcore_isa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>

namespace {

// Gives `times` copies of line joined together, used to place code at a known word offset.
std::string repeat(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

// Joins every diagnostic on its own line, so a failed assertion shows all errors at once.
std::string errorsOf(const fxasm::Result& r) {
    std::string out;
    for (const fxasm::Diagnostic& d : r.errors) out += d.text() + "\n";
    return out;
}

// ---- The table against the language's own list of mnemonics and opcodes ----

struct OpcodeGroup {
    const char* mnemonics;
    // Paired one by one with the words of mnemonics; the two lists must have the same length.
    std::vector<unsigned> opcodes;
};

// Transcribed from the language reference group by group, so a slip in the engine's table
// (a swapped pair, a wrong number) shows up here.
const OpcodeGroup kReferenceOpcodes[] = {
    {"abs neg log2 exp2 inv", {0, 26, 27, 28, 80}},
    {"clracc64", {1}},
    {"addi ori andi xori", {2, 82, 84, 86}},
    {"add adds sub subs slr slsr srr srar", {3, 4, 6, 7, 9, 11, 13, 15}},
    {"addsi", {5}},
    {"sl sls sr sra", {8, 10, 12, 14}},
    {"macrr machrr multrr or and xor", {16, 20, 24, 81, 83, 85}},
    {"macri machri multri", {17, 21, 25}},
    {"macrd machrd", {18, 22}},
    {"macid machid", {19, 23}},
    {"cpy_cc cpy_cmx", {48, 53}},
    {"cpy_cm", {49}},
    {"cpy_cs", {50}},
    {"cpy_mc", {51}},
    {"cpy_sc", {52}},
    {"rdacc64u rdacc64l ldacc64u ldacc64l sat64", {64, 65, 66, 67, 74}},
    {"rddel", {68}},
    {"wrdel", {69}},
    {"rddelx rddirx", {70, 72}},
    {"wrdelx wrdirx", {71, 73}},
    {"wrdld", {75}},
    {"jgez jneg jnz jz jzc", {87, 88, 89, 90, 91}},
    {"jmp", {92}},
    {"apa apb", {96, 97}},
    {"apra aprb", {98, 99}},
    {"aprra aprrb", {100, 101}},
    {"apma apmb", {102, 103}},
    {"chr", {104}},
    {"pitch", {105}},
    {"set", {106}},
    {"interp", {107}},
};

// Checks that each mnemonic is found and carries its opcode. The final size check then shows that
// the engine's table has no mnemonic outside this list.
TEST(InstructionTable, MatchesTheLanguageReference) {
    std::set<std::string> seen;
    for (const OpcodeGroup& group : kReferenceOpcodes) {
        std::istringstream names(group.mnemonics);
        std::string name;
        for (unsigned op : group.opcodes) {
            ASSERT_TRUE(names >> name) << group.mnemonics;
            const fxcore::isa::Instruction* row = fxcore::isa::findMnemonic(name);
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->opcode, op) << name;
            seen.insert(name);
        }
    }
    EXPECT_EQ(seen.size(), fxcore::isa::kInstructions.size());
}

TEST(InstructionTable, FieldHelpersInvertTheBuilders) {
    namespace isa = fxcore::isa;
    // Builds one word from three fields and reads each one back; the tests that follow check that
    // bit 24 counts as reserved and makes a word invalid.
    const std::uint32_t w = isa::opcodeField(107) | isa::aField(14) | isa::offField(0x7ABC);
    EXPECT_EQ(isa::opcodeOf(w), 107u);
    EXPECT_EQ(isa::aOf(w), 14u);
    EXPECT_EQ(isa::offOf(w), 0x7ABCu);
    EXPECT_FALSE(isa::reservedBitSet(w));
    EXPECT_TRUE(isa::reservedBitSet(w | (1u << 24)));
    EXPECT_FALSE(isa::isValidWord(w | (1u << 24)));
    // Shows sign extension: 0xC0 in the k field reads back as -64, and 0xFFFE in the immediate
    // field reads back as -2.
    EXPECT_EQ(isa::kOf(isa::kField(0xC0)), -64);
    EXPECT_EQ(isa::simmOf(isa::immField(0xFFFE)), -2);
    // Opcodes inside the 7-bit range that no group above uses.
    for (unsigned op : {29u, 47u, 54u, 63u, 76u, 79u, 93u, 95u, 108u, 127u})
        EXPECT_FALSE(isa::isValidOpcode(op)) << op;
}

// ---- Instruction words ----

struct EncodingCase {
    const char* name;
    // The prelude goes first, so names such as dl, buf, HALF and gain can be used here.
    std::string source; // assembled after kPrelude
    // JgezForward checks word 54, after 54 filler words.
    int index;          // which word to check
    std::uint32_t word;
};

// dl starts at cell 0, buf right after it (cell 41).
const std::string kPrelude = ".mem dl 40\n.mem buf 9\n.equ HALF 0.5\n.rn gain r12\n";

// JgezForward skips 17 words to end, and its low field is 0x11 = 17; in the same way LabelToEnd
// skips 2 and RegLabelNextWord 0. MemEnd reads buf# = 41 + 9 = 50 = 0x32, while MemLength and
// SecondBlockStart both give 40 = 0x28.
const EncodingCase kEncodings[] = {
    // The examples of the language reference.
    {"AddiNegativeInteger", "addi r1, -2", 0, 0x0401FFFE},
    {"AddsiQuarter", "addsi r1, 0.25", 0, 0x0A011FFF},
    {"MacidHalf", "macid 0.5, dl+9", 0, 0x263F0009},
    {"MachidMinusHalf", "machid -0.5, dl+13", 0, 0x2EC0000D},
    {"CpyMc", "cpy_mc mr6, r3", 0, 0x66030006},
    {"CpySc", "cpy_sc out2, r3", 0, 0x68030006},
    {"Wrdel", "wrdel dl+4, r6", 0, 0x8A060004},
    {"WrdldHex", "wrdld r8, 0x1234", 0, 0x96081234},
    {"JgezForward",
     repeat("clracc64\n", 54) + "jgez r11, end\n" + repeat("clracc64\n", 17) + "end:", 54,
     0xAE0B0011},
    {"ChrSelectors", "chr lfo3|cos|neg, dl+30", 0, 0xD00F001E},
    {"PitchSelectors", "pitch rmp1|l2048|xf2, dl+31", 0, 0xD229001F},
    {"SetUserBit", "set user1|17, r14", 0, 0xD40E0031},
    {"Interp", "interp r14, dl+32", 0, 0xD60E0020},
    // One more per operand form.
    {"NoOperands", "clracc64", 0, 0x02000000},
    {"RegAcc32", "abs acc32", 0, 0x00100000},
    {"RegFlags", "inv flags", 0, 0xA0110000},
    {"RegReg", "subs r15, r2", 0, 0x0E0F0002},
    {"RegRegAcc32", "cpy_cc r0, acc32", 0, 0x60000010},
    {"RegShift", "sra r3, 31", 0, 0x1C03001F},
    {"RegFracInteger", "multri r2, 1", 0, 0x32020001},
    {"RegFracMinusOne", "macri r2, -1.0", 0, 0x22028000},
    {"RegAddr", "rddel r9, buf", 0, 0x88090029},
    {"FracAddrInteger", "apa -128, 0", 0, 0xC0800000},
    {"RegMreg", "cpy_cm r4, mr127", 0, 0x6204007F},
    {"RegMregApma", "apmb r1, mr13", 0, 0xCE01000D},
    {"RegSfr", "cpy_cs r7, bootstat", 0, 0x64070030},
    {"RegLabelNextWord", "jzc r1, next\nnext:", 0, 0xB6010000},
    {"LabelToEnd", "jmp done\nclracc64\nclracc64\ndone:", 0, 0xB8000002},
    {"SkipCountNumber", "jmp 4095", 0, 0xB8000FFF},
    {"ChrPlainLfo", "chr lfo1, 0", 0, 0xD0020000},
    {"PitchDefaults", "pitch rmp0|l512|xf0, 7", 0, 0xD2000007},
    {"SetUser0Bit31", "set user0|31, r0", 0, 0xD400001F},
    // Names, case and comments.
    {"UpperCase", "ADDI R1, -2", 0, 0x0401FFFE},
    {"Alias", "add gain, r1", 0, 0x060C0001},
    {"AliasOfAcc32", ".rn total acc32\nabs total", 0, 0x00100000},
    {"CommentsAndLabel", "top: addi r1, -2 ; note\n// whole-line comment", 0, 0x0401FFFE},
    {"MemEnd", "rddel r0, buf#", 0, 0x88000032},
    {"MemLength", "wrdld r0, dl!", 0, 0x96000028},
    {"SecondBlockStart", "rddel r0, buf-1", 0, 0x88000028},
    {"EquFraction", "multri r0, HALF", 0, 0x32003FFF},
    // Fractions cut down to their field.
    {"ImmHalf", "multri r0, 0.5", 0, 0x32003FFF},
    {"ImmThreeQuarters", "multri r0, 0.75", 0, 0x32005FFF},
    {"ImmMinusHalf", "multri r0, -0.5", 0, 0x3200C000},
    {"ImmOnePointZero", "multri r0, 1.0", 0, 0x32007FFF},
    {"NonIntegerQuotient", "multri r0, 3/4", 0, 0x32005FFF},
    {"FractionTimesInteger", "multri r0, HALF*2", 0, 0x32007FFF},
    {"IntegerQuotient", "addi r0, 8/2", 0, 0x04000004},
    {"Precedence", "addi r0, 2+3*(4-1)", 0, 0x0400000B},
    {"NestedSignsAndParentheses", "addi r0, -(-(-((2))))", 0, 0x0400FFFE},
    {"BinaryAndOr", "andi r0, 0b101|tapre|enable", 0, 0xA8000025},
    {"FlagNames", "andi r0, newtt|out3oflo", 0, 0xA8008008},
    {"ImmUnsignedTop", "ori r0, 65535", 0, 0xA400FFFF},
    {"ImmSignedBottom", "xori r0, -32768", 0, 0xAC008000},
};

// Names each case by its name alone in gtest output, instead of printing the raw bytes of the
// struct.
void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class Encoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, GivesTheWord) {
    const EncodingCase& c = GetParam();
    // A newline is appended so the last source line is terminated even when the case has no
    // trailing newline.
    const fxasm::Result r = fxasm::assemble(kPrelude + c.source + "\n");
    ASSERT_TRUE(r.ok) << errorsOf(r);
    ASSERT_GT(r.image.words.size(), static_cast<std::size_t>(c.index));
    EXPECT_EQ(r.image.words[c.index], c.word)
        << std::hex << "got 0x" << r.image.words[c.index] << ", want 0x" << c.word;
    // Also catches words with reserved bits set or unknown opcodes, which a wrong expected word
    // might not.
    EXPECT_TRUE(fxcore::isa::isValidWord(r.image.words[c.index]));
}

INSTANTIATE_TEST_SUITE_P(Forms, Encoding, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

// Every mnemonic of the table assembles to its own opcode with its own operand form.
TEST(Encoding, EveryMnemonicAssembles) {
    using F = fxcore::isa::Form;
    // One operand string that fits each form; the label forms use end, which the source defines
    // right after the instruction.
    const auto operandsOf = [](F form) -> std::string {
        switch (form) {
        case F::None:
            return "";
        case F::Reg:
            return "r1";
        case F::RegReg:
            return "r1, r2";
        case F::RegInt:
            return "r1, 7";
        case F::RegFrac:
            return "r1, 0.5";
        case F::RegShift:
            return "r1, 3";
        case F::RegAddr:
            return "r1, 5";
        case F::FracAddr:
            return "0.5, 5";
        case F::AddrReg:
            return "5, r1";
        case F::RegMreg:
            return "r1, mr5";
        case F::MregReg:
            return "mr5, r1";
        case F::RegSfr:
            return "r1, pot0";
        case F::SfrReg:
            return "out0, r1";
        case F::RegLabel:
            return "r1, end";
        case F::Label:
            return "end";
        case F::ChrSelAddr:
            return "lfo0|sin, 5";
        case F::PitchSelAddr:
            return "rmp0|l512, 5";
        case F::SetSelReg:
            return "user0|1, r1";
        }
        return "?";
    };
    // Every row of the table, so a form the switch lacks produces "?" and the assembly fails.
    for (const fxcore::isa::Instruction& row : fxcore::isa::kInstructions) {
        const std::string source =
            std::string(row.mnemonic) + " " + operandsOf(row.form) + "\nend:\n";
        const fxasm::Result r = fxasm::assemble(source);
        ASSERT_TRUE(r.ok) << source << errorsOf(r);
        // Exactly one word each: the label line adds none, and no padding is asked for.
        ASSERT_EQ(r.image.words.size(), 1u);
        EXPECT_EQ(fxcore::isa::opcodeOf(r.image.words[0]), row.opcode) << row.mnemonic;
    }
}

// ---- Start values ----

struct StartValueCase {
    const char* name;
    const char* source;
    // MregLast's 227 therefore means mr127.
    int reg; // R index, or 100 + MREG index
    std::int32_t value;
};

// The fraction values fit x × 2147483647 truncated toward zero: 0.5 gives 1073741823.5 →
// 1073741823, 0.65 gives about 1395864370.55 → 1395864370, and ±1.0 gives ±2147483647. MregMemEnd
// reads b# = 100 + 10 = 110, since a covers cells 0 to 99.
const StartValueCase kStartValues[] = {
    {"CregHalf", ".creg r1 0.5", 1, 1073741823},
    {"CregFractionTruncates", ".creg r2 0.65", 2, 1395864370},
    {"CregMinusOne", ".creg r3 -1.0", 3, -2147483647},
    {"CregOnePointZero", ".creg r4 1.0", 4, 2147483647},
    {"CregPlainInteger", ".creg r5 1", 5, 1},
    {"CregHexAllOnes", ".creg r15 0xFFFFFFFF", 15, -1},
    {"CregMostNegative", ".creg r0 -2147483648", 0, INT32_MIN},
    {"CregThroughAlias", ".rn vol r7\n.creg vol 100", 7, 100},
    {"CregCaseInsensitive", ".CREG R6 0x10", 6, 16},
    {"CregCommaSeparated", ".creg r8, 3*4", 8, 12},
    {"MregMemEnd", ".mem a 99\n.mem b 10\n.mreg mr0 b#", 100, 110},
    {"MregLast", ".mreg mr127 -0.5", 227, -1073741823},
};

void PrintTo(const StartValueCase& c, std::ostream* os) {
    *os << c.name;
}

class StartValue : public ::testing::TestWithParam<StartValueCase> {};

TEST_P(StartValue, LandsInItsRegister) {
    const StartValueCase& c = GetParam();
    // An instruction follows the directives so the program is never empty.
    const fxasm::Result r = fxasm::assemble(std::string(c.source) + "\nclracc64\n");
    ASSERT_TRUE(r.ok) << errorsOf(r);
    // Values of 100 and up pick the mreg array, per the encoding of reg.
    const std::int32_t got = c.reg >= 100 ? r.image.mreg[c.reg - 100] : r.image.creg[c.reg];
    EXPECT_EQ(got, c.value);
}

INSTANTIATE_TEST_SUITE_P(Directives, StartValue, ::testing::ValuesIn(kStartValues),
                         [](const auto& info) { return std::string(info.param.name); });

// Each block of n cells takes n + 1: a covers 0–10, b (size 0) covers cell 11, and c starts at 12
// and ends at c# = 12 + 32755 = 32767, the last cell.
TEST(MemoryLayout, BlocksFollowEachOtherInSourceOrder) {
    const fxasm::Result r =
        fxasm::assemble(".mem a 10\n.mem b 0\n.mem c 32755\n"
                        "rddel r0, a\nrddel r0, b\nrddel r0, c\nrddel r0, c#\n");
    ASSERT_TRUE(r.ok) << errorsOf(r);
    EXPECT_EQ(fxcore::isa::offOf(r.image.words[0]), 0u);
    EXPECT_EQ(fxcore::isa::offOf(r.image.words[1]), 11u);
    EXPECT_EQ(fxcore::isa::offOf(r.image.words[2]), 12u);
    EXPECT_EQ(fxcore::isa::offOf(r.image.words[3]), 32767u);
    // 11 + 1 + 32756 = 32768 cells in all.
    EXPECT_EQ(r.delayCells, 32768);
}

// Two real words and three padding words; each padding word is a jmp with a skip count of 0, which
// falls through to the word after it.
TEST(Padding, FillsWithJumpsToTheNextWord) {
    const fxasm::Result r = fxasm::assemble("clracc64\nclracc64\n", {.padTo = 5});
    ASSERT_TRUE(r.ok) << errorsOf(r);
    ASSERT_EQ(r.image.words.size(), 5u);
    EXPECT_EQ(r.image.words[1], 0x02000000u);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(r.image.words[i], 0xB8000000u);
}

// padTo equal to the program's own length is accepted, and 1024, the full chip, pads 3 words up to
// 1024.
TEST(Padding, ExactLengthAndFullChipAreAccepted) {
    EXPECT_TRUE(fxasm::assemble("clracc64\n", {.padTo = 1}).ok);
    const fxasm::Result full = fxasm::assemble(repeat("clracc64\n", 3), {.padTo = 1024});
    ASSERT_TRUE(full.ok) << errorsOf(full);
    EXPECT_EQ(full.image.words.size(), 1024u);
}

// A single block of 32767 fills all 32768 cells, and 1 jump plus 1023 filler words fill all 1024
// words.
TEST(Limits, ExactlyTheChipsCapacityAssembles) {
    const fxasm::Result r =
        fxasm::assemble(".mem all 32767\njmp end\n" + repeat("clracc64\n", 1023) + "end:\n");
    ASSERT_TRUE(r.ok) << errorsOf(r);
    EXPECT_EQ(r.image.words.size(), 1024u);
    // The jump skips all 1023 following words, so its low field is 0x3FF = 1023.
    EXPECT_EQ(r.image.words[0], 0xB80003FFu);
}

} // namespace
