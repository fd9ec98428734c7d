#pragma once

// The head of the "FXC1" state stream, shared by the plugin that reads and writes it and by the
// desktop host, which looks at a refused file's first bytes to tell the user why it was refused.

#include <cstdint>

namespace fxcoreplug {

inline constexpr std::uint32_t kStateMagic = 0x31435846; // "FXC1" as little-endian bytes
inline constexpr std::uint32_t kStateVersion = 2;        // 2 added the bank name

} // namespace fxcoreplug
