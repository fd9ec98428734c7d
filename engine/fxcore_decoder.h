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

// Superinstructions: frequent successions in DSP code run as one handler, which saves the jump
// between them (the dearest part of a short word). Each entry names the codes it joins, each as
// (code, body family, operand variant); a joined code may itself be a fused "and copy" code, so
// one handler covers up to four words. The words after the first keep their own entries (a skip
// may land on them), and the handler reads their operands there. Operand variants: P plain,
// R/A (X), RR..AA (X, Y), DRR..DAA (destination, Y), DR/DA (destination), and the same with a
// trailing S for "and copy ACC32". A joined word that reads the register that the word before it
// has just copied ACC32 into reads ACC32 instead (same value, no trip through memory): the
// decoder picks that variant.
#define FXCORE_PAIR_OPS(J)                                                                         \
    J(AddSatI_A, AddSatI, A, AddSatI_A, AddSatI, A)                                                \
    J(AddSatI_A, AddSatI, A, AddSatI_AS, AddSatI, AS)                                              \
    J(MacRD_R, MacRD, R, MacRD_R, MacRD, R)                                                        \
    J(MacRD_R, MacRD, R, MacID, MacID, P)                                                          \
    J(MacID, MacID, P, MacID, MacID, P)                                                            \
    J(MacID, MacID, P, MacRD_R, MacRD, R)                                                          \
    J(MacID, MacID, P, MacHRD_R, MacHRD, R)                                                        \
    J(MacID, MacID, P, RdAcc64U_R, RdAcc64U, DR)                                                   \
    J(MacID, MacID, P, Sat64_A, Sat64, DA)                                                         \
    J(MacID, MacID, P, Sat64_R, Sat64, DR)                                                         \
    J(ClrAcc64, ClrAcc64, P, MacRD_R, MacRD, R)                                                    \
    J(ClrAcc64, ClrAcc64, P, MacID, MacID, P)                                                      \
    J(MacRI_R, MacRI, R, MacRI_R, MacRI, R)                                                        \
    J(MacRD_R, MacRD, R, MacRI_R, MacRI, R)                                                        \
    J(MacRI_R, MacRI, R, MacRD_R, MacRD, R)                                                        \
    J(MacRR_RR, MacRR, RR, MacRR_RR, MacRR, RR)                                                    \
    J(Apa, Apa, P, Apb, Apb, P)                                                                    \
    J(Apa, Apa, P, Apb_S, Apb, S)                                                                  \
    J(Apra_R, Apra, R, Aprb_R, Aprb, R)                                                            \
    J(Apra_R, Apra, R, Aprb_RS, Aprb, RS)                                                          \
    J(MulRR_RR, MulRR, RR, AddSat_AR, AddSat, AR)                                                  \
    J(MulRR_RR, MulRR, RR, AddSat_ARS, AddSat, ARS)                                                \
    J(MulRR_AR, MulRR, AR, AddSat_AR, AddSat, AR)                                                  \
    J(MulRR_AR, MulRR, AR, AddSat_ARS, AddSat, ARS)                                                \
    J(MulRI_R, MulRI, R, AddSat_AR, AddSat, AR)                                                    \
    J(MulRI_R, MulRI, R, AddSatI_AS, AddSatI, AS)                                                  \
    J(MulRI_A, MulRI, A, AddSat_AR, AddSat, AR)                                                    \
    J(SubSat_ARS, SubSat, ARS, MulRR_AR, MulRR, AR)                                                \
    J(SubSat_ARS, SubSat, ARS, MulRR_RA, MulRR, RA)                                                \
    J(AddSat_AR, AddSat, AR, Sra_AS, Sra, AS)                                                      \
    J(AddSat_ARS, AddSat, ARS, MulRR_RR, MulRR, RR)                                                \
    J(AddSat_ARS, AddSat, ARS, LoadMreg_R, LoadMreg, DR)                                           \
    J(AddSat_ARS, AddSat, ARS, Jgez_A, Jgez, A)                                                    \
    J(AddSat_ARS, AddSat, ARS, RdDel_R, RdDel, DR)                                                 \
    J(LoadMreg_R, LoadMreg, DR, MulRR_RR, MulRR, RR)                                               \
    J(LoadSfr_R, LoadSfr, DR, MulRI_R, MulRI, R)                                                   \
    J(RdDel_R, RdDel, DR, MulRR_RR, MulRR, RR)                                                     \
    J(RdDel_R, RdDel, DR, SubSat_RR, SubSat, RR)                                                   \
    J(Sra_AS, Sra, AS, WrDel_A, WrDel, A)                                                          \
    J(WrDel_A, WrDel, A, SubSat_ARS, SubSat, ARS)                                                  \
    J(Jgez_A, Jgez, A, Neg_AS, Neg, AS)                                                            \
    J(Sat64_R, Sat64, DR, WrDel_R, WrDel, R)                                                       \
    J(Shr_A, Shr, A, AddWrap_AR, AddWrap, AR)                                                      \
    J(Sra_R, Sra, R, Shr_A, Shr, A)                                                                \
    J(AddWrap_AR, AddWrap, AR, WrDel_A, WrDel, A)                                                  \
    J(AddSat_AR, AddSat, AR, StoreMreg_A, StoreMreg, A)                                            \
    J(MulRI_A, MulRI, A, AddSat_ARS, AddSat, ARS)                                                  \
    J(MulRI_R, MulRI, R, AddSat_ARS, AddSat, ARS)
// Three and four words: the same, one more code each.
#define FXCORE_TRIPLE_OPS(J)                                                                       \
    J(AddSatI_A, AddSatI, A, AddSatI_A, AddSatI, A, AddSatI_A, AddSatI, A)                         \
    J(AddSatI_A, AddSatI, A, AddSatI_A, AddSatI, A, AddSatI_AS, AddSatI, AS)                       \
    J(MacID, MacID, P, MacID, MacID, P, MacID, MacID, P)                                           \
    J(SubSat_ARS, SubSat, ARS, MulRR_AR, MulRR, AR, AddSat_ARS, AddSat, ARS)                       \
    J(LoadMreg_R, LoadMreg, DR, MulRR_RR, MulRR, RR, AddSat_ARS, AddSat, ARS)                      \
    J(Move_RR, Move, DRR, MulRR_RR, MulRR, RR, AddSat_ARS, AddSat, ARS)                            \
    J(MulRR_RR, MulRR, RR, AddSat_AR, AddSat, AR, Sra_AS, Sra, AS)                                 \
    J(LoadSfr_R, LoadSfr, DR, MulRI_R, MulRI, R, AddSatI_AS, AddSatI, AS)                          \
    J(RdDel_R, RdDel, DR, MulRR_RR, MulRR, RR, AddSat_AR, AddSat, AR)                              \
    J(Sra_AS, Sra, AS, WrDel_A, WrDel, A, SubSat_ARS, SubSat, ARS)
#define FXCORE_QUAD_OPS(J)                                                                         \
    J(AddSatI_A, AddSatI, A, AddSatI_A, AddSatI, A, AddSatI_A, AddSatI, A, AddSatI_A, AddSatI, A)  \
    J(MacID, MacID, P, MacID, MacID, P, MacID, MacID, P, MacID, MacID, P)                          \
    J(Apa, Apa, P, Apb, Apb, P, Apa, Apa, P, Apb, Apb, P)                                          \
    J(Apa, Apa, P, Apb, Apb, P, Apa, Apa, P, Apb_S, Apb, S)
// clang-format on

#define FXCORE_CODE_1(name) name,
#define FXCORE_CODE_2(name) name##_R, name##_A,
#define FXCORE_CODE_4(name) name##_RR, name##_RA, name##_AR, name##_AA,
#define FXCORE_CODE_1S(name) name##_S,
#define FXCORE_CODE_2S(name) name##_RS, name##_AS,
#define FXCORE_CODE_4S(name) name##_RRS, name##_RAS, name##_ARS, name##_AAS,
#define FXCORE_CODE_P(c1, f1, v1, c2, f2, v2) c1##_then_##c2,
#define FXCORE_CODE_3(c1, f1, v1, c2, f2, v2, c3, f3, v3) c1##_then_##c2##_then_##c3,
#define FXCORE_CODE_Q(c1, f1, v1, c2, f2, v2, c3, f3, v3, c4, f4, v4)                              \
    c1##_then_##c2##_then_##c3##_then_##c4,
enum Code : std::uint16_t {
    FXCORE_PLAIN_OPS(FXCORE_CODE_1) FXCORE_X_OPS(FXCORE_CODE_2) FXCORE_XY_OPS(FXCORE_CODE_4)
        FXCORE_DY_OPS(FXCORE_CODE_4) FXCORE_D_OPS(FXCORE_CODE_2)
            FXCORE_PLAIN_SAVE_OPS(FXCORE_CODE_1S) FXCORE_X_SAVE_OPS(FXCORE_CODE_2S)
                FXCORE_XY_SAVE_OPS(FXCORE_CODE_4S) FXCORE_PAIR_OPS(FXCORE_CODE_P)
                    FXCORE_TRIPLE_OPS(FXCORE_CODE_3) FXCORE_QUAD_OPS(FXCORE_CODE_Q) kCodeCount
};
#undef FXCORE_CODE_P
#undef FXCORE_CODE_3
#undef FXCORE_CODE_Q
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
