#pragma once

// Everything the plugin needs besides its code, compiled in as constant data: the pedal's
// firmware (one program per mode-toggle position, with its panel description) and the PNG
// pictures of panels and controls. The tables are generated at build time from resources/.

#include <cstdint>

namespace fxcoreplug {

struct EmbeddedProgram {
    const char* name;      // its numeric suffix is the mode the program serves
    const char* hexText;   // assembled program, Intel HEX text
    const char* panelText; // panel description, or null when the program has none
};

struct EmbeddedImage {
    const char* name;          // lookup name; "<name>@2x" is the double-resolution variant
    const unsigned char* data; // a complete PNG file of 8-bit RGBA pixels
    std::uint64_t size;        // length of data in bytes
};

// Constant expressions so that parameter ranges and slot indexes built from them stay constant
// data too. The generated tables check at compile time that they hold exactly this many rows.
inline constexpr int kEmbeddedProgramCount = 3;
inline constexpr int kEmbeddedImageCount = 40;

// Each table ends with one extra row of null pointers (and size 0) after the counted rows. Read
// the counted rows by index; the null row is only a terminator for code that walks the table.
extern const EmbeddedProgram kEmbeddedPrograms[kEmbeddedProgramCount + 1];
extern const EmbeddedImage kEmbeddedImages[kEmbeddedImageCount + 1];

// The first row whose name equals `name` byte for byte (case-sensitive), or null; a null name
// gives null. The row is static data: the caller owns nothing. Any thread, any time.
[[nodiscard]] const EmbeddedImage* findImage(const char* name) noexcept;

} // namespace fxcoreplug
