#pragma once

// The plugin's fixed CLAP parameter ids. They are part of the saved state and of every host's
// automation data, so they never change; the editor uses them as its control tags.

#include <cstdint>

namespace fxcoreplug {

enum ParamId : std::uint32_t {
    kParamPot0 = 100,
    kParamPot1 = 101,
    kParamPot2 = 102,
    kParamPot3 = 103,
    kParamPot4 = 104,
    kParamPot5 = 105,
    kParamSw0 = 200,
    kParamSw1 = 201,
    kParamSw2 = 202,
    kParamSw3 = 203,
    kParamSw4 = 204,
    kParamEnable = 300,
    kParamTap = 301,
    kParamProgram = 400, // bank index
    kParamMonitor = 401, // 0: OUT0/OUT1, 1: OUT2/OUT3
    kParamMode = 402,    // mode index within the selected bank
    kParamInputTrim = 500,
    kParamOutputTrim = 501,
};

inline constexpr int kParamCount = 18;
inline constexpr int kPotCount = 6;
// SW0..SW4 plus the tap switch: the switches that MIDI and the editor can pulse.
inline constexpr int kPulseSwitchCount = 6;

} // namespace fxcoreplug
