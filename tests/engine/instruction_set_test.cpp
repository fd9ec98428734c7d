// Every opcode family as one table of (word, state before, state after). Each case runs through
// the reference interpreter (`step`) and, as a one-word program, through `run`, whose decoded
// pass must leave exactly the state that the per-sample work plus `step` leaves.

#include "core_test_support.h"

#include <cctype>
#include <functional>
#include <memory>

namespace fxcore::test {
namespace {

using namespace enc;

// Q31 corners: kMax is just under +1, kMin is exactly -1 and kHalf is 0.5, so the expected
// products in the cases can be checked by hand.
constexpr std::int32_t kMax = INT32_MAX;
constexpr std::int32_t kMin = INT32_MIN;
constexpr std::int32_t kHalf = 0x40000000;

// One row of the table. `before` and `after` edit a Machine snapshot rather than the core, so a
// case names only the fields it cares about. The expected state is the prepared before-state with
// `after` applied on top, and every other field must come out unchanged.
struct InstructionCase {
    // Also the source of the parameterised test name. Characters other than letters and digits
    // become underscores, so two names that differ only in punctuation would collide in
    // GoogleTest.
    const char* name;
    std::uint32_t word;
    std::function<void(Machine&)> before; // on top of a reset core with a fixed delay pointer
    std::function<void(Machine&)> after;  // changes from `before`, as step leaves them
    // For a taken skip this is 1 plus the skip count in the word: skip(87, 1, 3) taken returns 4,
    // and jmp with 4095 returns 4096.
    int next = 1;                         // step's return value for pc 0
};
// Printed so that the test names CTest records stay the same from one build to the next.
void PrintTo(const InstructionCase& c, std::ostream* os) {
    *os << c.name;
}

// Used as `before` when the prepared core needs no edit, and as `after` when the word must leave
// the state exactly as prepared, as the skips and the ignored SFR writes do.
void nothing(Machine&) {}

// The cases. Delay pointer is 100 unless a case changes it.
std::vector<InstructionCase> cases() {
    // Rows are grouped by opcode family. Within a family, paired rows hit an ordinary result and a
    // corner: kMax + 1 wraps to kMin for add but stays at kMax for adds.
    return {
        // Accumulator arithmetic and shifts
        {"abs", rr(0, 3, 0), [](Machine& m) { m.creg[3] = -5; }, [](Machine& m) { m.acc32 = 5; }},
        {"abs of -2^31 saturates", rr(0, 3, 0), [](Machine& m) { m.creg[3] = kMin; },
         [](Machine& m) { m.acc32 = kMax; }},
        {"clracc64", op(1), [](Machine& m) { m.acc64 = -12345; }, [](Machine& m) { m.acc64 = 0; }},
        {"addi adds the plain immediate", ri(2, 2, 0xFFFF), [](Machine& m) { m.creg[2] = 10; },
         [](Machine& m) { m.acc32 = 9; }},
        {"addi wraps", ri(2, 2, 1), [](Machine& m) { m.creg[2] = kMax; },
         [](Machine& m) { m.acc32 = kMin; }},
        {"add wraps", rr(3, 1, 2), [](Machine& m) { m.creg[1] = kMax, m.creg[2] = 1; },
         [](Machine& m) { m.acc32 = kMin; }},
        {"adds saturates up", rr(4, 1, 2), [](Machine& m) { m.creg[1] = kMax, m.creg[2] = 1; },
         [](Machine& m) { m.acc32 = kMax; }},
        {"adds saturates down", rr(4, 1, 2), [](Machine& m) { m.creg[1] = kMin, m.creg[2] = -1; },
         [](Machine& m) { m.acc32 = kMin; }},
        {"addsi adds the immediate in the upper half", ri(5, 4, 0xFFFF),
         [](Machine& m) { m.creg[4] = 0; }, [](Machine& m) { m.acc32 = -65536; }},
        {"addsi saturates", ri(5, 4, 0x7FFF), [](Machine& m) { m.creg[4] = kMax - 5; },
         [](Machine& m) { m.acc32 = kMax; }},
        {"sub wraps", rr(6, 1, 2), [](Machine& m) { m.creg[1] = kMin, m.creg[2] = 1; },
         [](Machine& m) { m.acc32 = kMax; }},
        {"subs saturates", rr(7, 1, 2), [](Machine& m) { m.creg[1] = kMin, m.creg[2] = 1; },
         [](Machine& m) { m.acc32 = kMin; }},
        {"sl loses bits", ri(8, 5, 1), [](Machine& m) { m.creg[5] = 0x40000001; },
         [](Machine& m) { m.acc32 = static_cast<std::int32_t>(0x80000002u); }},
        {"slr takes the count modulo 32", rr(9, 5, 6),
         [](Machine& m) { m.creg[5] = 3, m.creg[6] = 33; }, [](Machine& m) { m.acc32 = 6; }},
        {"sls saturates positive", ri(10, 5, 1), [](Machine& m) { m.creg[5] = kHalf; },
         [](Machine& m) { m.acc32 = kMax; }},
        {"sls keeps an exact negative", ri(10, 5, 1), [](Machine& m) { m.creg[5] = -kHalf; },
         [](Machine& m) { m.acc32 = kMin; }},
        {"slsr by 32 is no shift", rr(11, 5, 6),
         [](Machine& m) { m.creg[5] = 0x12345678, m.creg[6] = 32; },
         [](Machine& m) { m.acc32 = 0x12345678; }},
        {"slsr saturates negative", rr(11, 5, 6),
         [](Machine& m) { m.creg[5] = -3, m.creg[6] = 31; }, [](Machine& m) { m.acc32 = kMin; }},
        {"sr is logical", ri(12, 7, 28), [](Machine& m) { m.creg[7] = -1; },
         [](Machine& m) { m.acc32 = 15; }},
        {"srr", rr(13, 7, 8), [](Machine& m) { m.creg[7] = kMin, m.creg[8] = 31; },
         [](Machine& m) { m.acc32 = 1; }},
        {"sra is arithmetic", ri(14, 7, 2), [](Machine& m) { m.creg[7] = -16; },
         [](Machine& m) { m.acc32 = -4; }},
        {"srar takes the count modulo 32", rr(15, 7, 8),
         [](Machine& m) { m.creg[7] = -16, m.creg[8] = 34; }, [](Machine& m) { m.acc32 = -4; }},

        // Multiply-accumulate into ACC64
        {"macrr", rr(16, 1, 2),
         [](Machine& m) { m.creg[1] = kHalf, m.creg[2] = kHalf, m.acc64 = 5; },
         [](Machine& m) { m.acc64 = (std::int64_t{1} << 61) + 5; }},
        {"macrr of -1 * -1 is the int64 maximum", rr(16, 1, 2),
         [](Machine& m) { m.creg[1] = kMin, m.creg[2] = kMin; },
         [](Machine& m) { m.acc64 = INT64_MAX; }},
        {"macrr saturates ACC64", rr(16, 1, 2),
         [](Machine& m) { m.creg[1] = kMin, m.creg[2] = kHalf, m.acc64 = INT64_MIN + 7; },
         [](Machine& m) { m.acc64 = INT64_MIN; }},
        {"macri with imm 0x8000 is -1", ri(17, 1, 0x8000), [](Machine& m) { m.creg[1] = kMin; },
         [](Machine& m) { m.acc64 = INT64_MAX; }},
        {"macrd", rd(18, 1, 7), [](Machine& m) { m.creg[1] = kHalf, m.cell(7) = 0x2000; },
         [](Machine& m) { m.acc64 = std::int64_t{kHalf} * 0x20000000 * 2; }},
        {"macid", kd(19, 0x40, 9), [](Machine& m) { m.cell(9) = -0x4000; },
         [](Machine& m) { m.acc64 = std::int64_t{kHalf} * -kHalf * 2; }},
        {"machrr divides Y by 8", rr(20, 1, 2),
         [](Machine& m) { m.creg[1] = kHalf, m.creg[2] = -1; },
         [](Machine& m) { m.acc64 = std::int64_t{kHalf} * -1 * 2; }},
        {"machri drops the low three bits", ri(21, 1, 0xFFF9),
         [](Machine& m) { m.creg[1] = kHalf; },
         [](Machine& m) { m.acc64 = std::int64_t{kHalf} * -65536 * 2; }},
        {"machrd", rd(22, 1, 3), [](Machine& m) { m.creg[1] = kMin, m.cell(3) = -32768; },
         [](Machine& m) { m.acc64 = std::int64_t{kMin} * (-4096 * 65536LL) * 2; }},
        {"machid", kd(23, -128, 3), [](Machine& m) { m.cell(3) = 0x7FFF, m.acc64 = 1; },
         [](Machine& m) { m.acc64 = std::int64_t{kMin} * (4095 * 65536LL) * 2 + 1; }},

        // Multiply, negate, logarithm, exponent
        {"multrr floors", rr(24, 1, 2), [](Machine& m) { m.creg[1] = -1, m.creg[2] = 1; },
         [](Machine& m) { m.acc32 = -1; }},
        {"multrr of -1 * -1 saturates", rr(24, 1, 2),
         [](Machine& m) { m.creg[1] = kMin, m.creg[2] = kMin; },
         [](Machine& m) { m.acc32 = kMax; }},
        {"multri", ri(25, 1, 0x4000), [](Machine& m) { m.creg[1] = kHalf; },
         [](Machine& m) { m.acc32 = 0x20000000; }},
        {"neg of -2^31 saturates", rr(26, 9, 0), [](Machine& m) { m.creg[9] = kMin; },
         [](Machine& m) { m.acc32 = kMax; }},
        {"log2 of 0", rr(27, 9, 0), [](Machine& m) { m.creg[9] = 0; },
         [](Machine& m) { m.acc32 = kMin; }},
        {"log2 of -2^31 is 0", rr(27, 9, 0), [](Machine& m) { m.creg[9] = kMin; },
         [](Machine& m) { m.acc32 = 0; }},
        {"log2 of 0.5", rr(27, 9, 0), [](Machine& m) { m.creg[9] = kHalf; },
         [](Machine& m) { m.acc32 = -67108864; }},
        {"exp2 of 0 saturates", rr(28, 9, 0), [](Machine& m) { m.creg[9] = 0; },
         [](Machine& m) { m.acc32 = kMax; }},
        {"exp2 of -1.0 in Q26", rr(28, 9, 0), [](Machine& m) { m.creg[9] = -67108864; },
         [](Machine& m) { m.acc32 = kHalf; }},

        // Register and memory moves
        {"cpy_cc into ACC32", rr(48, kAcc32, 4), [](Machine& m) { m.creg[4] = 44; },
         [](Machine& m) { m.acc32 = 44; }},
        {"cpy_cc into FLAGS", rr(48, kFlags, 4), [](Machine& m) { m.creg[4] = 44; },
         [](Machine& m) { m.flags = 44; }},
        {"cpy_cc from MREG13 to R0", rr(48, 0, mrWin(13)), [](Machine& m) { m.mreg[13] = -9; },
         [](Machine& m) { m.creg[0] = -9; }},
        {"cpy_cm from a window MREG", rm(49, 2, 5), [](Machine& m) { m.mreg[5] = 55; },
         [](Machine& m) { m.creg[2] = 55; }},
        {"cpy_cm from MREG127 into MREG0", rm(49, mrWin(0), 127),
         [](Machine& m) { m.mreg[127] = 127; }, [](Machine& m) { m.mreg[0] = 127; }},
        {"cpy_cs", rs(50, 2, 12), [](Machine& m) { m.sfr[12] = 7; },
         [](Machine& m) { m.creg[2] = 7; }},
        {"cpy_cs of an output reads 0", rs(50, 2, 5),
         [](Machine& m) { m.sfr[5] = 7, m.creg[2] = 1; }, [](Machine& m) { m.creg[2] = 0; }},
        {"cpy_cs of SFR46 reads the live counter", rs(50, 2, 46),
         [](Machine& m) { m.sampleCounter = 77; }, [](Machine& m) { m.creg[2] = 77; }},
        {"cpy_cs above 48 reads 0", rs(50, 2, 60), [](Machine& m) { m.creg[2] = 1; },
         [](Machine& m) { m.creg[2] = 0; }},
        {"cpy_mc into a window MREG", rm(51, 3, 13), [](Machine& m) { m.creg[3] = 31; },
         [](Machine& m) { m.mreg[13] = 31; }},
        {"cpy_mc into MREG127", rm(51, kAcc32, 127), [](Machine& m) { m.acc32 = 31; },
         [](Machine& m) { m.mreg[127] = 31; }},
        {"cpy_sc masks a smoothing shift", rs(52, 3, 12), [](Machine& m) { m.creg[3] = 0x123; },
         [](Machine& m) { m.sfr[12] = 3; }},
        {"cpy_sc to OUT1 sets the output", rs(52, 3, 5), [](Machine& m) { m.creg[3] = -77; },
         [](Machine& m) { m.sfr[5] = -77, m.outputs[1] = -77; }},
        {"cpy_sc stores an LFO rate", rs(52, 3, 30), [](Machine& m) { m.creg[3] = 1000; },
         [](Machine& m) { m.sfr[30] = 1000; }},
        {"cpy_sc stores the tap limit", rs(52, 3, 44), [](Machine& m) { m.creg[3] = 1000; },
         [](Machine& m) { m.sfr[44] = 1000; }},
        {"cpy_sc ignores a read-only SFR", rs(52, 3, 45), [](Machine& m) { m.creg[3] = 1000; },
         nothing},
        {"cpy_sc ignores an input SFR", rs(52, 3, 0), [](Machine& m) { m.creg[3] = 1000; },
         nothing},
        {"cpy_sc ignores SFR 63", rs(52, 3, 63), [](Machine& m) { m.creg[3] = 1000; }, nothing},
        {"cpy_cmx indexes MREG by Y & 0x7F", rr(53, 1, 2),
         [](Machine& m) { m.creg[2] = 0x85, m.mreg[5] = 5555; },
         [](Machine& m) { m.creg[1] = 5555; }},
        {"cpy_cmx reaches MREG127", rr(53, 1, 2),
         [](Machine& m) { m.creg[2] = 127, m.mreg[127] = 127127; },
         [](Machine& m) { m.creg[1] = 127127; }},
        {"rdacc64u", rr(64, 1, 0), [](Machine& m) { m.acc64 = 0x123456789ABCDEF0; },
         [](Machine& m) { m.creg[1] = 0x12345678; }},
        {"rdacc64l", rr(65, 1, 0), [](Machine& m) { m.acc64 = 0x123456789ABCDEF0; },
         [](Machine& m) { m.creg[1] = static_cast<std::int32_t>(0x9ABCDEF0u); }},
        {"ldacc64u", rr(66, 1, 0), [](Machine& m) { m.acc64 = 0x123456789ABCDEF0, m.creg[1] = -1; },
         [](Machine& m) { m.acc64 = static_cast<std::int64_t>(0xFFFFFFFF9ABCDEF0u); }},
        {"ldacc64l", rr(67, 1, 0), [](Machine& m) { m.acc64 = 0x123456789ABCDEF0, m.creg[1] = -1; },
         [](Machine& m) { m.acc64 = 0x12345678FFFFFFFF; }},
        {"rddel", rd(68, 1, 0x7FFF), [](Machine& m) { m.cell(0x7FFF) = -2; },
         [](Machine& m) { m.creg[1] = -2 * 65536; }},
        {"wrdel truncates to the upper half", rd(69, 1, 5), [](Machine& m) { m.creg[1] = kMax; },
         [](Machine& m) { m.cell(5) = 0x7FFF; }},
        {"wrdel of -1", rd(69, 1, 5), [](Machine& m) { m.creg[1] = -1; },
         [](Machine& m) { m.cell(5) = -1; }},
        {"rddelx wraps around the memory", rr(70, 1, 2),
         [](Machine& m) { m.delayPtr = 32767, m.creg[2] = -32767, m.delay[0] = 3; },
         [](Machine& m) { m.creg[1] = 3 * 65536; }},
        {"wrdelx: X addresses, Y is the data", rr(71, 1, 2),
         [](Machine& m) { m.creg[1] = 40000, m.creg[2] = kHalf; },
         [](Machine& m) { m.cell(40000) = 0x4000; }},
        {"rddirx ignores the delay pointer", rr(72, 1, 2),
         [](Machine& m) { m.creg[2] = 0x12345, m.delay[0x2345] = 9; },
         [](Machine& m) { m.creg[1] = 9 * 65536; }},
        {"wrdirx", rr(73, 1, 2), [](Machine& m) { m.creg[1] = -1, m.creg[2] = kMin; },
         [](Machine& m) { m.delay[0x7FFF] = -32768; }},
        {"sat64 in range", rr(74, 1, 0), [](Machine& m) { m.acc64 = std::int64_t{1} << 59; },
         [](Machine& m) { m.creg[1] = kHalf; }},
        {"sat64 saturates up", rr(74, 1, 0), [](Machine& m) { m.acc64 = std::int64_t{1} << 60; },
         [](Machine& m) { m.creg[1] = kMax; }},
        {"sat64 of -2^60 saturates down", rr(74, 1, 0),
         [](Machine& m) { m.acc64 = -(std::int64_t{1} << 60); },
         [](Machine& m) { m.creg[1] = kMin; }},
        {"sat64 of a small negative", rr(74, 1, 0),
         [](Machine& m) { m.acc64 = -(std::int64_t{1} << 32); },
         [](Machine& m) { m.creg[1] = -8; }},
        {"wrdld", ri(75, mrWin(2), 0x8000), nothing, [](Machine& m) { m.mreg[2] = kMin; }},

        // Logic
        {"inv", rr(80, 1, 0), [](Machine& m) { m.creg[1] = 0x0F0F0F0F; },
         [](Machine& m) { m.acc32 = static_cast<std::int32_t>(0xF0F0F0F0u); }},
        {"or", rr(81, 1, 2), [](Machine& m) { m.creg[1] = 0x10, m.creg[2] = 0x01; },
         [](Machine& m) { m.acc32 = 0x11; }},
        {"ori zero-extends", ri(82, 1, 0x8000), [](Machine& m) { m.creg[1] = 1; },
         [](Machine& m) { m.acc32 = 0x8001; }},
        {"and", rr(83, 1, 2), [](Machine& m) { m.creg[1] = 0x13, m.creg[2] = 0x31; },
         [](Machine& m) { m.acc32 = 0x11; }},
        {"andi zero-extends", ri(84, 1, 0xFFFF), [](Machine& m) { m.creg[1] = -1; },
         [](Machine& m) { m.acc32 = 0xFFFF; }},
        {"xor", rr(85, 1, 2), [](Machine& m) { m.creg[1] = 0x13, m.creg[2] = 0x31; },
         [](Machine& m) { m.acc32 = 0x22; }},
        {"xori", ri(86, 1, 0x8001), [](Machine& m) { m.creg[1] = -1; },
         [](Machine& m) { m.acc32 = static_cast<std::int32_t>(0xFFFF7FFEu); }},

        // Skips
        {"jgez taken at 0", skip(87, 1, 3), nothing, nothing, 4},
        {"jgez not taken", skip(87, 1, 3), [](Machine& m) { m.creg[1] = -1; }, nothing, 1},
        {"jneg taken", skip(88, 1, 3), [](Machine& m) { m.creg[1] = -1; }, nothing, 4},
        {"jneg not taken", skip(88, 1, 3), nothing, nothing, 1},
        {"jnz taken", skip(89, 1, 2), [](Machine& m) { m.creg[1] = 5; }, nothing, 3},
        {"jnz not taken", skip(89, 1, 2), [](Machine& m) { m.creg[1] = 0; }, nothing, 1},
        {"jz taken", skip(90, 1, 2), [](Machine& m) { m.creg[1] = 0; }, nothing, 3},
        {"jz not taken", skip(90, 1, 2), [](Machine& m) { m.creg[1] = 5; }, nothing, 1},
        {"jzc taken for 0 and a negative ACC32", skip(91, 1, 2),
         [](Machine& m) { m.creg[1] = 0, m.acc32 = -1; }, nothing, 3},
        {"jzc not taken for equal signs", skip(91, 1, 2),
         [](Machine& m) { m.acc32 = -1, m.creg[1] = -5; }, nothing, 1},
        {"jmp", skip(92, 0, 4095), nothing, nothing, 4096},

        // Delay read and write around R15
        {"apa", kd(96, 0x40, 10), [](Machine& m) { m.acc32 = 100, m.cell(10) = 0x2000; },
         [](Machine& m) { m.acc32 = 100 + 0x10000000, m.creg[15] = 0x20000000; }},
        {"apa saturates", kd(96, -128, 10), [](Machine& m) { m.acc32 = kMax, m.cell(10) = -32768; },
         [](Machine& m) { m.acc32 = kMax, m.creg[15] = kMin; }},
        {"apb", kd(97, 0x40, 10), [](Machine& m) { m.acc32 = kHalf, m.creg[15] = 3; },
         [](Machine& m) { m.cell(10) = 0x4000, m.acc32 = 0x20000000 + 3; }},
        {"apra multiplies by -X", rd(98, 2, 10),
         [](Machine& m) { m.creg[2] = kHalf, m.cell(10) = 0x4000, m.acc32 = 0; },
         [](Machine& m) { m.acc32 = -0x20000000, m.creg[15] = kHalf; }},
        {"apra with X = -2^31 multiplies by 2^31 - 1", rd(98, 2, 10),
         [](Machine& m) { m.creg[2] = kMin, m.cell(10) = 0x4000, m.acc32 = 0; },
         [](Machine& m) { m.acc32 = Core::mulS31(kMax, kHalf), m.creg[15] = kHalf; }},
        {"aprb multiplies by X", rd(99, 2, 10),
         [](Machine& m) { m.creg[2] = kHalf, m.acc32 = kHalf, m.creg[15] = -1; },
         [](Machine& m) { m.cell(10) = 0x4000, m.acc32 = 0x20000000 - 1; }},
        {"aprra reads D(Y)", rr(100, 2, 3),
         [](Machine& m) { m.creg[2] = -kHalf, m.creg[3] = 300, m.cell(300) = 0x4000, m.acc32 = 0; },
         [](Machine& m) { m.acc32 = 0x20000000, m.creg[15] = kHalf; }},
        {"aprrb writes D(Y)", rr(101, 2, 3),
         [](Machine& m) { m.creg[2] = kHalf, m.creg[3] = 300, m.acc32 = -kHalf, m.creg[15] = 0; },
         [](Machine& m) { m.cell(300) = -0x4000, m.acc32 = -0x20000000; }},
        {"apma from a window MREG", rm(102, 2, 4),
         [](Machine& m) { m.creg[2] = -kHalf, m.mreg[4] = 0x1234, m.acc32 = 1; },
         [](Machine& m) { m.acc32 = 1 + Core::mulS31(kHalf, 0x1234), m.creg[15] = 0x1234; }},
        {"apma from MREG100", rm(102, 2, 100),
         [](Machine& m) { m.creg[2] = -kHalf, m.mreg[100] = kMin, m.acc32 = 0; },
         [](Machine& m) { m.acc32 = -kHalf, m.creg[15] = kMin; }},
        {"apmb to a window MREG that is also X", rm(103, mrWin(6), 6),
         [](Machine& m) { m.mreg[6] = kHalf, m.acc32 = kHalf, m.creg[15] = 1; },
         [](Machine& m) { m.mreg[6] = kHalf, m.acc32 = 0x20000000 + 1; }},
        {"apmb to MREG127", rm(103, 2, 127),
         [](Machine& m) { m.creg[2] = kMax, m.acc32 = -5, m.creg[15] = kMin; },
         [](Machine& m) { m.mreg[127] = -5, m.acc32 = kMin; }},

        // Modulated and fractional reads, user outputs
        {"chr with R15 = 0 reads D(off)", chr(0, false, 20),
         [](Machine& m) { m.cell(20) = 0x1234, m.cell(21) = 0x7000; },
         [](Machine& m) { m.acc32 = 0x12340000, m.lfoReadUsed = true; }},
        {"chr at mid-scale LFO and depth 4 reads 2 cells further", chr(2, false, 20),
         [](Machine& m) {
             // SFR36 at 0 is the LFO's mid-scale value and R15 carries a depth of 4 in its upper
             // half. The expected ACC32 is cell 22 alone, 0x1000 << 16, so the read lands exactly
             // two cells past offset 20 with no share of cell 23.
             m.sfr[36] = 0, m.creg[15] = 4 << 16, m.cell(22) = 0x1000, m.cell(23) = 0x2000;
         },
         [](Machine& m) { m.acc32 = 0x10000000, m.lfoReadUsed = true; }},
        {"chr negated", chr(1, true, 20),
         [](Machine& m) {
             // SFR35 at kMax with the negate bit set and a depth of 2 in R15. The expected value
             // below is cell 20 in the upper half, 0x10000000, plus a share of the 0x2000
             // difference to cell 21.
             m.sfr[35] = kMax, m.creg[15] = 2 << 16, m.cell(20) = 0x1000, m.cell(21) = 0x3000;
         },
         // -kMax gives u = 1 / 2^32, pos = 2 / 2^32: i = 0, a sliver of the difference
         [](Machine& m) {
             // The share is mulS31 of the difference in Q31, 0x2000 << 16 = 0x20000000, and
             // toS31(2 / 2^32), which is 2^-31 * 2^31 = 1. The product floors to 0, so ACC32 is
             // exactly 0x10000000.
             m.acc32 = 0x10000000 + Core::mulS31(0x20000000, Core::toS31(2.0 / 4294967296.0));
             m.lfoReadUsed = true;
         }},
        {"pitch with the ramp at 0 reads half a length further", pitch(0, 0, 30),
         [](Machine& m) { m.cell(30 + 256) = 0x4000, m.cell(30) = 0x7000; },
         [](Machine& m) { m.acc32 = Core::mulS31(kHalf, kMax), m.rampReadUsed = true; }},
        {"pitch at the ramp's middle reads the first tap", pitch(1, 1, 30),
         [](Machine& m) {
             // Ramp 1 at 0x80000000 is its midpoint. The expected value is the cell at 30 + 512,
             // 0x4000 or kHalf in Q31, times a weight of kMax, so the tap at cell 30 contributes
             // nothing; its 0x7000 would show if it were weighed.
             m.ramp[1] = 0x80000000u, m.cell(30 + 512) = 0x4000, m.cell(30) = 0x7000;
         },
         [](Machine& m) { m.acc32 = Core::mulS31(kHalf, kMax), m.rampReadUsed = true; }},
        {"set bit 5 selects user output 1", setUser(1, 1, 3), [](Machine& m) { m.creg[1] = 8; },
         [](Machine& m) { m.userOut[1] = 1; }},
        {"set with sh 31 copies the sign", setUser(1, 0, 31),
         [](Machine& m) { m.creg[1] = kMin, m.userOut[0] = 0; },
         [](Machine& m) { m.userOut[0] = 1; }},
        {"set clears", setUser(1, 0, 0), [](Machine& m) { m.creg[1] = 2, m.userOut[0] = 1; },
         [](Machine& m) { m.userOut[0] = 0; }},
        {"interp at a quarter between two cells", rd(107, 1, 40),
         [](Machine& m) {
             // R1's upper half is the integer step 2 and its lower half the fraction 0x4000 of
             // 0x10000, a quarter. Cell 42 gives 0x10000000, and a quarter of the 0x1000 << 16
             // difference to cell 43 adds 0x04000000.
             m.creg[1] = (2 << 16) | 0x4000, m.cell(42) = 0x1000, m.cell(43) = 0x2000;
         },
         [](Machine& m) { m.acc32 = 0x10000000 + 0x04000000; }},
        {"interp floors a negative step", rd(107, 1, 40),
         [](Machine& m) { m.creg[1] = 1, m.cell(40) = 1, m.cell(41) = 0; },
         [](Machine& m) { m.acc32 = 65536 - 1; }},

        // Invalid words: nothing but the group bit
        {"add with bit 24 set", rr(3, 1, 2) | kReservedBit,
         [](Machine& m) { m.creg[1] = 1, m.creg[2] = 2; },
         [](Machine& m) { m.invalidGroups = 1u << 0; }},
        {"opcode 29", op(29) | 0xFFFF, nothing, [](Machine& m) { m.invalidGroups = 1u << 3; }},
        {"opcode 47", op(47), nothing, [](Machine& m) { m.invalidGroups = 1u << 5; }},
        {"opcode 54", op(54), nothing, [](Machine& m) { m.invalidGroups = 1u << 6; }},
        {"opcode 63", op(63), nothing, [](Machine& m) { m.invalidGroups = 1u << 7; }},
        {"opcode 76", op(76), nothing, [](Machine& m) { m.invalidGroups = 1u << 9; }},
        {"opcode 79", op(79), nothing, [](Machine& m) { m.invalidGroups = 1u << 9; }},
        {"opcode 93 is no skip", op(93) | 5, nothing,
         [](Machine& m) { m.invalidGroups = 1u << 11; }},
        {"opcode 95", op(95), nothing, [](Machine& m) { m.invalidGroups = 1u << 11; }},
        {"opcode 108", op(108), nothing, [](Machine& m) { m.invalidGroups = 1u << 13; }},
        {"opcode 127", op(127), nothing, [](Machine& m) { m.invalidGroups = 1u << 15; }},
        {"jmp with bit 24 set does not skip", skip(92, 0, 7) | kReservedBit, nothing,
         [](Machine& m) { m.invalidGroups = 1u << 11; }},
    };
}

// One instruction case of the table. CTest names stay short: All/Op.Step/<case> checks step
// against the table, All/Op.Run/<case> the per-sample run (with its per-sample work) against step.
class Op : public ::testing::TestWithParam<InstructionCase> {
protected:
    // A core loaded with the case's word and put into the case's "before" state.
    std::unique_ptr<Core> prepared(Machine& before) {
        // Each call builds a fresh core, so Run can prepare two cores that start from identical
        // state.
        auto core = std::make_unique<Core>();
        const InstructionCase& c = GetParam();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function returning a
        // value. The invalid-word rows go through here too, so setProgram must accept those words
        // as well.
        EXPECT_TRUE(core->setProgram(&c.word, 1));
        // The snapshot starts from what the new core and setProgram leave; the lines below then
        // overwrite the registers and the pointer.
        before = Machine::of(*core);
        // A fixed pointer makes the delay addresses in the table reproducible. rddelx sets its own
        // pointer of 32767, where adding -32767 from R2 reaches delay[0].
        before.delayPtr = 100;
        // Every register and MREG non-zero, so that a stray write shows.
        for (int i = 0; i < 16; ++i) before.creg[i] = 1000 + i;
        // The values also differ from one index to the next and from the CREG range, so a copy
        // from the wrong source index yields a value that no correct result has.
        for (int i = 0; i < 128; ++i) before.mreg[i] = 2000 + i;
        // ACC32 starts at 3000 as well, so a case that must leave the accumulator alone shows 3000
        // untouched, and a case that writes it shows a real change.
        before.acc32 = 3000;
        // The case's edits come last so they override the baseline values.
        c.before(before);
        // Only now does the state reach the core; `before` keeps the same values for the caller to
        // build the expectation from.
        before.loadInto(*core);
        return core;
    }
};

// Checks the reference interpreter alone: one step at pc 0, compared with the table's expected
// state and return value.
TEST_P(Op, Step) {
    Machine before;
    auto core = prepared(before);
    // The expectation is the prepared state plus the case's `after` edits, so any field the case
    // does not name must stay unchanged.
    Machine want = before;
    GetParam().after(want);
    // step(0) returns the next pc, 1 for straight-line words.
    EXPECT_EQ(core->step(0), GetParam().next);
    // Compared with the empty string, so on a mismatch the failing check prints the differences
    // text.
    EXPECT_EQ(differences(Machine::of(*core), want), "");
}

// Runs one whole sample on two identically prepared cores, one through run's decoded pass and one
// through runByStepping, and requires identical final snapshots.
TEST_P(Op, Run) {
    Machine before;
    auto viaRun = prepared(before);
    auto viaStep = prepared(before);
    // The pass sees the pointer after run's decrement, as step saw it above.
    viaRun->delayPtr = viaStep->delayPtr = 101;
    // Non-zero inputs of both signs, one near full scale, so the per-sample input work changes
    // state that both cores must agree on, not only the instruction's effect.
    const float in[4] = {0.25f, -0.5f, 0.0f, 0.96f};
    viaRun->run(in);
    runByStepping(*viaStep, in);
    EXPECT_EQ(differences(Machine::of(*viaRun), Machine::of(*viaStep)), "");
    // The pc after the pass must equal step's return, so a skip past the end of the one-word
    // program ends in the same place on both paths.
    EXPECT_EQ(viaRun->lastPc, GetParam().next);
}

// Instantiates both Step and Run for every row; the lambda builds each test name from the case
// name.
INSTANTIATE_TEST_SUITE_P(All, Op, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<InstructionCase>& info) {
                             std::string name;
                             // Each byte is cast to unsigned char before isalnum, which is
                             // undefined for negative char values. Anything other than a letter or
                             // digit becomes '_' so the name is a valid GoogleTest identifier.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The table covers every valid opcode at least once, so no opcode escapes the comparison.
TEST(InstructionTableCoverage, EveryValidOpcodeHasACase) {
    // One flag for each 7-bit opcode value, 0 to 127.
    bool seen[128] = {};
    for (const InstructionCase& c : cases()) {
        // Only valid words mark their opcode, so invalid-word rows such as add with the reserved
        // bit do not count as coverage for opcode 3.
        if (isa::isValidWord(c.word)) seen[isa::opcodeOf(c.word)] = true;
    }
    // Walks all 128 opcode values and fails once for each valid opcode that no row covered.
    for (unsigned opcode = 0; opcode < 128; ++opcode) {
        if (isa::isValidOpcode(opcode)) {
            EXPECT_TRUE(seen[opcode]) << "opcode " << opcode;
        }
    }
}

} // namespace
} // namespace fxcore::test
