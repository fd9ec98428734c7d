#pragma once

// What the device-choice tests set up: a fake audio system with a microphone and speakers, the
// host core's audio object on a fake system, and a user's saved device choice.

#include "fake_backend.h"

#include <device_prefs.h>
#include <standalone_host.h>

#include <memory>
#include <optional>
#include <string>

namespace tarnwell_test {

// "mic" (input, 48 kHz) and "speakers" (output, 44.1 or 48 kHz), each the system's default.
inline std::shared_ptr<FakeAudioSystem> micAndSpeakers() {
    auto sys = std::make_shared<FakeAudioSystem>();
    sys->devices = {device("mic", 0, 2, {48000}, 48000),
                    device("speakers", 2, 0, {44100, 48000}, 48000)};
    sys->defaultIn = 0;
    sys->defaultOut = 1;
    return sys;
}

// The host core's audio object runs on `sys` (set before the host first makes one).
inline void hostAudioOn(const std::shared_ptr<FakeAudioSystem>& sys) {
    sa::getStandaloneHost()->rtAudio =
        std::make_unique<sa::RtAudio>(std::make_unique<FakeBackend>(sys), sa::rtaErrorCallback);
}

inline fxcore::standalone::UserDefaults saved(std::optional<std::string> in,
                                              std::optional<std::string> out, int32_t rate) {
    fxcore::standalone::UserDefaults d;
    d.inputDevice = std::move(in);
    d.outputDevice = std::move(out);
    d.sampleRate = rate;
    return d;
}

} // namespace tarnwell_test
