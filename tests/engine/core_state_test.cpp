// Construction, reset, presets and program loading; the SFR and delay-memory rules; outputs.

#include "core_test_support.h"

#include <cmath>
#include <limits>
#include <memory>

namespace fxcore::test {
namespace {

using namespace enc;

// Largest positive Q31 value; the delay and interpolation cases use it to reach the top of the
// range.
constexpr std::int32_t kMax = INT32_MAX;

// Heap-allocated: a core is large (program memory and its decoded form live inside it).
std::unique_ptr<Core> makeCore() {
    return std::make_unique<Core>();
}

// Every preset field gets a distinct nonzero value, so after setPresets a test can tell preset
// values from construction defaults; userOutInit[0] is 5, yet the reset test expects userOut[0] to
// read 1.
Core::Presets busyPresets() {
    Core::Presets p;
    for (int i = 0; i < 16; ++i) p.creg[i] = 100 + i;
    for (int i = 0; i < 128; ++i) p.mreg[i] = -i;
    for (int i = 0; i < 49; ++i) p.sfr[i] = 1000 + i;
    p.userOutInit[0] = 5;
    p.userOutInit[1] = 0;
    p.tapHoldSamples = 10;
    p.tapDebounceSamples = 2;
    p.switchDebounceSamples = 3;
    p.auxCount0 = 7;
    p.auxCount1 = 8;
    return p;
}

// Pins the defaults a new core starts with: no program, a 32768-cell delay memory, 48 kHz, the
// fixed noise seed, and all outputs at zero.
TEST(CoreLifecycle, ConstructionGivesTheIdleChip) {
    auto c = makeCore();
    EXPECT_FALSE(c->programLoaded);
    EXPECT_EQ(c->programLength, 0);
    EXPECT_EQ(c->delay.size(), 32768u);
    EXPECT_EQ(c->sampleRate, 48000.0);
    EXPECT_EQ(c->noiseState, 0x2545F491u);
    EXPECT_EQ(c->pinWord, 0x7Fu);
    EXPECT_EQ(c->switchState, 0x3Fu);
    EXPECT_EQ(c->tapPrev, 1);
    EXPECT_EQ(c->presets.tapHoldSamples, 36000);
    EXPECT_EQ(c->presets.tapDebounceSamples, 480);
    EXPECT_EQ(c->presets.switchDebounceSamples, 480);
    EXPECT_EQ(c->presets.auxCount0, 2400);
    EXPECT_EQ(c->presets.auxCount1, 960);
    EXPECT_EQ(c->presets.sfr[10], 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c->getOutput(i), 0.0f);
}

// Machine::of snapshots every field an instruction or sample can change, so an empty differences
// string means run touched nothing at all.
TEST(CoreLifecycle, RunDoesNothingWithoutAProgram) {
    auto c = makeCore();
    const Machine before = Machine::of(*c);
    const float in[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    c->run(in);
    EXPECT_EQ(differences(Machine::of(*c), before), "");
    EXPECT_EQ(c->dutyCount(), 0);
}

TEST(CoreLifecycle, SetPresetsResetsIntoThem) {
    auto c = makeCore();
    const std::uint32_t word = isa::kNopWord;
    ASSERT_TRUE(c->setProgram(&word, 1));
    // One sample is run before the state is dirtied by hand, so the reset has counters and flags
    // to clear.
    c->run(nullptr);
    c->delay[5] = 9;
    c->outputs[2] = 4;
    c->lfoReadUsed = c->rampReadUsed = true;
    c->invalidGroups = 3;
    c->potRaw[0] = 4095;
    c->tapping = 1;
    // Saved so the test can show the noise generator keeps its state across setPresets.
    const std::uint32_t noise = c->noiseState;
    c->sampleRate = 44100.0;

    const Core::Presets p = busyPresets();
    c->setPresets(p);
    EXPECT_EQ(c->creg[3], 103);
    EXPECT_EQ(c->mreg[127], -127);
    EXPECT_EQ(c->sfr[48], 1048);
    EXPECT_EQ(c->sfr[46], 1046); // the preset stays in the SFR; readSFR answers the counter
    EXPECT_EQ(c->readSFR(46), 0);
    EXPECT_EQ(c->acc32, 0);
    EXPECT_EQ(c->flags, 0);
    EXPECT_EQ(c->acc64, 0);
    EXPECT_EQ(c->delay[5], 0);
    EXPECT_EQ(c->delayPtr, 0);
    EXPECT_EQ(c->sampleCounter, 0);
    EXPECT_EQ(c->userOut[0], 1);
    EXPECT_EQ(c->userOut[1], 0);
    EXPECT_EQ(c->outputs[2], 0);
    EXPECT_FALSE(c->lfoReadUsed);
    EXPECT_FALSE(c->rampReadUsed);
    EXPECT_EQ(c->invalidGroups, 0u);
    EXPECT_EQ(c->potRaw[0], 0);
    EXPECT_EQ(c->tapping, 0);
    EXPECT_EQ(c->lastPc, 0);
    // Kept across reset: program, presets, noise, sample rate.
    EXPECT_TRUE(c->programLoaded);
    EXPECT_EQ(c->program[0], word);
    EXPECT_EQ(c->presets.auxCount1, 8);
    EXPECT_EQ(c->noiseState, noise);
    EXPECT_EQ(c->sampleRate, 44100.0);
}

// 2000 words are offered but only the first 1024 are kept; setProgram also resets, which clears
// the creg[0] value set just before.
TEST(CoreLifecycle, SetProgramLoadsAtMost1024WordsAndResets) {
    auto c = makeCore();
    std::vector<std::uint32_t> words(2000, isa::kNopWord);
    c->creg[0] = 77;
    EXPECT_TRUE(c->setProgram(words.data(), words.size()));
    EXPECT_EQ(c->programLength, 1024);
    EXPECT_TRUE(c->programLoaded);
    EXPECT_EQ(c->creg[0], 0);
    c->run(nullptr);
    // A straight run of NOPs leaves the program counter at programLength.
    EXPECT_EQ(c->lastPc, 1024);

    // A shorter program clears the rest of program memory.
    const std::uint32_t two[2] = {rr(3, 1, 2), rr(3, 1, 2)};
    // Loading two words must zero the words left over from the longer program, or stale NOPs would
    // still sit in memory beyond the new end.
    EXPECT_TRUE(c->setProgram(two, 2));
    EXPECT_EQ(c->program[1], two[1]);
    EXPECT_EQ(c->program[2], 0u);
    c->run(nullptr);
    EXPECT_EQ(c->lastPc, 2);
}

// A null pointer or a zero count makes setProgram return false and unload the program without
// resetting; memory and registers keep their values, and run is then a no-op.
TEST(CoreLifecycle, AnEmptyProgramMakesTheCoreIdleWithoutReset) {
    auto c = makeCore();
    const std::uint32_t word = ri(2, 0, 1); // acc32 = R0 + 1
    ASSERT_TRUE(c->setProgram(&word, 1));
    c->run(nullptr);
    c->creg[0] = 41;
    EXPECT_FALSE(c->setProgram(nullptr, 5));
    EXPECT_FALSE(c->setProgram(&word, 0));
    EXPECT_FALSE(c->programLoaded);
    EXPECT_EQ(c->programLength, 0);
    EXPECT_EQ(c->program[0], word); // memory keeps the old words
    EXPECT_EQ(c->creg[0], 41);      // no reset
    const Machine before = Machine::of(*c);
    c->run(nullptr);
    EXPECT_EQ(differences(Machine::of(*c), before), "");
}

// Indexes 4 to 7 read 0 whatever the SFR holds, 46 returns sampleCounter, and anything outside
// 0..48 reads 0.
TEST(SfrRules, ReadsFollowTheMap) {
    auto c = makeCore();
    for (int i = 0; i < 49; ++i) c->sfr[i] = 500 + i;
    c->sampleCounter = -3;
    EXPECT_EQ(c->readSFR(0), 500);
    for (int i = 4; i <= 7; ++i) EXPECT_EQ(c->readSFR(i), 0) << i;
    EXPECT_EQ(c->readSFR(46), -3);
    EXPECT_EQ(c->readSFR(48), 548);
    EXPECT_EQ(c->readSFR(49), 0);
    EXPECT_EQ(c->readSFR(-1), 0);
    EXPECT_EQ(c->readSFR(63), 0);
}

TEST(SfrRules, WritesFollowTheMap) {
    auto c = makeCore();
    const Machine before = Machine::of(*c);
    // Read-only or missing: nothing changes.
    for (int i : {-1, 0, 3, 8, 9, 16, 27, 34, 43, 45, 46, 47, 48, 49, 63}) c->writeSFR(i, 12345);
    EXPECT_EQ(differences(Machine::of(*c), before), "");

    // Only the low bits are kept: 0x123 is stored as 3.
    c->writeSFR(12, 0x123);
    EXPECT_EQ(c->sfr[12], 3);
    // Writing index 5 stores into both sfr[5] and outputs[1], while reads of index 5 still return
    // 0.
    c->writeSFR(5, -99);
    EXPECT_EQ(c->sfr[5], -99);
    EXPECT_EQ(c->outputs[1], -99);
    EXPECT_EQ(c->readSFR(5), 0);
    for (int i : {28, 31, 32, 33, 44}) {
        c->writeSFR(i, -7);
        EXPECT_EQ(c->sfr[i], -7) << i;
    }
}

// Only the upper 16 bits of a value are stored and a read shifts them back: from pointer 32760,
// offset 10 gives (32760 + 10) & 0x7FFF = 2, so kMax stores 0x7FFF and reads back as 0x7FFF0000.
TEST(DelayMemory, RelativeAndDirectAccessWrapModulo32768) {
    auto c = makeCore();
    c->delayPtr = 32760;
    c->writeDelay(10, kMax);
    EXPECT_EQ(c->delay[2], 0x7FFF);
    EXPECT_EQ(c->readDelay(10), 0x7FFF0000);
    c->writeDelay(-32758, -1); // (32760 - 32758) & 0x7FFF = 2
    EXPECT_EQ(c->delay[2], -1);
    EXPECT_EQ(c->readDelay(10), -65536);
    c->writeDelayDirect(0x10005, 0x12345678);
    EXPECT_EQ(c->delay[5], 0x1234);
    EXPECT_EQ(c->readDelayDirect(-32763), 0x12340000); // -32763 & 0x7FFF = 5
    c->writeDelay(0, -0x10001);                        // truncates toward minus infinity: 0xFFFE
    EXPECT_EQ(c->delay[32760], -2);
}

// The cells at offsets 3 and 4 act as endpoints a and b; the fraction picks a point between them,
// with negative and NaN fractions giving a.
TEST(DelayMemory, InterpolatedRead) {
    auto c = makeCore();
    c->delayPtr = 7;
    c->writeDelay(3, 0x10000000);
    c->writeDelay(4, 0x30000000);
    EXPECT_EQ(c->interpRead(3, 0.0), 0x10000000);
    EXPECT_EQ(c->interpRead(3, -1.0), 0x10000000);
    // Half way: mulS31(0x20000000, 0x40000000) = 0x10000000, added to a gives 0x20000000.
    EXPECT_EQ(c->interpRead(3, 0.5), 0x20000000);
    // A fraction of 1.0 maps to kMax rather than 2^31, so the result stays just short of b.
    EXPECT_EQ(c->interpRead(3, 1.0), 0x10000000 + Core::mulS31(0x20000000, kMax));
    EXPECT_EQ(c->interpRead(3, std::numeric_limits<double>::quiet_NaN()), 0x10000000);
    // b - a beyond the int32 range saturates before the multiplication.
    c->writeDelay(3, INT32_MIN);
    c->writeDelay(4, kMax);
    // b - a is 2^32 - 1, which saturates to kMax, so the result is INT32_MIN plus mulS31(kMax,
    // kMax).
    EXPECT_EQ(c->interpRead(3, 1.0), INT32_MIN + Core::mulS31(kMax, kMax));
}

// Each output is its Q31 value divided by 2^31: 0x40000000 gives 0.5 and INT32_MIN gives -1.0;
// indexes outside 0..3 give 0.
TEST(Outputs, GetOutputScalesByTwoToThe31) {
    auto c = makeCore();
    c->outputs[0] = 0x40000000;
    c->outputs[1] = INT32_MIN;
    c->outputs[2] = kMax;
    c->outputs[3] = -1;
    EXPECT_EQ(c->getOutput(0), 0.5f);
    EXPECT_EQ(c->getOutput(1), -1.0f);
    EXPECT_EQ(c->getOutput(2), 1.0f); // rounded to float
    EXPECT_EQ(c->getOutput(3), static_cast<float>(-1.0 / 2147483648.0));
    EXPECT_EQ(c->getOutput(4), 0.0f);
    EXPECT_EQ(c->getOutput(-1), 0.0f);
    float all[4];
    c->getOutputs(all);
    // getOutputs writes all four channels in index order, each equal to what getOutput returns for
    // that index.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(all[i], c->getOutput(i));
}

} // namespace
} // namespace fxcore::test
