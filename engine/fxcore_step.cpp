// The reference interpreter: one instruction word, decoded from program memory on the spot and
// executed against the core's own members. The decoded pass in fxcore_run.cpp must agree with it
// bit for bit; the engine tests run one case table through both.

#include "fxcore_core.h"

#include "fxcore_core_ops.h"
#include "fxcore_isa.h"

namespace fxcore {

namespace {

using Core = FXCoreCore;

// The 32-register window that instructions address with a 5-bit index.
[[nodiscard]] std::int32_t readReg(const Core& c, unsigned index) {
    // Indices 0..15 read creg, 16 reads acc32, 17 reads flags and anything higher reads mreg[index
    // - 18], so index 20 yields mreg[2].
    if (index < 16) return c.creg[index];
    if (index == 16) return c.acc32;
    if (index == 17) return c.flags;
    return c.mreg[index - 18];
}

// Uses the same index mapping as readReg, so a value written through an index reads back unchanged
// through that index.
void writeReg(Core& c, unsigned index, std::int32_t v) {
    if (index < 16)
        c.creg[index] = v;
    else if (index == 16)
        c.acc32 = v;
    else if (index == 17)
        c.flags = v;
    else
        c.mreg[index - 18] = v;
}

// Raw 16-bit delay cell, for the divide-by-8 multiplies.
[[nodiscard]] std::int32_t cellAt(const Core& c, std::int32_t off) {
    // The cell index is delayPtr moved by off through ops::relAddr, and the stored cell is
    // returned as it is.
    return c.delay[ops::relAddr(c.delayPtr, off)];
}

} // namespace

// Executes the word at pc and returns the next pc: pc + 1 normally, or pc + N + 1 when a skip
// instruction's condition held.
int FXCoreCore::step(int pc) {
    const std::uint32_t w = program[pc];
    // An invalid word acts as a no-op but records its top four bits in invalidGroups, so a word
    // starting with 0xA sets bit 10; w is unsigned, so w >> 28 stays in 0..15.
    if (!isa::isValidWord(w)) {
        invalidGroups |= 1u << (w >> 28);
        return pc + 1;
    }
    const unsigned a = isa::aOf(w);
    const unsigned b = isa::bOf(w);
    // Moves the K field into the top byte through unsigned arithmetic, so a K field of 0x40 gives
    // 0x40000000 and 0x80 gives a negative coefficient without a signed shift.
    const std::int32_t K = static_cast<std::int32_t>(static_cast<std::uint32_t>(isa::kOf(w)) << 24);
    const std::int32_t imm = static_cast<std::int32_t>(isa::immOf(w));
    const std::int32_t simm = isa::simmOf(w);
    // Multiplying rather than shifting keeps a negative simm defined: simm = -2 gives -131072,
    // i.e. 0xFFFE0000.
    const std::int32_t immHigh = simm * 65536; // imm << 16 as an int32
    const std::int32_t off = static_cast<std::int32_t>(isa::offOf(w));
    const int N = static_cast<int>(isa::nOf(w));
    const unsigned m = isa::mOf(w);
    const int s = static_cast<int>(isa::sOf(w));
    // Immediate shift count from the low five bits of the word, so always 0..31.
    const int sh = static_cast<int>(w & 0x1Fu);
    // Operands, acc32 and creg[15] are captured before the switch, so cases that overwrite acc32,
    // creg[15] or a register still compute from the values this word started with.
    const std::int32_t X = readReg(*this, a);
    const std::int32_t Y = readReg(*this, b);
    const std::int32_t R15 = creg[15];
    const std::int32_t acc = acc32;

    bool skip = false;
    switch (isa::opcodeOf(w)) {
    // Accumulator arithmetic and shifts
    case 0:
        acc32 = ops::absSat(X);
        break;
    case 1:
        acc64 = 0;
        break;
    case 2:
        acc32 = ops::wrapAdd(X, simm);
        break;
    case 3:
        acc32 = ops::wrapAdd(X, Y);
        break;
    case 4:
        acc32 = ops::satAdd(X, Y);
        break;
    case 5:
        acc32 = ops::satAdd(X, immHigh);
        break;
    case 6:
        acc32 = ops::wrapSub(X, Y);
        break;
    case 7:
        acc32 = ops::satSub(X, Y);
        break;
    case 8:
        acc32 = shl(X, sh);
        break;
    case 9:
        acc32 = shl(X, Y);
        break;
    case 10:
        acc32 = satShiftLeft(X, sh);
        break;
    case 11:
        acc32 = satShiftLeft(X, Y);
        break;
    case 12:
        acc32 = shrLogical(X, sh);
        break;
    case 13:
        acc32 = shrLogical(X, Y);
        break;
    case 14:
        // Right shift of a negative int32 is arithmetic, so -8 >> 1 gives -4.
        acc32 = X >> sh;
        break;
    case 15:
        // Only the low five bits of Y count, so Y = 33 shifts by 1.
        acc32 = X >> (Y & 31);
        break;
    // Multiply-accumulate into ACC64
    case 16:
        addToAcc64(mulFrac64(X, Y));
        break;
    case 17:
        addToAcc64(mulFrac64(X, immHigh));
        break;
    case 18:
        addToAcc64(mulFrac64(X, readDelay(off)));
        break;
    case 19:
        addToAcc64(mulFrac64(K, readDelay(off)));
        break;
    case 20:
        // Y >> 3 divides by 8 rounding toward negative infinity, so Y = -9 becomes -2.
        addToAcc64(mulFrac64(X, Y >> 3));
        break;
    case 21:
        addToAcc64(mulFrac64(X, ops::eighthInUpperHalf(simm)));
        break;
    case 22:
        addToAcc64(mulFrac64(X, ops::eighthInUpperHalf(cellAt(*this, off))));
        break;
    case 23:
        addToAcc64(mulFrac64(K, ops::eighthInUpperHalf(cellAt(*this, off))));
        break;
    // Multiply, negate, logarithm and exponent
    case 24:
        acc32 = mulS31(X, Y);
        break;
    case 25:
        acc32 = mulS31(X, immHigh);
        break;
    case 26:
        acc32 = negSat(X);
        break;
    case 27:
        acc32 = ops::log2Q26(X);
        break;
    case 28:
        acc32 = ops::exp2Q26(X);
        break;
    // Register and memory moves
    case 48:
        writeReg(*this, a, Y);
        break;
    case 49:
        writeReg(*this, a, mreg[m]);
        break;
    case 50:
        writeReg(*this, a, readSFR(s));
        break;
    case 51:
        mreg[m] = X;
        break;
    case 52:
        writeSFR(s, X);
        break;
    case 53:
        // The mreg index is the low seven bits of Y, so Y = 130 reads mreg[2].
        writeReg(*this, a, mreg[static_cast<unsigned>(Y) & 0x7F]);
        break;
    case 64:
        writeReg(*this, a, ops::acc64High(acc64));
        break;
    case 65:
        writeReg(*this, a, ops::acc64Low(acc64));
        break;
    case 66:
        acc64 = ops::withHigh(acc64, X);
        break;
    case 67:
        acc64 = ops::withLow(acc64, X);
        break;
    case 68:
        writeReg(*this, a, readDelay(off));
        break;
    case 69:
        writeDelay(off, X);
        break;
    case 70:
        writeReg(*this, a, readDelay(Y));
        break;
    case 71:
        // Here X is the address and Y the value written, while case 69 writes X at off.
        writeDelay(X, Y);
        break;
    case 72:
        writeReg(*this, a, readDelayDirect(Y));
        break;
    case 73:
        writeDelayDirect(X, Y);
        break;
    case 74:
        writeReg(*this, a, ops::sat64Read(acc64));
        break;
    case 75:
        writeReg(*this, a, immHigh);
        break;
    // Logic
    case 80:
        acc32 = ~X;
        break;
    case 81:
        acc32 = X | Y;
        break;
    case 82:
        acc32 = X | imm;
        break;
    case 83:
        acc32 = X & Y;
        break;
    case 84:
        acc32 = X & imm;
        break;
    case 85:
        acc32 = X ^ Y;
        break;
    case 86:
        acc32 = X ^ imm;
        break;
    // Skips
    case 87:
        skip = X >= 0;
        break;
    case 88:
        skip = X < 0;
        break;
    case 89:
        skip = X != 0;
        break;
    case 90:
        skip = X == 0;
        break;
    case 91:
        // XOR of two int32 values is negative exactly when their sign bits differ, so X = -1 with
        // acc = 5 skips.
        skip = (X ^ acc) < 0;
        break;
    case 92:
        skip = true;
        break;
    // Delay read and write around the last-read register R15
    case 96: {
        // Read half of a pair: the value read goes into creg[15] after acc32 is formed, and the
        // matching write case then uses it as R15.
        const std::int32_t v = readDelay(off);
        acc32 = ops::allpassRead(acc, K, v);
        creg[15] = v;
        break;
    }
    case 97:
        writeDelay(off, acc);
        // acc goes to the delay before acc32 changes, and R15 is creg[15] as it stood before this
        // word, such as the value a read case stored.
        acc32 = ops::allpassWrite(acc, K, R15);
        break;
    case 98: {
        const std::int32_t v = readDelay(off);
        acc32 = ops::allpassRead(acc, negSat(X), v);
        creg[15] = v;
        break;
    }
    case 99:
        writeDelay(off, acc);
        acc32 = ops::allpassWrite(acc, X, R15);
        break;
    case 100: {
        const std::int32_t v = readDelay(Y);
        acc32 = ops::allpassRead(acc, negSat(X), v);
        creg[15] = v;
        break;
    }
    case 101:
        writeDelay(Y, acc);
        acc32 = ops::allpassWrite(acc, X, R15);
        break;
    case 102: {
        const std::int32_t v = mreg[m];
        acc32 = ops::allpassRead(acc, negSat(X), v);
        creg[15] = v;
        break;
    }
    case 103:
        mreg[m] = acc;
        acc32 = ops::allpassWrite(acc, X, R15);
        break;
    // Modulated and fractional delay reads, user outputs
    case 104:
        // Bits 16..18 and bit 19 of the word are passed as two extra fields, along with the
        // last-read value R15.
        acc32 = ops::lfoDelayRead(*this, off, (w >> 16) & 7u, (w >> 19) & 1u, R15);
        break;
    case 105:
        acc32 = ops::rampDelayRead(*this, off, (w >> 16) & 1u, (w >> 18) & 3u);
        break;
    case 106:
        // Bit 5 of the word picks the output and the output takes bit sh of X, so X = 0x10 with sh
        // = 4 stores 1.
        userOut[(w >> 5) & 1u] =
            static_cast<std::int32_t>((static_cast<std::uint32_t>(X) >> sh) & 1u);
        break;
    case 107:
        acc32 = ops::fractionalDelayRead(delay.data(), delayPtr, off, X);
        break;
    default:
        break; // unreachable: isValidWord admitted only the opcodes above
    }
    // With pc = 10 and N = 2, a taken skip returns 13, passing over two words.
    return skip ? pc + N + 1 : pc + 1;
}

} // namespace fxcore
