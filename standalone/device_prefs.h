#pragma once

// The user's defaults file for the standalone application: a GLib key file under the XDG
// config folder holding the audio devices and rate the stream last ran with.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace fxcore::standalone {

struct UserDefaults {
    // Absent when the key is not in the file; an empty name means "no device".
    std::optional<std::string> inputDevice;
    std::optional<std::string> outputDevice;
    // 0 when absent.
    int32_t sampleRate = 0;
};

// $XDG_CONFIG_HOME (else ~/.config) / "tarnwell-standalone" / "user-defaults.ini"; none when
// neither is usable.
std::optional<std::filesystem::path> userDefaultsPath();
UserDefaults readUserDefaults();
// Replaces the file atomically; false when it could not be written.
bool writeUserDefaults(const UserDefaults& defaults);

void installAudioDevicePrefs();

} // namespace fxcore::standalone
