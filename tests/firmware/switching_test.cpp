// Footswitch changes as a player hears them: no clicks when either section goes on or off in any
// mode, and a program apply (mode change, activation, state load) starts the pedal with both
// sections off.

#include "pedal_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace fwtest {
namespace {

bool isMode(const Program& p, const char* mode) {
    return std::string(p.mode) == mode;
}

// Engages or releases the TONE voice the way the mode wants it: a press in TOGG and WAVE, a
// held footswitch in MOM.
void toneSwitch(Pedal& pedal, const Program& p, bool engage) {
    if (isMode(p, "MOM"))
        pedal.hold(kTapPin, engage);
    else
        pedal.press(kTapPin);
}

class Switching : public ::testing::TestWithParam<Program> {};

TEST_P(Switching, FootswitchesNeverClick) {
    const Program& p = GetParam();
    Pedal pedal(p);
    // The quickest swell the knobs allow (5 ms; in WAVE the fastest, deepest sweep), a moderate
    // reverb, and a low note whose own steps are small.
    const bool wave = isMode(p, "WAVE");
    pedal.setPot(kFall, wave ? 1.0f : 0.0f); // FALL 5 ms, or RATE 10 Hz
    pedal.setPot(kRise, wave ? 1.0f : 0.0f); // RISE 5 ms, or full DEPTH
    pedal.setPot(kTone, 0.3f);
    pedal.setPot(kTime, 0.4f);
    pedal.setPot(kSpace, 0.7f);
    const double hz = 110.0;
    const Signal note = sine(hz, 0.5f);
    pedal.run(ms(100), note);

    toneSwitch(pedal, p, true);
    pedal.run(ms(200), note);
    pedal.press(kReverbPin);
    pedal.run(ms(300), note);
    toneSwitch(pedal, p, false);
    pedal.run(ms(200), note);
    pedal.press(kReverbPin);
    pedal.run(ms(300), note);

    // A smooth change moves a sample no further than the note itself could at the loudest level
    // reached; a click is a jump well beyond that.
    const long end = pedal.now();
    for (Channel c : {kOutL, kOutR, kWetL, kWetR}) {
        const double slope = 2.0 * M_PI * hz / kRate * pedal.maxAbs(c, 0, end);
        EXPECT_LE(pedal.maxStep(c, 0, end), 1.5 * slope + 1e-4) << "channel " << c;
    }
    EXPECT_GT(pedal.maxAbs(kWetL, 0, end), 0.05) << "the reverb was heard";
}

TEST_P(Switching, EachLedShowsItsOwnSection) {
    const Program& p = GetParam();
    Pedal pedal(p);
    pedal.setPot(kSpace, 1.0f);
    const Signal guitar = noise(0.3f);

    pedal.pressAndDebounce(kReverbPin, guitar);
    pedal.run(ms(100), guitar);
    std::array<float, 2> duty = pedal.takeDuty();
    EXPECT_EQ(duty[0], 0.0f);
    EXPECT_EQ(duty[1], 1.0f) << "reverb on";
    EXPECT_GT(pedal.rms(kWetL, pedal.now() - ms(50), pedal.now()), 0.01) << "and heard";

    pedal.pressAndDebounce(kReverbPin, guitar);
    if (isMode(p, "MOM")) {
        pedal.hold(kTapPin, true);
        pedal.run(kDebounce, guitar);
        (void)pedal.takeDuty();
    } else {
        pedal.pressAndDebounce(kTapPin, guitar);
    }
    pedal.run(ms(100), guitar);
    duty = pedal.takeDuty();
    EXPECT_EQ(duty[0], 1.0f) << "voice on";
    EXPECT_EQ(duty[1], 0.0f);
}

TEST_P(Switching, ProgramApplyStartsWithBothSectionsOff) {
    const Program& p = GetParam();
    Pedal pedal(p);
    pedal.setPot(kSpace, 1.0f);
    pedal.setPot(kTime, 1.0f);
    pedal.setPot(kRise, 0.0f);
    const Signal guitar = noise(0.3f);
    toneSwitch(pedal, p, true);
    pedal.run(ms(100), guitar);
    pedal.press(kReverbPin);
    pedal.run(ms(300), guitar);
    const std::array<float, 2> before = pedal.takeDuty();
    EXPECT_GT(before[0], 0.5f);
    EXPECT_GT(before[1], 0.5f);
    if (isMode(p, "MOM")) pedal.hold(kTapPin, false); // the foot comes off as the mode changes

    pedal.reapply();
    const long start = pedal.play(ms(100), guitar);
    EXPECT_LE(pedal.maxAbsDiff(kOutL, kInL, start, pedal.now()), 1.0 / (1 << 30));
    EXPECT_LE(pedal.maxAbsDiff(kOutR, kInR, start, pedal.now()), 1.0 / (1 << 30));
    EXPECT_EQ(pedal.maxAbs(kWetL, start, pedal.now()), 0.0) << "no tail survives the reset";
    EXPECT_EQ(pedal.maxAbs(kWetR, start, pedal.now()), 0.0);
    const std::array<float, 2> after = pedal.takeDuty();
    EXPECT_EQ(after[0], 0.0f);
    EXPECT_EQ(after[1], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Modes, Switching, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.mode); });

} // namespace
} // namespace fwtest
