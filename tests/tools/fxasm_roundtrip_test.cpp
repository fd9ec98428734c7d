// Assembled images read back by the engine's own loader, and run on the emulator: what the
// assembler meant is what the chip gets.

#include "assembler.h"
#include "fxcore_core.h"
#include "fxcore_program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Joins all diagnostics, one per line, so a failed expectation shows every fault.
std::string errorsOf(const fxasm::Result& r) {
    std::string out;
    for (const fxasm::Diagnostic& d : r.errors) out += d.text() + "\n";
    return out;
}

// Assembles, writes the image and loads it; the load must be clean.
fxcore::FXCoreProgram loadAssembled(const std::string& source, fxasm::Options options = {}) {
    const fxasm::Result r = fxasm::assemble(source, options);
    EXPECT_TRUE(r.ok) << errorsOf(r);
    fxcore::FXCoreProgram program;
    // The loader reads exactly the text writeHex produced; it must accept it without error or
    // warning and recover the same words.
    const fxcore::FXCoreProgram::Result load = program.loadFromText(fxasm::writeHex(r.image));
    EXPECT_TRUE(load.ok) << load.error;
    EXPECT_TRUE(load.warnings.empty()) << load.warnings.front();
    EXPECT_EQ(program.words, r.image.words);
    return program;
}

// Compares field by field so a failure names the register or SFR index: 16 core registers, 128
// MREGs, 49 SFR slots and the loader's separate counters.
void expectSamePresets(const fxcore::FXCoreCore::Presets& got,
                       const fxcore::FXCoreCore::Presets& want) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got.creg[i], want.creg[i]) << "R" << i;
    for (int i = 0; i < 128; ++i) EXPECT_EQ(got.mreg[i], want.mreg[i]) << "MREG" << i;
    for (int i = 0; i < 49; ++i) EXPECT_EQ(got.sfr[i], want.sfr[i]) << "SFR" << i;
    EXPECT_EQ(got.userOutInit[0], want.userOutInit[0]);
    EXPECT_EQ(got.userOutInit[1], want.userOutInit[1]);
    EXPECT_EQ(got.tapHoldSamples, want.tapHoldSamples);
    EXPECT_EQ(got.tapDebounceSamples, want.tapDebounceSamples);
    EXPECT_EQ(got.switchDebounceSamples, want.switchDebounceSamples);
    EXPECT_EQ(got.auxCount0, want.auxCount0);
    EXPECT_EQ(got.auxCount1, want.auxCount1);
}

TEST(RoundTrip, ProgramThatSetsNothingLoadsTheDefaults) {
    const fxcore::FXCoreProgram program = loadAssembled("clracc64\n");
    // With no directive the assembled SFR record equals defaultSfrRecord(), which the loader must
    // turn into its own default presets.
    expectSamePresets(program.presets, fxcore::FXCoreProgram::defaultPresets());
}

TEST(RoundTrip, EveryStartValueLandsWhereTheLoaderReadsIt) {
    const fxcore::FXCoreProgram program = loadAssembled(R"(
        .mem line 1000
        .creg r0 0.5
        .creg r7 line#
        .creg r15 -3
        .mreg mr0 1
        .mreg mr64 0x12345678
        .mreg mr127 -0.25
        .sreg pot0_k 0
        .sreg pot1_k 31
        .sreg pot2_k 3
        .sreg pot5_k 17
        .sreg lfo0_f 0.001
        .sreg lfo3_f 12345
        .sreg ramp0_f -0.5
        .sreg.i ramp1_f 7.9
        .sreg maxtempo 96000
        .sreg taptempo 24000
        .sreg tapstkrld 65535
        .sreg tapdbrld 0
        .sreg swdbrld 100
        .sreg.i prgdbrld 1000.75 * 2
        .sreg oflrld 2
        .sreg usr1 1
        rddel r1, line
        wrdel line, r1
    )");

    // r0 0.5 gives trunc(0.5 * 2147483647) = 1073741823, and r7 takes line# = 0 + 1000. mr127
    // -0.25 gives -536870911, lfo0_f 0.001 gives 2147483 and ramp0_f -0.5 gives -1073741823.
    // .sreg.i cuts 7.9 to 7 and 1000.75 * 2 = 2001.5 to 2001. pot3_k and pot4_k are never set and
    // keep 10.
    fxcore::FXCoreCore::Presets want = fxcore::FXCoreProgram::defaultPresets();
    want.creg[0] = 1073741823;
    want.creg[7] = 1000;
    want.creg[15] = -3;
    want.mreg[0] = 1;
    want.mreg[64] = 0x12345678;
    want.mreg[127] = -536870911;
    const int shifts[6] = {0, 31, 3, 10, 10, 17};
    for (int pot = 0; pot < 6; ++pot) want.sfr[10 + pot] = shifts[pot];
    want.sfr[28] = 2147483;
    want.sfr[31] = 12345;
    want.sfr[32] = -1073741823;
    want.sfr[33] = 7;
    want.sfr[44] = 96000;
    want.sfr[45] = 24000;
    want.tapHoldSamples = 65535;
    want.tapDebounceSamples = 0;
    want.switchDebounceSamples = 100;
    want.auxCount0 = 2001;
    want.auxCount1 = 2;
    want.userOutInit[0] = 0;
    want.userOutInit[1] = 1;
    expectSamePresets(program.presets, want);
}

TEST(RoundTrip, FullChipLoadsEveryWord) {
    // The jmp at word 0 skips the 1023 addi words to reach end at word 1024: the longest program
    // and a 1023-word skip. The last word is addi r15, 1023.
    std::string source = "jmp end\n";
    for (int i = 1; i < 1024; ++i)
        source += "addi r" + std::to_string(i % 16) + ", " + std::to_string(i) + "\n";
    source += "end:\n";
    const fxcore::FXCoreProgram program = loadAssembled(source);
    ASSERT_EQ(program.words.size(), 1024u);
    EXPECT_EQ(program.words[1023], 0x040F03FFu);
}

// ---- Running what was assembled ----

class Running : public ::testing::Test {
protected:
    // Assembles, loads through the text image and applies the result to `core`, so every test runs
    // what the loader read back.
    void load(const std::string& source, fxasm::Options options = {}) {
        loadAssembled(source, options).applyTo(core);
    }
    std::int32_t out0() const { return core.outputs[0]; }

    fxcore::FXCoreCore core;
};

TEST_F(Running, StartValueReachesTheOutput) {
    load(".creg r1 0.5\ncpy_sc out0, r1\n");
    core.run(nullptr);
    // 0.5 as a start value is 1073741823, copied unchanged to out0.
    EXPECT_EQ(out0(), 1073741823);
}

TEST_F(Running, ForwardSkipPassesOverTheWordsBetween) {
    // r1 is nonzero, so jnz skips the copy of r2 and out0 keeps r1's value.
    load(".creg r1 0.5\n.creg r2 0.25\n"
         "cpy_sc out0, r1\n"
         "jnz r1, over\n"
         "cpy_sc out0, r2\n"
         "over:\n");
    core.run(nullptr);
    EXPECT_EQ(out0(), 1073741823);
}

// The padding word must change nothing: here ACC32 carries a value from one sample into the
// next, which a padding of `abs r0` (word 0) would overwrite.
TEST_F(Running, PaddingIsATrueNoOp) {
    // Pads the two-word program to 346 words. Two runs are needed so that the second run's copy
    // sees the acc32 value that addi left behind in the first.
    load("cpy_sc out0, acc32\naddi r1, 0x1234\n", {.padTo = 346});
    core.run(nullptr);
    core.run(nullptr);
    EXPECT_EQ(out0(), 0x1234);
    EXPECT_EQ(core.invalidGroups, 0u);
}

TEST_F(Running, DelayBlocksAndCoefficientsWorkTogether) {
    // Writes 0.5 into the line, reads it back one sample later at the next cell, scaled by
    // 0.5 through the coefficient field.
    load(".mem line 4\n.creg r1 0.5\n"
         "wrdel line, r1\n"
         "clracc64\n"
         "macid 0.5, line+1\n"
         "rdacc64u r2\n"
         "cpy_sc out0, r2\n");
    core.run(nullptr);
    core.run(nullptr);
    // Cell holds 0x3FFF; K = 0x3F << 24; 2 * K * D / 2^32 = the upper word of ACC64.
    const std::int64_t d = std::int64_t{0x3FFF} << 16;
    const std::int64_t k = std::int64_t{0x3F} << 24;
    EXPECT_EQ(out0(), static_cast<std::int32_t>((2 * k * d) >> 32));
}

} // namespace
