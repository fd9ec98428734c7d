#pragma once

// Decoding of program memory into the compact form that the per-sample pass dispatches on:
// one handler code per operation, with operands extracted once (register-window indexes, delay
// offsets, sign-extended or shifted constants, skip distances). MREG0..13 are part of the
// register window, so the MREG instructions that name them decode to window operations.
// Internal to the engine.

#include "fxcore_core.h"

#include <cstdint>

namespace fxcore {

namespace decoded {

// Register-window indexes.
inline constexpr unsigned kAcc = 16;
inline constexpr unsigned kMregBase = 18;    // MREG0 is window index 18
inline constexpr unsigned kWindowMregs = 14; // MREG0..13 are in the window

// Handler codes of the decoded form, in five groups. X is window register a, Y window register
// x; "off" is x; constants, coefficients and skip distances are in imm. ACC32 is the operand
// nearly every word reads or writes, so the pass keeps it in a local of its own, and every
// window operand that names it (index 16) is decoded into a handler variant that uses the local:
//   suffix _R / _A      X (or the destination) is a plain window register / ACC32;
//   suffix _RR .. _AA   first letter X (or the destination), second letter Y.
// The decoder picks the variant (withAcc); handlers never test an index at run time.

// clang-format off
// No window operand.
#define FXCORE_PLAIN_OPS(H)                                                                        \
    H(End)      /* end of the pass: the program's length was reached */                           \
    H(Invalid)  /* invalidGroups |= imm */                                                         \
    H(Nop)      /* a valid word without effect (a write to a read-only SFR) */                     \
    H(ClrAcc64)                                                                                    \
    H(MacID)    /* ACC64 += mulFrac64(imm, D(off)) */                                              \
    H(MacHID)   /* ACC64 += mulFrac64(imm, (c(off) >> 3) << 16) */                                 \
    H(Jmp)      /* skips: imm = N + 1 */                                                           \
    H(Apa)      /* K in imm */                                                                     \
    H(Apb)                                                                                         \
    H(Chr)      /* imm = select | negate << 3 */                                                   \
    H(Pitch)    /* imm = ramp | length select << 1 */

// Read X.
#define FXCORE_X_OPS(H)                                                                            \
    H(Abs) H(AddWrapI) H(AddSatI) H(Shl) H(SatShl) H(Shr) H(Sra) H(MacRI) H(MacRD) H(MacHRD)       \
    H(MulRI) H(Neg) H(Log2) H(Exp2) H(StoreMreg) H(StoreSfr) H(StoreSfrMask) H(StoreOut)           \
    H(LdAcc64U) H(LdAcc64L) H(WrDel) H(Not) H(OrI) H(AndI) H(XorI) H(Jgez) H(Jneg) H(Jnz) H(Jz)    \
    H(Jzc) H(Apra) H(Aprb) H(ApmaW) H(ApmaM) H(ApmbW) H(ApmbM) H(SetUser) H(Interp)

// Read X and Y.
#define FXCORE_XY_OPS(H)                                                                           \
    H(AddWrap) H(AddSat) H(SubWrap) H(SubSat) H(ShlR) H(SatShlR) H(ShrR) H(SraR) H(MacRR)          \
    H(MacHRR) H(MulRR) H(Or) H(And) H(Xor) H(WrDelX) H(WrDir) H(Aprra) H(Aprrb)

// Write register a from Y.
#define FXCORE_DY_OPS(H) H(Move) H(LoadMregX) H(RdDelX) H(RdDir)

// Write register a.
#define FXCORE_D_OPS(H)                                                                            \
    H(LoadMreg) H(LoadSfr) H(LoadCounter) H(RdAcc64U) H(RdAcc64L) H(RdDel) H(Sat64) H(LoadImm)

// Fusion: a word that leaves its result in ACC32, followed by a copy of ACC32 into another
// window register (cpy_cc r, acc32, or cpy_mc of MREG0..13), runs as one handler that does
// both and passes over the copy. The copy keeps its own decoded entry, so a skip that lands
// on it still finds it. These families have such "and copy" (_S) variants.
#define FXCORE_PLAIN_SAVE_OPS(H) H(Apa) H(Apb) H(Chr) H(Pitch)
#define FXCORE_X_SAVE_OPS(H)                                                                       \
    H(Abs) H(AddWrapI) H(AddSatI) H(Shl) H(SatShl) H(Shr) H(Sra) H(MulRI) H(Neg) H(Exp2) H(Not)    \
    H(OrI) H(AndI) H(XorI) H(Apra) H(Aprb) H(Interp)
#define FXCORE_XY_SAVE_OPS(H)                                                                      \
    H(AddWrap) H(AddSat) H(SubWrap) H(SubSat) H(MulRR) H(Or) H(And) H(Xor)
// clang-format on

#define FXCORE_CODE_1(name) name,
#define FXCORE_CODE_2(name) name##_R, name##_A,
#define FXCORE_CODE_4(name) name##_RR, name##_RA, name##_AR, name##_AA,
#define FXCORE_CODE_1S(name) name##_S,
#define FXCORE_CODE_2S(name) name##_RS, name##_AS,
#define FXCORE_CODE_4S(name) name##_RRS, name##_RAS, name##_ARS, name##_AAS,
enum Code : std::uint16_t {
    FXCORE_PLAIN_OPS(FXCORE_CODE_1) FXCORE_X_OPS(FXCORE_CODE_2) FXCORE_XY_OPS(FXCORE_CODE_4)
        FXCORE_DY_OPS(FXCORE_CODE_4) FXCORE_D_OPS(FXCORE_CODE_2)
            FXCORE_PLAIN_SAVE_OPS(FXCORE_CODE_1S) FXCORE_X_SAVE_OPS(FXCORE_CODE_2S)
                FXCORE_XY_SAVE_OPS(FXCORE_CODE_4S) kCodeCount
};
#undef FXCORE_CODE_1
#undef FXCORE_CODE_2
#undef FXCORE_CODE_4
#undef FXCORE_CODE_1S
#undef FXCORE_CODE_2S
#undef FXCORE_CODE_4S

// The variant of a _R/_A or _RR.._AA family for the operand indexes it reads.
[[nodiscard]] constexpr Code withAcc(Code firstOfFamily, unsigned first) {
    return static_cast<Code>(firstOfFamily + (first == kAcc ? 1 : 0));
}
[[nodiscard]] constexpr Code withAcc(Code firstOfFamily, unsigned first, unsigned second) {
    return static_cast<Code>(firstOfFamily + (first == kAcc ? 2 : 0) + (second == kAcc ? 1 : 0));
}

} // namespace decoded

struct Decoder {
    using Op = FXCoreCore::DecodedOp;

    // One word on its own, exactly as step executes it.
    [[nodiscard]] static Op decodeWord(std::uint32_t w);
    // Decodes program[0 .. programLength), then joins what can run as one handler (runs of
    // words without effect, fused copies of ACC32), and fills every later entry with the
    // end-of-pass sentinel. Allocates nothing: setProgram calls it on the audio thread.
    static void decodeProgram(FXCoreCore& core);
};

} // namespace fxcore
