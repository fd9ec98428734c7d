// The committed firmware images: each HEX text is exactly what the assembler makes of its source
// (padded to the program's word count), and the loader takes it without complaint and with the
// start state the pedal relies on.

#include "assembler.h"
#include "pedal_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace fwtest {
namespace {

class FirmwareImage : public ::testing::TestWithParam<Program> {};

TEST_P(FirmwareImage, HexIsTheAssembledSource) {
    const Program& p = GetParam();
    const std::string source = readText(firmwarePath(p.name, ".asm"));
    ASSERT_FALSE(source.empty());

    fxasm::Options options;
    options.padTo = p.words;
    const fxasm::Result assembled = fxasm::assemble(source, options);
    for (const fxasm::Diagnostic& d : assembled.errors) ADD_FAILURE() << p.name << ": " << d.text();
    ASSERT_TRUE(assembled.ok);
    EXPECT_EQ(assembled.image.words.size(), static_cast<std::size_t>(p.words));
    EXPECT_LE(assembled.delayCells, fxasm::kDelayCells);

    const std::string generated = fxasm::writeHex(assembled.image);
    EXPECT_EQ(generated.size(), p.hexBytes);
    EXPECT_EQ(std::count(generated.begin(), generated.end(), '\n'), 35);
    EXPECT_TRUE(readText(firmwarePath(p.name, ".hex")) == generated)
        << p.name << ".hex is stale: reassemble " << p.name << ".asm with --pad-to " << p.words;
}

TEST_P(FirmwareImage, LoadsWithTheStartStateOfAnOffPedal) {
    const Program& p = GetParam();
    fxcore::FXCoreProgram program;
    const fxcore::FXCoreProgram::Result r =
        program.loadFromText(readText(firmwarePath(p.name, ".hex")));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    EXPECT_EQ(program.words.size(), static_cast<std::size_t>(p.words));

    // The footswitches keep the loader's debounce, which the plugin's pulses are sized for.
    const fxcore::FXCoreCore::Presets& s = program.presets;
    EXPECT_EQ(s.switchDebounceSamples, kDebounce);
    EXPECT_EQ(s.tapDebounceSamples, kDebounce);
    // Both sections start off: LEDs dark, every state word zero.
    EXPECT_EQ(s.userOutInit[0], 0);
    EXPECT_EQ(s.userOutInit[1], 0);
    EXPECT_TRUE(std::all_of(std::begin(s.mreg), std::end(s.mreg), [](int v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Modes, FirmwareImage, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.mode); });

} // namespace
} // namespace fwtest
