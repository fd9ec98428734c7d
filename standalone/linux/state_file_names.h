#pragma once

// Names of the state files the user saves and opens from the menu.

#include <filesystem>

namespace pellwick::tarnwell::standalone {

// The extension of a user-chosen state file, with its dot.
inline constexpr const char* kTarnwellStreamExtension = ".tlstream";

// The name a chosen save path is written under: its extension replaced by ".tlstream", or
// ".tlstream" added when it has none ("a.b" -> "a.tlstream", "a" -> "a.tlstream").
std::filesystem::path withTarnwellStreamExtension(const std::filesystem::path& chosen);

} // namespace pellwick::tarnwell::standalone
