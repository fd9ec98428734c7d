// Fuzz target: the Intel HEX program-image loader, and the emulator running whatever it accepts.
//
// Any bytes are handed to the loader as text. A load must end in exactly one of two ways: ok with
// 1..1024 instruction words and no error, or an error text with nothing loaded. An accepted program
// is applied to a core and run for a short stretch with changing inputs, pots and switches, so a
// hostile image cannot steer the emulator outside its memory.

#include "fxcore_core.h"
#include "fxcore_program.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

fxcore::FXCoreCore& sharedCore() {
    // The core allocates its delay memory once; applyTo resets everything a program sees.
    static fxcore::FXCoreCore core;
    return core;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    fxcore::FXCoreProgram program;
    program.name = "fuzz";
    const fxcore::FXCoreProgram::Result result = program.loadFromText(text);
    check(program.name == "fuzz"); // loading text never renames
    if (!result.ok) {
        check(!result.error.empty());
        check(program.words.empty());
        return 0;
    }
    check(result.error.empty());
    check(!program.words.empty() && program.words.size() <= 1024);

    // A second load of the same text gives the same program.
    fxcore::FXCoreProgram again;
    const fxcore::FXCoreProgram::Result second = again.loadFromText(text);
    check(second.ok && second.warnings == result.warnings);
    check(again.words == program.words);

    fxcore::FXCoreCore& core = sharedCore();
    program.applyTo(core);
    check(core.programLoaded);

    // A few hundred samples: enough for every instruction to run with changing operands and
    // for the pot scan and switch debouncing to advance, still cheap per input.
    const std::uint8_t seed = size ? data[size - 1] : 0;
    for (int n = 0; n < 256; ++n) {
        const float s = static_cast<float>((n * 37 + seed) % 256) / 128.0f - 1.0f;
        const float in[4] = {s, -s, s * 0.5f, n % 2 ? 1.0f : -1.0f};
        if (n % 32 == 0) {
            core.setPot(n / 32 % 6, static_cast<float>(n % 64) / 63.0f);
            core.setPin(n / 32 % 7, (n / 32 + seed) % 2 == 0);
        }
        core.run(in);
        float out[4];
        core.getOutputs(out);
    }
    float duty[2];
    core.readUserDuty(duty);
    return 0;
}
