#include "fxcore_decoder.h"

#include "fxcore_core_ops.h"
#include "fxcore_isa.h"

#include <algorithm>
#include <array>

namespace fxcore {

using namespace decoded;
using Op = Decoder::Op;
using Core = FXCoreCore;

namespace {

[[nodiscard]] constexpr Op make(Code code, unsigned a = 0, unsigned x = 0, std::int32_t imm = 0) {
    return Op{static_cast<std::uintptr_t>(code), static_cast<std::uint8_t>(a), 0,
              static_cast<std::uint16_t>(x), imm};
}

// The "and copy ACC32" variant of each code that has one, else kCodeCount.
constexpr auto kSaveVariant = [] {
    std::array<Code, kCodeCount> table{};
    table.fill(kCodeCount);
#define FXCORE_SAVE_1(name) table[name] = name##_S;
#define FXCORE_SAVE_2(name) table[name##_R] = name##_RS, table[name##_A] = name##_AS;
#define FXCORE_SAVE_4(name)                                                                        \
    table[name##_RR] = name##_RRS, table[name##_RA] = name##_RAS, table[name##_AR] = name##_ARS,   \
    table[name##_AA] = name##_AAS;
    FXCORE_PLAIN_SAVE_OPS(FXCORE_SAVE_1)
    FXCORE_X_SAVE_OPS(FXCORE_SAVE_2)
    FXCORE_XY_SAVE_OPS(FXCORE_SAVE_4)
#undef FXCORE_SAVE_1
#undef FXCORE_SAVE_2
#undef FXCORE_SAVE_4
    return table;
}();

// Words per code: two for the "and copy ACC32" codes, one for the rest.
constexpr auto kLength = [] {
    std::array<std::uint8_t, kCodeCount> table{};
    table.fill(1);
    for (unsigned c = 0; c < kCodeCount; ++c)
        if (kSaveVariant[c] != kCodeCount) table[kSaveVariant[c]] = 2;
    return table;
}();

// The variant of a code that reads ACC32 instead of its X (window index a) or its Y (index x)
// operand, else kCodeCount. Destinations are never replaced.
struct ForwardTables {
    std::array<Code, kCodeCount> x{};
    std::array<Code, kCodeCount> y{};
};
constexpr ForwardTables kForward = [] {
    ForwardTables t;
    t.x.fill(kCodeCount);
    t.y.fill(kCodeCount);
#define FXCORE_FWD_X(name) t.x[name##_R] = name##_A;
#define FXCORE_FWD_XS(name) t.x[name##_RS] = name##_AS;
#define FXCORE_FWD_XY(name)                                                                        \
    t.x[name##_RR] = name##_AR, t.x[name##_RA] = name##_AA, t.y[name##_RR] = name##_RA,            \
    t.y[name##_AR] = name##_AA;
#define FXCORE_FWD_XYS(name)                                                                       \
    t.x[name##_RRS] = name##_ARS, t.x[name##_RAS] = name##_AAS, t.y[name##_RRS] = name##_RAS,      \
    t.y[name##_ARS] = name##_AAS;
#define FXCORE_FWD_DY(name) t.y[name##_RR] = name##_RA, t.y[name##_AR] = name##_AA;
    FXCORE_X_OPS(FXCORE_FWD_X)
    FXCORE_X_SAVE_OPS(FXCORE_FWD_XS)
    FXCORE_XY_OPS(FXCORE_FWD_XY)
    FXCORE_XY_SAVE_OPS(FXCORE_FWD_XYS)
    FXCORE_DY_OPS(FXCORE_FWD_DY)
#undef FXCORE_FWD_X
#undef FXCORE_FWD_XS
#undef FXCORE_FWD_XY
#undef FXCORE_FWD_XYS
#undef FXCORE_FWD_DY
    return t;
}();

// The superinstructions: the codes they join, in order, and their own code.
struct Joined {
    Code parts[4];
    unsigned count;
    Code code;
};
constexpr Joined kJoined[] = {
#define FXCORE_JOINED_2(c1, f1, v1, c2, f2, v2) {{c1, c2}, 2, c1##_then_##c2},
#define FXCORE_JOINED_3(c1, f1, v1, c2, f2, v2, c3, f3, v3)                                        \
    {{c1, c2, c3}, 3, c1##_then_##c2##_then_##c3},
#define FXCORE_JOINED_4(c1, f1, v1, c2, f2, v2, c3, f3, v3, c4, f4, v4)                            \
    {{c1, c2, c3, c4}, 4, c1##_then_##c2##_then_##c3##_then_##c4},
    FXCORE_PAIR_OPS(FXCORE_JOINED_2) FXCORE_TRIPLE_OPS(FXCORE_JOINED_3)
        FXCORE_QUAD_OPS(FXCORE_JOINED_4)
#undef FXCORE_JOINED_2
#undef FXCORE_JOINED_3
#undef FXCORE_JOINED_4
};

// The window register that equals ACC32 after `op` runs as `code` (a fused or plain copy of
// ACC32), else kAcc.
[[nodiscard]] unsigned copiedTo(Code code, const Op& op) {
    return kLength[code] == 2 ? op.t : code == Move_RA ? op.a : kAcc;
}

// The code with which `op` runs right after a word that left ACC32 in window register `reg`.
[[nodiscard]] Code forwarded(const Op& op, unsigned reg) {
    auto code = static_cast<Code>(op.handler);
    if (reg == kAcc) return code;
    if (kForward.x[code] != kCodeCount && op.a == reg) code = kForward.x[code];
    if (kForward.y[code] != kCodeCount && op.x == reg) code = kForward.y[code];
    return code;
}

// A word that changes nothing: a write to a read-only SFR, or a skip over no word (the no-op
// that assemblers pad programs with).
[[nodiscard]] bool changesNothing(const Op& op) {
    return op.handler == Nop || (op.handler == Jmp && op.imm == 1);
}

// cpy_cc r, acc32 (or cpy_mc of MREG0..13): a copy of ACC32 into another window register.
[[nodiscard]] bool copiesAcc(const Op& op) {
    return op.handler == Move_RA;
}

[[nodiscard]] Op invalid(std::uint32_t w) {
    return make(Invalid, 0, 0, static_cast<std::int32_t>(1u << (w >> 28)));
}

} // namespace

Op Decoder::decodeWord(std::uint32_t w) {
    if (!isa::isValidWord(w)) return invalid(w);
    const unsigned a = isa::aOf(w);
    const unsigned b = isa::bOf(w);
    const std::int32_t K = static_cast<std::int32_t>(static_cast<std::uint32_t>(isa::kOf(w)) << 24);
    const std::int32_t imm = static_cast<std::int32_t>(isa::immOf(w));
    const std::int32_t simm = isa::simmOf(w);
    const std::int32_t immHigh = simm * 65536; // imm << 16 as an int32
    const unsigned off = isa::offOf(w);
    const std::int32_t skip = static_cast<std::int32_t>(isa::nOf(w)) + 1;
    const unsigned m = isa::mOf(w);
    const unsigned s = isa::sOf(w);
    const std::int32_t sh = static_cast<std::int32_t>(w & 0x1Fu);
    const auto index = [](unsigned v) { return static_cast<std::int32_t>(v); };

    switch (isa::opcodeOf(w)) {
    case 0:
        return make(withAcc(Abs_R, a), a);
    case 1:
        return make(ClrAcc64);
    case 2:
        return make(withAcc(AddWrapI_R, a), a, 0, simm);
    case 3:
        return make(withAcc(AddWrap_RR, a, b), a, b);
    case 4:
        return make(withAcc(AddSat_RR, a, b), a, b);
    case 5:
        return make(withAcc(AddSatI_R, a), a, 0, immHigh);
    case 6:
        return make(withAcc(SubWrap_RR, a, b), a, b);
    case 7:
        return make(withAcc(SubSat_RR, a, b), a, b);
    case 8:
        return make(withAcc(Shl_R, a), a, 0, sh);
    case 9:
        return make(withAcc(ShlR_RR, a, b), a, b);
    case 10:
        return make(withAcc(SatShl_R, a), a, 0, sh);
    case 11:
        return make(withAcc(SatShlR_RR, a, b), a, b);
    case 12:
        return make(withAcc(Shr_R, a), a, 0, sh);
    case 13:
        return make(withAcc(ShrR_RR, a, b), a, b);
    case 14:
        return make(withAcc(Sra_R, a), a, 0, sh);
    case 15:
        return make(withAcc(SraR_RR, a, b), a, b);
    case 16:
        return make(withAcc(MacRR_RR, a, b), a, b);
    case 17:
        return make(withAcc(MacRI_R, a), a, 0, immHigh);
    case 18:
        return make(withAcc(MacRD_R, a), a, off);
    case 19:
        return make(MacID, 0, off, K);
    case 20:
        return make(withAcc(MacHRR_RR, a, b), a, b);
    // The immediate divided by 8 is a constant: an ordinary multiply by it.
    case 21:
        return make(withAcc(MacRI_R, a), a, 0, ops::eighthInUpperHalf(simm));
    case 22:
        return make(withAcc(MacHRD_R, a), a, off);
    case 23:
        return make(MacHID, 0, off, K);
    case 24:
        return make(withAcc(MulRR_RR, a, b), a, b);
    case 25:
        return make(withAcc(MulRI_R, a), a, 0, immHigh);
    case 26:
        return make(withAcc(Neg_R, a), a);
    case 27:
        return make(withAcc(Log2_R, a), a);
    case 28:
        return make(withAcc(Exp2_R, a), a);
    case 48:
        return make(withAcc(Move_RR, a, b), a, b);
    case 49:
        return m < kWindowMregs ? make(withAcc(Move_RR, a, kMregBase + m), a, kMregBase + m)
                                : make(withAcc(LoadMreg_R, a), a, 0, index(m));
    case 50:
        if (s == 46) return make(withAcc(LoadCounter_R, a), a);
        if (s >= static_cast<unsigned>(Core::kSfrCount) || (s >= 4 && s <= 7))
            return make(withAcc(LoadImm_R, a), a, 0, 0); // reads as 0
        return make(withAcc(LoadSfr_R, a), a, 0, index(s));
    case 51:
        return m < kWindowMregs ? make(withAcc(Move_RR, kMregBase + m, a), kMregBase + m, a)
                                : make(withAcc(StoreMreg_R, a), a, 0, index(m));
    case 52:
        if (s >= 4 && s <= 7) return make(withAcc(StoreOut_R, a), a, 0, index(s));
        if (s >= 10 && s <= 15) return make(withAcc(StoreSfrMask_R, a), a, 0, index(s));
        if ((s >= 28 && s <= 33) || s == 44) return make(withAcc(StoreSfr_R, a), a, 0, index(s));
        return make(Nop); // read-only or missing SFR
    case 53:
        return make(withAcc(LoadMregX_RR, a, b), a, b);
    case 64:
        return make(withAcc(RdAcc64U_R, a), a);
    case 65:
        return make(withAcc(RdAcc64L_R, a), a);
    case 66:
        return make(withAcc(LdAcc64U_R, a), a);
    case 67:
        return make(withAcc(LdAcc64L_R, a), a);
    case 68:
        return make(withAcc(RdDel_R, a), a, off);
    case 69:
        return make(withAcc(WrDel_R, a), a, off);
    case 70:
        return make(withAcc(RdDelX_RR, a, b), a, b);
    case 71:
        return make(withAcc(WrDelX_RR, a, b), a, b);
    case 72:
        return make(withAcc(RdDir_RR, a, b), a, b);
    case 73:
        return make(withAcc(WrDir_RR, a, b), a, b);
    case 74:
        return make(withAcc(Sat64_R, a), a);
    case 75:
        return make(withAcc(LoadImm_R, a), a, 0, immHigh);
    case 80:
        return make(withAcc(Not_R, a), a);
    case 81:
        return make(withAcc(Or_RR, a, b), a, b);
    case 82:
        return make(withAcc(OrI_R, a), a, 0, imm);
    case 83:
        return make(withAcc(And_RR, a, b), a, b);
    case 84:
        return make(withAcc(AndI_R, a), a, 0, imm);
    case 85:
        return make(withAcc(Xor_RR, a, b), a, b);
    case 86:
        return make(withAcc(XorI_R, a), a, 0, imm);
    case 87:
        return make(withAcc(Jgez_R, a), a, 0, skip);
    case 88:
        return make(withAcc(Jneg_R, a), a, 0, skip);
    case 89:
        return make(withAcc(Jnz_R, a), a, 0, skip);
    case 90:
        return make(withAcc(Jz_R, a), a, 0, skip);
    case 91:
        return make(withAcc(Jzc_R, a), a, 0, skip);
    case 92:
        return make(Jmp, 0, 0, skip);
    case 96:
        return make(Apa, 0, off, K);
    case 97:
        return make(Apb, 0, off, K);
    case 98:
        return make(withAcc(Apra_R, a), a, off);
    case 99:
        return make(withAcc(Aprb_R, a), a, off);
    case 100:
        return make(withAcc(Aprra_RR, a, b), a, b);
    case 101:
        return make(withAcc(Aprrb_RR, a, b), a, b);
    case 102:
        return m < kWindowMregs ? make(withAcc(ApmaW_R, a), a, kMregBase + m)
                                : make(withAcc(ApmaM_R, a), a, m);
    case 103:
        return m < kWindowMregs ? make(withAcc(ApmbW_R, a), a, kMregBase + m)
                                : make(withAcc(ApmbM_R, a), a, m);
    case 104:
        return make(Chr, 0, off, index((w >> 16) & 0xFu)); // select | negate << 3
    case 105:
        return make(Pitch, 0, off, index(((w >> 16) & 1u) | (((w >> 18) & 3u) << 1)));
    case 106:
        return make(withAcc(SetUser_R, a), a, (w >> 5) & 1u, sh);
    case 107:
        return make(withAcc(Interp_R, a), a, off);
    default:
        return invalid(w); // isValidWord admitted only the opcodes above
    }
}

void Decoder::decodeProgram(FXCoreCore& core) {
    const int n = std::clamp(core.programLength, 0, Core::kProgramSize);
    Op* const ops = core.decoded_;
    for (int pc = 0; pc < n; ++pc) ops[pc] = decodeWord(core.program[pc]);
    std::fill(ops + n, ops + Core::kProgramSize + 1, make(End));

    // A run of words that change nothing becomes one skip to the run's end from each of its
    // words (any of them may be a skip target). Back to front, so each sees the run after it.
    for (int pc = n - 1; pc >= 0; --pc) {
        if (!changesNothing(ops[pc])) continue;
        const int next = pc + 1;
        const int runEnd =
            next < n && ops[next].handler == Jmp && changesNothing(decodeWord(core.program[next]))
                ? next + ops[next].imm
                : next;
        ops[pc] = make(Jmp, 0, 0, runEnd - pc);
    }

    for (int pc = 0; pc + 1 < n; ++pc) {
        const Code save = kSaveVariant[ops[pc].handler];
        if (save == kCodeCount || !copiesAcc(ops[pc + 1])) continue;
        ops[pc].handler = save;
        ops[pc].t = ops[pc + 1].a;
    }

    // Superinstructions. From each entry the pass runs straight on unless a skip is taken, so
    // back to front, each entry takes the choice (its own code, or a superinstruction that starts
    // with it) that leaves the fewest jumps to the end. The codes of the entries after it are
    // read from `plain`, since the entries themselves may have become superinstructions already.
    std::array<Code, Core::kProgramSize + 1> plain;
    std::array<std::uint16_t, Core::kProgramSize + 8> jumps{};
    for (int pc = 0; pc <= n; ++pc) plain[pc] = static_cast<Code>(ops[pc].handler);
    for (int pc = n - 1; pc >= 0; --pc) {
        const Code first = plain[pc];
        jumps[pc] = static_cast<std::uint16_t>(1 + jumps[pc + kLength[first]]);
        for (const Joined& j : kJoined) {
            if (j.parts[0] != first) continue;
            int at = pc;
            unsigned copy = copiedTo(first, ops[pc]);
            unsigned k = 1;
            for (; k < j.count; ++k) {
                const int next = at + kLength[j.parts[k - 1]];
                if (next >= n) break;
                Op op = ops[next];
                op.handler = plain[next];
                const Code code = forwarded(op, copy);
                if (code != j.parts[k]) break;
                copy = copiedTo(code, op);
                at = next;
            }
            if (k < j.count) continue;
            const int after = at + kLength[j.parts[j.count - 1]];
            if (1 + jumps[after] < jumps[pc]) {
                jumps[pc] = static_cast<std::uint16_t>(1 + jumps[after]);
                ops[pc].handler = j.code;
            }
        }
    }
    core.runPass(/*bindOnly=*/true);
}

} // namespace fxcore
