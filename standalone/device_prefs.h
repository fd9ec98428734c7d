#pragma once

// The user's defaults file for the standalone application: a GLib key file under the XDG
// config folder holding the audio devices and rate the stream last ran with.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace fxcore::standalone {

struct UserDefaults {
    // Absent when the key is not in the file: nothing was chosen for that direction, and it
    // follows the system's default (written only once a device ran there). An empty input name
    // is "No Input", written only when the user picked it; an empty output name follows the
    // system's default as well.
    std::optional<std::string> inputDevice;
    std::optional<std::string> outputDevice;
    // 0 when absent.
    int32_t sampleRate = 0;
};

// $XDG_CONFIG_HOME (else ~/.config) / "tarnwell-standalone" / "user-defaults.ini"; none when
// neither is usable.
std::optional<std::filesystem::path> userDefaultsPath();
UserDefaults readUserDefaults();
// Replaces the file atomically; false when it could not be written, with the system's reason in
// `why` (when given).
bool writeUserDefaults(const UserDefaults& defaults, std::string* why = nullptr);

void installAudioDevicePrefs();

} // namespace fxcore::standalone
