// The per-sample run: generator updates, then one pass over the program in the form decoded by
// setProgram, then overflow and duty bookkeeping.
//
// The pass keeps the 32-register window in a local array (R0..R15, FLAGS, MREG0..13 at their
// window indexes), ACC32, ACC64 and the delay pointer in locals; it loads them from the members
// before the first word and stores them back after the last, so between samples the members hold
// the chip's state as usual. Operands are pre-extracted and every ACC32 operand has its own
// handler variant, so a handler is a handful of host instructions ending in its own indirect
// jump. On the development machine that jump alone costs about 0.9 ns, so the decoder also
// removes jumps: no-op runs collapse into one skip and copies of ACC32 fuse into the word before.
//
// Everything here must give the same bits as `step` (fxcore_step.cpp), the reference; the engine
// tests compare the two on a table of every opcode family and on random programs.

#include "fxcore_core.h"

#include "fxcore_core_ops.h"
#include "fxcore_decoder.h"
#include "fxcore_isa.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace fxcore {

// Each call handles one sample, and a call with no program loaded changes nothing, not even the
// counter or the delay pointer. The steps run in a fixed order: move the delay pointer, take the
// inputs, update the generators, publish the counter and flags, run the program once, then do the
// overflow and duty bookkeeping. Only after all of that does the sample counter advance.
void FXCoreCore::run(const float in[4]) {
    if (!programLoaded) return;
    // Subtracting in unsigned arithmetic and then masking makes the pointer wrap, so a delayPtr of
    // 0 becomes kDelayMask. Because every delay access adds its offset to the pointer, a cell
    // written at offset o this sample is found at offset o + 1 on the next sample.
    delayPtr = static_cast<std::int32_t>((static_cast<std::uint32_t>(delayPtr) - 1u) & kDelayMask);
    for (int i = 0; i < 4; ++i) {
        // Scaling by 2^31 turns a float sample into Q31, so 0.5 becomes 1073741824. A null `in`
        // feeds zero to all four channels.
        const std::int32_t q =
            in != nullptr ? ops::roundSat32(static_cast<double>(in[i]) * 2147483648.0) : 0;
        // The same quantized value goes into both `inputs` and SFR0..3, so the program reads each
        // input through its SFR index.
        inputs[i] = q;
        sfr[i] = q;
    }
    // The generators run before the pass so the program sees this sample's values. `flags` below
    // is read after updateTapTempo, so it picks up whatever tapStatus that call leaves behind.
    updatePots();
    updateLFOs();
    updateSwitches();
    updateTapTempo();
    nextNoise();
    // SFR46 receives the counter before the increment at the end of run, so it holds the same
    // value that the LoadCounter handler reads during this pass.
    sfr[46] = sampleCounter;
    // The flag word is built before the pass but updateOverflow runs after it. The overflow bits
    // the program sees therefore come from overflowFlags as it stood before this sample's update.
    // The mask keeps only bits 0..15 of the combined value.
    flags = static_cast<std::int32_t>((static_cast<std::uint32_t>(tapStatus) | overflowFlags) &
                                      0xFFFFu);
    // One pass over the decoded program. The window registers, the accumulators and the flags come
    // back to the members when it ends.
    runPass();
    // This runs after the pass so it can see what the program just did. Its result reaches the
    // program only through the next sample's flags.
    updateOverflow();

    // Duty bookkeeping runs once per sample that actually executed the program.
    accumulateDuty();
    // Incrementing in unsigned arithmetic wraps instead of overflowing a signed int, so 0x7FFFFFFF
    // steps to -2147483648 and the count goes on from there.
    sampleCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(sampleCounter) + 1u);
}

// Handler bodies, one per code family. X, Y and SETX stand for the operand access of the
// variant being generated (a window register or the ACC32 local); everything else is shared.
#define BODY_End(X, Y, SETX)                                                                       \
    endPc = static_cast<std::int32_t>(op - base);                                                  \
    goto done;
// An invalid word does not stop the pass. The decoder's imm is ORed into invalidGroups, so
// repeated invalid words of the same group set the same bits once.
#define BODY_Invalid(X, Y, SETX) invalidGroups |= static_cast<std::uint32_t>(op->imm);
// The body is empty, so this handler only steps to the next word.
#define BODY_Nop(X, Y, SETX)
#define BODY_ClrAcc64(X, Y, SETX) a64 = 0;
// The immediate is multiplied by the delay cell at this pass's pointer plus the offset. The
// product is added to ACC64 by the saturating 64-bit add.
#define BODY_MacID(X, Y, SETX) a64 = ops::satAdd64(a64, ops::mulFrac64(op->imm, D(OFF)));
// This reads the raw 16-bit cell rather than its Q31 value and passes it through eighthInUpperHalf
// before the multiply.
#define BODY_MacHID(X, Y, SETX)                                                                    \
    a64 = ops::satAdd64(a64, ops::mulFrac64(op->imm, ops::eighthInUpperHalf(cell(OFF))));
// The jump has no condition. SKIP takes op->imm as the distance from the current word.
#define BODY_Jmp(X, Y, SETX) SKIP();
// The value read from the delay is left in R15 so that the following Apb can use it as the third
// argument of allpassWrite. Any write to R15 between the two words changes that result.
#define BODY_Apa(X, Y, SETX)                                                                       \
    {                                                                                              \
        const std::int32_t v = D(OFF);                                                             \
        acc = ops::allpassRead(acc, op->imm, v);                                                   \
        R15 = v;                                                                                   \
    }
// The delay receives ACC32 as it was before allpassWrite replaces it, so the stored value and the
// new ACC32 differ.
#define BODY_Apb(X, Y, SETX)                                                                       \
    store(OFF, acc);                                                                               \
    acc = ops::allpassWrite(acc, op->imm, R15);
// The low three bits of imm select one of SFR34..41, and bit 3 negates the selected value. For
// example, imm 0x0A reads SFR36 negated. The flag records that this pass used an LFO delay read.
#define BODY_Chr(X, Y, SETX)                                                                       \
    {                                                                                              \
        std::int32_t lfo = sfr[34 + (op->imm & 7)];                                                \
        if (op->imm & 8) lfo = negSat(lfo);                                                        \
        acc = ops::lfoDelayReadExact(dly, dp, OFF, lfo, R15);                                      \
        lfoReadUsed = true;                                                                        \
    }
// Bit 0 of imm selects ramp 0 or ramp 1, and the remaining bits go to the read as a separate
// argument. For example, imm 5 uses ramp[1] with 2.
#define BODY_Pitch(X, Y, SETX)                                                                     \
    acc = ops::rampDelayReadExact(dly, dp, OFF, ramp[op->imm & 1],                                 \
                                  static_cast<unsigned>(op->imm) >> 1);                            \
    rampReadUsed = true;

// From here on, X is either the window register named by op->a or the ACC32 local, depending on
// the variant being generated.
#define BODY_Abs(X, Y, SETX) acc = ops::absSat(X);
#define BODY_AddWrapI(X, Y, SETX) acc = ops::wrapAdd(X, op->imm);
#define BODY_AddSatI(X, Y, SETX) acc = ops::satAdd(X, op->imm);
#define BODY_Shl(X, Y, SETX) acc = shl(X, op->imm);
#define BODY_SatShl(X, Y, SETX) acc = satShiftLeft(X, op->imm);
#define BODY_Shr(X, Y, SETX) acc = shrLogical(X, op->imm);
// The shift amount is taken from imm as decoded. SraR further down masks its register amount to
// 0..31.
#define BODY_Sra(X, Y, SETX) acc = (X) >> op->imm;
#define BODY_MacRI(X, Y, SETX) a64 = ops::satAdd64(a64, ops::mulFrac64(X, op->imm));
#define BODY_MacRD(X, Y, SETX) a64 = ops::satAdd64(a64, ops::mulFrac64(X, D(OFF)));
#define BODY_MacHRD(X, Y, SETX)                                                                    \
    a64 = ops::satAdd64(a64, ops::mulFrac64(X, ops::eighthInUpperHalf(cell(OFF))));
#define BODY_MulRI(X, Y, SETX) acc = ops::mulS31(X, op->imm);
#define BODY_Neg(X, Y, SETX) acc = negSat(X);
#define BODY_Log2(X, Y, SETX) acc = ops::log2Q26(X);
#define BODY_Exp2(X, Y, SETX) acc = ops::exp2Q26(X);
// This writes the mreg array itself, not the window copy in `w`.
#define BODY_StoreMreg(X, Y, SETX) mreg[op->imm] = X;
#define BODY_StoreSfr(X, Y, SETX) sfr[op->imm] = X;
// Only the low five bits are stored, so a value of 37 stores 5.
#define BODY_StoreSfrMask(X, Y, SETX) sfr[op->imm] = (X)&31;
// Writes to an output SFR go to two places, `sfr` and `outputs[imm - 4]`, so SFR4 drives
// outputs[0].
#define BODY_StoreOut(X, Y, SETX)                                                                  \
    sfr[op->imm] = X;                                                                              \
    outputs[op->imm - 4] = X;
// Only the upper half of ACC64 is replaced and the lower half stays as it was. LdAcc64L below does
// the reverse.
#define BODY_LdAcc64U(X, Y, SETX) a64 = ops::withHigh(a64, X);
#define BODY_LdAcc64L(X, Y, SETX) a64 = ops::withLow(a64, X);
#define BODY_WrDel(X, Y, SETX) store(OFF, X);
#define BODY_Not(X, Y, SETX) acc = ~(X);
#define BODY_OrI(X, Y, SETX) acc = (X) | op->imm;
#define BODY_AndI(X, Y, SETX) acc = (X)&op->imm;
#define BODY_XorI(X, Y, SETX) acc = (X) ^ op->imm;
// Each conditional jump tests X and takes the same SKIP as the unconditional jump when the test
// holds.
#define BODY_Jgez(X, Y, SETX)                                                                      \
    if ((X) >= 0) SKIP();
#define BODY_Jneg(X, Y, SETX)                                                                      \
    if ((X) < 0) SKIP();
#define BODY_Jnz(X, Y, SETX)                                                                       \
    if ((X) != 0) SKIP();
#define BODY_Jz(X, Y, SETX)                                                                        \
    if ((X) == 0) SKIP();
// The XOR of two values is negative exactly when their signs differ. For example, X = -1 and acc =
// 5 takes the jump. In the variant where X is acc itself, the jump is never taken.
#define BODY_Jzc(X, Y, SETX)                                                                       \
    if (((X) ^ acc) < 0) SKIP();
// Unlike Apa, the coefficient comes from X and is negated. The delay value again goes to R15 for
// the matching write half.
#define BODY_Apra(X, Y, SETX)                                                                      \
    {                                                                                              \
        const std::int32_t v = D(OFF);                                                             \
        acc = ops::allpassRead(acc, negSat(X), v);                                                 \
        R15 = v;                                                                                   \
    }
// X is used as is, without negation, and the delay receives the pre-write ACC32.
#define BODY_Aprb(X, Y, SETX)                                                                      \
    {                                                                                              \
        const std::int32_t x = X;                                                                  \
        store(OFF, acc);                                                                           \
        acc = ops::allpassWrite(acc, x, R15);                                                      \
    }
// op->x here is a window index, so the read sees writes that earlier words in this pass made to
// MREG0..13.
#define BODY_ApmaW(X, Y, SETX)                                                                     \
    {                                                                                              \
        const std::int32_t v = w[op->x]; /* MREG0..13 */                                           \
        acc = ops::allpassRead(acc, negSat(X), v);                                                 \
        R15 = v;                                                                                   \
    }
// For MREGs outside the window, the value is read from the member array.
#define BODY_ApmaM(X, Y, SETX)                                                                     \
    {                                                                                              \
        const std::int32_t v = mreg[op->x];                                                        \
        acc = ops::allpassRead(acc, negSat(X), v);                                                 \
        R15 = v;                                                                                   \
    }
// The window slot receives ACC32 as it was before allpassWrite.
#define BODY_ApmbW(X, Y, SETX)                                                                     \
    {                                                                                              \
        const std::int32_t x = X;                                                                  \
        const std::int32_t before = acc;                                                           \
        w[op->x] = before; /* MREG0..13 */                                                         \
        acc = ops::allpassWrite(before, x, R15);                                                   \
    }
// This is the counterpart of ApmbW for MREGs outside the window: the member array receives the
// pre-write ACC32.
#define BODY_ApmbM(X, Y, SETX)                                                                     \
    mreg[op->x] = acc;                                                                             \
    acc = ops::allpassWrite(acc, X, R15);
// Bit imm of X becomes userOut[op->x] as 0 or 1. For example, X = 4 with imm 2 gives 1.
#define BODY_SetUser(X, Y, SETX)                                                                   \
    userOut[op->x] = static_cast<std::int32_t>((static_cast<std::uint32_t>(X) >> op->imm) & 1u);
// The X operand is passed to fractionalDelayRead together with the offset and the member delayPtr.
#define BODY_Interp(X, Y, SETX) acc = ops::fractionalDelayRead(dly, delayPtr, OFF, X);

// From here on, both operands vary by variant: X and Y are each either a window register or ACC32.
#define BODY_AddWrap(X, Y, SETX) acc = ops::wrapAdd(X, Y);
#define BODY_AddSat(X, Y, SETX) acc = ops::satAdd(X, Y);
#define BODY_SubWrap(X, Y, SETX) acc = ops::wrapSub(X, Y);
#define BODY_SubSat(X, Y, SETX) acc = ops::satSub(X, Y);
#define BODY_ShlR(X, Y, SETX) acc = shl(X, Y);
#define BODY_SatShlR(X, Y, SETX) acc = satShiftLeft(X, Y);
#define BODY_ShrR(X, Y, SETX) acc = shrLogical(X, Y);
// The register shift amount is masked to 0..31, so Y = 33 shifts by 1.
#define BODY_SraR(X, Y, SETX) acc = (X) >> ((Y)&31);
#define BODY_MacRR(X, Y, SETX) a64 = ops::satAdd64(a64, ops::mulFrac64(X, Y));
// Y is arithmetically shifted right by three before the multiply, which is an eighth of Y rounded
// toward minus infinity.
#define BODY_MacHRR(X, Y, SETX) a64 = ops::satAdd64(a64, ops::mulFrac64(X, (Y) >> 3));
#define BODY_MulRR(X, Y, SETX) acc = ops::mulS31(X, Y);
#define BODY_Or(X, Y, SETX) acc = (X) | (Y);
#define BODY_And(X, Y, SETX) acc = (X) & (Y);
#define BODY_Xor(X, Y, SETX) acc = (X) ^ (Y);
// The address comes from X, relative to this pass's delay pointer, and the value stored is Y.
#define BODY_WrDelX(X, Y, SETX) store(static_cast<std::uint32_t>(X), Y);
// The address is absolute: only masked, with no pointer added. The same address therefore names
// the same cell on every sample.
#define BODY_WrDir(X, Y, SETX) dly[static_cast<std::uint32_t>(X) & kDelayMask] = ops::q31ToCell(Y);
// The delay offset comes from register Y, and the coefficient is X negated, as in Apra.
#define BODY_Aprra(X, Y, SETX)                                                                     \
    {                                                                                              \
        const std::int32_t v = D(static_cast<std::uint32_t>(Y));                                   \
        acc = ops::allpassRead(acc, negSat(X), v);                                                 \
        R15 = v;                                                                                   \
    }
// This is the register-addressed write half: ACC32 is stored at offset Y, and X is used unnegated.
#define BODY_Aprrb(X, Y, SETX)                                                                     \
    {                                                                                              \
        const std::int32_t x = X;                                                                  \
        store(static_cast<std::uint32_t>(Y), acc);                                                 \
        acc = ops::allpassWrite(acc, x, R15);                                                      \
    }

// SETX chooses the destination, either window register op->a or ACC32, so a copy is a single
// store.
#define BODY_Move(X, Y, SETX) SETX(Y);
// The index is Y masked to 0..127; for example, 130 gives 2. Indexes below kWindowMregs read the
// window copy, because during the pass it holds the current values and the member array holds
// stale ones.
#define BODY_LoadMregX(X, Y, SETX)                                                                 \
    {                                                                                              \
        const std::uint32_t i = static_cast<std::uint32_t>(Y) & 0x7Fu;                             \
        SETX(i < kWindowMregs ? w[kMregBase + i] : mreg[i]);                                       \
    }
// The offset comes from register Y, relative to this pass's pointer.
#define BODY_RdDelX(X, Y, SETX) SETX(D(static_cast<std::uint32_t>(Y)));
// This is the absolute-address read that matches WrDir, converted from the cell to Q31.
#define BODY_RdDir(X, Y, SETX)                                                                     \
    SETX(ops::cellToQ31(dly[static_cast<std::uint32_t>(Y) & kDelayMask]));

// This reads the member array directly through imm as decoded.
#define BODY_LoadMreg(X, Y, SETX) SETX(mreg[op->imm]);
#define BODY_LoadSfr(X, Y, SETX) SETX(sfr[op->imm]);
// The value is the counter before this sample's increment, the same one already in SFR46.
#define BODY_LoadCounter(X, Y, SETX) SETX(sampleCounter);
#define BODY_RdAcc64U(X, Y, SETX) SETX(ops::acc64High(a64));
#define BODY_RdAcc64L(X, Y, SETX) SETX(ops::acc64Low(a64));
#define BODY_RdDel(X, Y, SETX) SETX(D(OFF));
#define BODY_Sat64(X, Y, SETX) SETX(ops::sat64Read(a64));
#define BODY_LoadImm(X, Y, SETX) SETX(op->imm);

// With bindOnly, this rewrites each decoded entry's handler code into the address of its label and
// returns without running anything. The rewrite reads `handler` as an index into kLabels, so a
// program has to be bound once after decoding and before it runs. In switch builds the codes are
// used as they are.
void FXCoreCore::runPass(bool bindOnly) {
    using namespace decoded;
    using Op = DecodedOp;
#if defined(__GNUC__) && !defined(FXCORE_SWITCH_DISPATCH)
    // Threaded dispatch: every handler ends in its own indirect jump, which predicts far better
    // than one shared switch.
#define LABEL_ADDR_1(name) &&L_##name,
// Within each family, the addresses are listed in the same variant order as the handlers generated
// further down. The static_assert checks only the count of entries, not their order.
#define LABEL_ADDR_2(name) &&L_##name##_R, &&L_##name##_A,
#define LABEL_ADDR_4(name) &&L_##name##_RR, &&L_##name##_RA, &&L_##name##_AR, &&L_##name##_AA,
#define LABEL_ADDR_1S(name) &&L_##name##_S,
#define LABEL_ADDR_2S(name) &&L_##name##_RS, &&L_##name##_AS,
#define LABEL_ADDR_4S(name) &&L_##name##_RRS, &&L_##name##_RAS, &&L_##name##_ARS, &&L_##name##_AAS,
#define LABEL_ADDR_P(c1, f1, v1, c2, f2, v2) &&L_##c1##_then_##c2,
#define LABEL_ADDR_3(c1, f1, v1, c2, f2, v2, c3, f3, v3) &&L_##c1##_then_##c2##_then_##c3,
#define LABEL_ADDR_Q(c1, f1, v1, c2, f2, v2, c3, f3, v3, c4, f4, v4)                               \
    &&L_##c1##_then_##c2##_then_##c3##_then_##c4,
    // A static table of label addresses, filled in the order of the code lists. Its entries are
    // valid only as jump targets inside this function.
    static const void* const kLabels[] = {
        FXCORE_PLAIN_OPS(LABEL_ADDR_1) FXCORE_X_OPS(LABEL_ADDR_2) FXCORE_XY_OPS(LABEL_ADDR_4)
            FXCORE_DY_OPS(LABEL_ADDR_4) FXCORE_D_OPS(LABEL_ADDR_2)
                FXCORE_PLAIN_SAVE_OPS(LABEL_ADDR_1S) FXCORE_X_SAVE_OPS(LABEL_ADDR_2S)
                    FXCORE_XY_SAVE_OPS(LABEL_ADDR_4S) FXCORE_PAIR_OPS(LABEL_ADDR_P)
                        FXCORE_TRIPLE_OPS(LABEL_ADDR_3) FXCORE_QUAD_OPS(LABEL_ADDR_Q)};
    // The assertion checks that the table has exactly one address for each code.
    static_assert(std::size(kLabels) == kCodeCount, "one handler per code, in code order");
    // Binding happens here because label addresses cannot be taken outside this function.
    if (bindOnly) {
        for (Op& entry : decoded_)
            entry.handler = reinterpret_cast<std::uintptr_t>(kLabels[entry.handler]);
        return;
    }
// Every handler ends with its own jump to the address stored in the next word's `handler` field.
#define DISPATCH() goto* reinterpret_cast<const void*>(op->handler)
#define LABEL(name) L_##name:
#else
    // In switch builds, DISPATCH jumps back to the switch at `dispatch`, and each LABEL becomes a
    // case of that switch.
    if (bindOnly) return; // the switch dispatches on the codes themselves
#define DISPATCH() goto dispatch
#define LABEL(name) case name:
#endif
    // The window in a local array, except ACC32, which has a local of its own (w[kAcc] is never
    // read: the decoder sent every ACC32 operand to a variant that uses `acc`).
    std::int32_t w[32];
    // The window is loaded from the members before the first word and written back at `done`.
    // Handlers touch only this copy.
    for (int i = 0; i < 16; ++i) w[i] = creg[i];
    std::int32_t acc = acc32;
    // The slot is zeroed only so that it holds a defined value.
    w[kAcc] = 0;
    w[17] = flags;
    for (unsigned i = 0; i < kWindowMregs; ++i) w[kMregBase + i] = mreg[i];
    std::int64_t a64 = acc64;
    // The delay pointer is fixed at its value for this sample, so every relative access in the
    // pass uses the same base.
    std::int16_t* const dly = delay.data();
    const std::uint32_t dp = static_cast<std::uint32_t>(delayPtr);
    const Op* const base = decoded_;
    // SKIP compares its target against this length to tell whether a jump leaves the program.
    const std::int32_t length = programLength;
    const Op* op = base;
    // endPc is set by End and by any skip that runs off the end. In switch builds, reaching the
    // `kCodeCount` case leaves it at 0.
    std::int32_t endPc = 0;

    // D reads a cell relative to the pointer and returns it in Q31. `cell` returns the raw 16-bit
    // value, and `store` converts back from Q31 before writing.
    const auto D = [dly, dp](std::uint32_t o) -> std::int32_t {
        return ops::cellToQ31(dly[(dp + o) & kDelayMask]);
    };
    const auto cell = [dly, dp](std::uint32_t o) -> std::int32_t {
        return dly[(dp + o) & kDelayMask];
    };
    const auto store = [dly, dp](std::uint32_t o, std::int32_t v) {
        dly[(dp + o) & kDelayMask] = ops::q31ToCell(v);
    };

// Macros for operand access: OFF is the delay offset or index carried in op->x.
#define OFF (static_cast<std::uint32_t>(op->x))
#define R15 (w[15])
// XR is the register named by op->a and YR the register named by op->x, both in the local window.
#define XR (w[op->a])
#define YR (w[op->x])
#define SET_R(v) (w[op->a] = (v))
// SET_R and SET_A are the two destination choices used by copy and load handlers.
#define SET_A(v) (acc = (v))

// NEXT steps to the following decoded word and dispatches on it.
#define NEXT()                                                                                     \
    do {                                                                                           \
        ++op;                                                                                      \
        DISPATCH();                                                                                \
    } while (0)
    // The fused copy of ACC32 (the next word, cpy_cc t, acc32), then the word after it.
#define SAVE_NEXT()                                                                                \
    do {                                                                                           \
        w[op->t] = acc;                                                                            \
        op += 2;                                                                                   \
        DISPATCH();                                                                                \
    } while (0)
    // A taken skip continues at pc + N + 1; a target at or past the end ends the pass there.
#define SKIP()                                                                                     \
    do {                                                                                           \
        const std::int32_t target = static_cast<std::int32_t>(op - base) + op->imm;                \
        if (target >= length) {                                                                    \
            endPc = target;                                                                        \
            goto done;                                                                             \
        }                                                                                          \
        op = base + target;                                                                        \
        DISPATCH();                                                                                \
    } while (0)

// A single handler for a label whose operand access is given explicitly.
#define HANDLER(label, x, y, set)                                                                  \
    LABEL(label) {                                                                                 \
        BODY_##label(x, y, set) NEXT();                                                            \
    }
// Handlers for plain operations, with register access only. Their bodies do not use X or Y.
#define HANDLERS_1(name)                                                                           \
    LABEL(name) {                                                                                  \
        BODY_##name(XR, YR, SET_R) NEXT();                                                         \
    }
// Two variants of each single-operand handler: the _R variant reads the window register and the _A
// variant reads the ACC32 local.
#define HANDLERS_X(name)                                                                           \
    LABEL(name##_R) {                                                                              \
        BODY_##name(XR, YR, SET_R) NEXT();                                                         \
    }                                                                                              \
    LABEL(name##_A) {                                                                              \
        BODY_##name(acc, YR, SET_R) NEXT();                                                        \
    }
// Four variants of each two-operand handler, covering every combination of register and ACC32 for
// X and Y.
#define HANDLERS_XY(name)                                                                          \
    LABEL(name##_RR) {                                                                             \
        BODY_##name(XR, YR, SET_R) NEXT();                                                         \
    }                                                                                              \
    LABEL(name##_RA) {                                                                             \
        BODY_##name(XR, acc, SET_R) NEXT();                                                        \
    }                                                                                              \
    LABEL(name##_AR) {                                                                             \
        BODY_##name(acc, YR, SET_R) NEXT();                                                        \
    }                                                                                              \
    LABEL(name##_AA) {                                                                             \
        BODY_##name(acc, acc, SET_R) NEXT();                                                       \
    }
    // Destination first, then Y.
#define HANDLERS_DY(name)                                                                          \
    LABEL(name##_RR) {                                                                             \
        BODY_##name(XR, YR, SET_R) NEXT();                                                         \
    }                                                                                              \
    LABEL(name##_RA) {                                                                             \
        BODY_##name(XR, acc, SET_R) NEXT();                                                        \
    }                                                                                              \
    LABEL(name##_AR) {                                                                             \
        BODY_##name(XR, YR, SET_A) NEXT();                                                         \
    }                                                                                              \
    LABEL(name##_AA) {                                                                             \
        BODY_##name(XR, acc, SET_A) NEXT();                                                        \
    }
// Here X always stays a register, and only the destination of SETX changes between the two
// variants.
#define HANDLERS_D(name)                                                                           \
    LABEL(name##_R) {                                                                              \
        BODY_##name(XR, YR, SET_R) NEXT();                                                         \
    }                                                                                              \
    LABEL(name##_A) {                                                                              \
        BODY_##name(XR, YR, SET_A) NEXT();                                                         \
    }

// The save variants end with SAVE_NEXT. It copies ACC32 to w[op->t] and moves past the fused copy
// word, which stays in the decoded array so that jump targets still count words one to one.
#define HANDLERS_1S(name)                                                                          \
    LABEL(name##_S) {                                                                              \
        BODY_##name(XR, YR, SET_R) SAVE_NEXT();                                                    \
    }
// These are the save forms of the single-operand variants.
#define HANDLERS_XS(name)                                                                          \
    LABEL(name##_RS) {                                                                             \
        BODY_##name(XR, YR, SET_R) SAVE_NEXT();                                                    \
    }                                                                                              \
    LABEL(name##_AS) {                                                                             \
        BODY_##name(acc, YR, SET_R) SAVE_NEXT();                                                   \
    }
// These are the save forms of the two-operand variants.
#define HANDLERS_XYS(name)                                                                         \
    LABEL(name##_RRS) {                                                                            \
        BODY_##name(XR, YR, SET_R) SAVE_NEXT();                                                    \
    }                                                                                              \
    LABEL(name##_RAS) {                                                                            \
        BODY_##name(XR, acc, SET_R) SAVE_NEXT();                                                   \
    }                                                                                              \
    LABEL(name##_ARS) {                                                                            \
        BODY_##name(acc, YR, SET_R) SAVE_NEXT();                                                   \
    }                                                                                              \
    LABEL(name##_AAS) {                                                                            \
        BODY_##name(acc, acc, SET_R) SAVE_NEXT();                                                  \
    }

    // Operand access and the step past the word, per operand variant of a superinstruction's
    // parts (see FXCORE_PAIR_OPS).
#define ARGS_P (XR, YR, SET_R)
// Each ARGS entry is the operand tuple for one variant suffix. The D-prefixed tuples keep X as a
// register and vary only the destination.
#define ARGS_S (XR, YR, SET_R)
#define ARGS_R (XR, YR, SET_R)
#define ARGS_A (acc, YR, SET_R)
#define ARGS_RS (XR, YR, SET_R)
#define ARGS_AS (acc, YR, SET_R)
#define ARGS_RR (XR, YR, SET_R)
#define ARGS_RA (XR, acc, SET_R)
#define ARGS_AR (acc, YR, SET_R)
#define ARGS_AA (acc, acc, SET_R)
#define ARGS_RRS (XR, YR, SET_R)
#define ARGS_RAS (XR, acc, SET_R)
#define ARGS_ARS (acc, YR, SET_R)
#define ARGS_AAS (acc, acc, SET_R)
#define ARGS_DRR (XR, YR, SET_R)
#define ARGS_DRA (XR, acc, SET_R)
#define ARGS_DAR (XR, YR, SET_A)
#define ARGS_DAA (XR, acc, SET_A)
#define ARGS_DR (XR, YR, SET_R)
#define ARGS_DA (XR, YR, SET_A)
// A superinstruction runs each part's STEP before the next part, so each body reads the op fields
// of its own word. A saving part also copies ACC32 and steps past the fused copy word.
#define STEP_ONE ++op;
#define STEP_SAVE                                                                                  \
    w[op->t] = acc;                                                                                \
    op += 2;
#define STEP_P STEP_ONE
#define STEP_R STEP_ONE
#define STEP_A STEP_ONE
#define STEP_RR STEP_ONE
#define STEP_RA STEP_ONE
#define STEP_AR STEP_ONE
#define STEP_AA STEP_ONE
#define STEP_DRR STEP_ONE
#define STEP_DRA STEP_ONE
#define STEP_DAR STEP_ONE
#define STEP_DAA STEP_ONE
#define STEP_DR STEP_ONE
#define STEP_DA STEP_ONE
#define STEP_S STEP_SAVE
#define STEP_RS STEP_SAVE
#define STEP_AS STEP_SAVE
#define STEP_RRS STEP_SAVE
#define STEP_RAS STEP_SAVE
#define STEP_ARS STEP_SAVE
#define STEP_AAS STEP_SAVE
// `body args` expands to a call-like macro use such as BODY_Abs (XR, YR, SET_R), which lets the
// operand tuples be chosen by name.
#define APPLY(body, args) body args
// A pair runs two words in one handler with a single dispatch at the end. The steps leave op at
// the word after the pair.
#define HANDLERS_P(c1, f1, v1, c2, f2, v2)                                                         \
    LABEL(c1##_then_##c2) {                                                                        \
        APPLY(BODY_##f1, ARGS_##v1) STEP_##v1 APPLY(BODY_##f2, ARGS_##v2) STEP_##v2 DISPATCH();    \
    }
// A triple works the same way with three parts and one dispatch.
#define HANDLERS_3(c1, f1, v1, c2, f2, v2, c3, f3, v3)                                             \
    LABEL(c1##_then_##c2##_then_##c3) {                                                            \
        APPLY(BODY_##f1, ARGS_##v1)                                                                \
        STEP_##v1 APPLY(BODY_##f2, ARGS_##v2) STEP_##v2 APPLY(BODY_##f3, ARGS_##v3) STEP_##v3      \
        DISPATCH();                                                                                \
    }
// A quad works the same way with four parts and one dispatch.
#define HANDLERS_Q(c1, f1, v1, c2, f2, v2, c3, f3, v3, c4, f4, v4)                                 \
    LABEL(c1##_then_##c2##_then_##c3##_then_##c4) {                                                \
        APPLY(BODY_##f1, ARGS_##v1)                                                                \
        STEP_##v1 APPLY(BODY_##f2, ARGS_##v2) STEP_##v2 APPLY(BODY_##f3, ARGS_##v3)                \
            STEP_##v3 APPLY(BODY_##f4, ARGS_##v4) STEP_##v4                                        \
            DISPATCH();                                                                            \
    }

    // clang-format off
#if defined(__GNUC__) && !defined(FXCORE_SWITCH_DISPATCH)
    DISPATCH();
#else
// In switch builds, the fallback dispatch switches on the code stored in each decoded word.
dispatch:
    switch (static_cast<Code>(op->handler)) {
#endif
    // Each expansion places the handlers in the code lists' order, so the threaded table and these
    // labels stay in step.
    FXCORE_PLAIN_OPS(HANDLERS_1)
    FXCORE_X_OPS(HANDLERS_X)
    FXCORE_XY_OPS(HANDLERS_XY)
    FXCORE_DY_OPS(HANDLERS_DY)
    FXCORE_D_OPS(HANDLERS_D)
    FXCORE_PLAIN_SAVE_OPS(HANDLERS_1S)
    FXCORE_X_SAVE_OPS(HANDLERS_XS)
    FXCORE_XY_SAVE_OPS(HANDLERS_XYS)
    FXCORE_PAIR_OPS(HANDLERS_P)
    FXCORE_TRIPLE_OPS(HANDLERS_3)
    FXCORE_QUAD_OPS(HANDLERS_Q)
#if !defined(__GNUC__) || defined(FXCORE_SWITCH_DISPATCH)
    case kCodeCount: break;
    }
#endif

// Every way out of the pass ends here, both End and skips that run past the end. The write-back
// below is what makes the members hold the chip's state between samples.
done:
    // lastPc records where the pass stopped: the End word's index or the out-of-range jump target.
    lastPc = endPc;
    // The window is copied back to the members. ACC32 comes from its own local, not from the kAcc
    // slot.
    for (int i = 0; i < 16; ++i) creg[i] = w[i];
    acc32 = acc;
    flags = w[17];
    for (unsigned i = 0; i < kWindowMregs; ++i) mreg[i] = w[kMregBase + i];
    // ACC64 is stored last. The macros are then undefined so they do not leak into the rest of the
    // file.
    acc64 = a64;

#undef OFF
#undef R15
#undef XR
#undef YR
#undef SET_R
#undef SET_A
#undef LABEL_ADDR_1
#undef LABEL_ADDR_2
#undef LABEL_ADDR_4
#undef LABEL_ADDR_1S
#undef LABEL_ADDR_2S
#undef LABEL_ADDR_4S
#undef LABEL_ADDR_P
#undef LABEL_ADDR_3
#undef LABEL_ADDR_Q
#undef HANDLERS_P
#undef HANDLERS_3
#undef HANDLERS_Q
#undef APPLY
#undef STEP_ONE
#undef STEP_SAVE
#undef SAVE_NEXT
#undef HANDLERS_1S
#undef HANDLERS_XS
#undef HANDLERS_XYS
#undef DISPATCH
#undef LABEL
#undef NEXT
#undef SKIP
#undef HANDLER
#undef HANDLERS_1
#undef HANDLERS_X
#undef HANDLERS_XY
#undef HANDLERS_DY
#undef HANDLERS_D
}
// clang-format on

} // namespace fxcore
