#pragma once

// The FXCore firmware assembler as a library: source text in, program image out. The command-line
// tool, the tests and any later producer of built-in programs call this without a subprocess.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fxasm {

inline constexpr int kMaxWords = 1024;
inline constexpr int kDelayCells = 32768;
inline constexpr std::size_t kSfrRecordSize = 48;

struct Options {
    // 0 keeps the program as long as it is; otherwise it is filled with no-op words up to this
    // count (a program already longer is an error).
    int padTo = 0;
};

struct Diagnostic {
    int line = 0; // 1-based source line; 0 for a fault of the program as a whole
    std::string message;

    // "line 12: unknown register 'r16'", or the bare message for line 0.
    [[nodiscard]] std::string text() const;
};

// The chip state an assembled program starts from, section by section as the image holds it.
struct Image {
    std::vector<std::uint32_t> words;
    std::array<std::int32_t, 16> creg{};
    std::array<std::int32_t, 128> mreg{};
    std::array<std::uint8_t, kSfrRecordSize> sfr{}; // the SFR record, little-endian fields
};

struct Result {
    bool ok = false;                // no errors; `image` is complete
    std::vector<Diagnostic> errors; // in source order
    Image image;                    // filled as far as assembly got
    int delayCells = 0;             // cells reserved by .mem blocks
};

// The SFR record of a program that sets nothing.
[[nodiscard]] std::array<std::uint8_t, kSfrRecordSize> defaultSfrRecord();

// Assembles the whole source. Never throws for bad source: every fault ends up in `errors`, and
// assembly goes on after each so one run reports them all.
[[nodiscard]] Result assemble(std::string_view source, const Options& options = {});

// The image as Intel HEX text: four sections (MREG, CREG, SFR, PRG), each its data followed by its
// 16-bit byte sum, in 64-byte data records, then the end record.
[[nodiscard]] std::string writeHex(const Image& image);

} // namespace fxasm
