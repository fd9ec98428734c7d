#pragma once

// State files with their reasons: the menu actions and the start-up tell the user why a file
// was not written or not taken, in a short sentence. All of this runs on the main thread.

#include <filesystem>
#include <string>

namespace pellwick::tarnwell::standalone {

class StandaloneHost;

// Writes the plugin's state to `path`: a complete new file replaces the old one, or nothing
// changes. Empty when written; otherwise why not, for a failing system call the system's own
// text ("Is a directory", "No space left on device", ...).
std::string saveStateFile(StandaloneHost& host, const std::filesystem::path& path);

// Loads `path` into the plugin. Empty when the plugin took it; otherwise why not: the system's
// text when the file cannot be read, else what the file's first bytes tell (empty, not a state
// of this plugin, saved by a newer version, damaged).
std::string openStateFile(StandaloneHost& host, const std::filesystem::path& path);

// Why the plugin `pluginName` would refuse the state file at `path`, judged from its bytes.
std::string refusedStateFileReason(const std::filesystem::path& path,
                                   const std::string& pluginName);

// Start-up: loads "settings.tarnwell" from `folder`. A file the plugin refuses is moved aside
// to the first free name of "settings.tarnwell.bad", "settings.tarnwell.bad-2", ... (never over
// an existing entry), so the quit-time save does not destroy it. Answers what the user is told
// (empty when the file was loaded): the file, why it was not taken and where it is kept; the
// same text goes to standard error as one line.
std::string loadSettingsAtStart(StandaloneHost& host, const std::filesystem::path& folder);

} // namespace pellwick::tarnwell::standalone
