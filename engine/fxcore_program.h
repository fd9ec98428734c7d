#pragma once

// An assembled FXCore program: instruction words plus the chip state they start from, read
// from the Intel HEX image the assembler produces.

#include "fxcore_core.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fxcore {

// A plain value; the owner (the plugin's program slots) holds each one through an owning pointer
// and keeps loading and applying on different threads apart.
class FXCoreProgram {
public:
    // Outcome of one load. Bad input never throws: it ends up here.
    struct Result {
        bool ok = false;                   // the load reached the end and found a program section
        std::string error;                 // empty, or the one fault that ended the load
        std::vector<std::string> warnings; // in the order raised; loading went on after each
    };

    std::vector<std::uint32_t> words;               // index = program address; 1..1024 once loaded
    FXCoreCore::Presets presets = defaultPresets(); // initial registers, MREGs, SFRs and counts
    std::string name;                               // set by the owner, or by loadFromFile

    // The presets a program starts from before its image fills them in: everything 0 except the
    // pot smoothing shifts (10), the tap maximum (0x7fff) and the five reload counts.
    [[nodiscard]] static FXCoreCore::Presets defaultPresets();

    // Replaces `words` and `presets` from Intel HEX text; never touches `name`. Each call starts
    // from scratch. Runs on the main thread and allocates.
    [[nodiscard]] Result loadFromText(const std::string& text);

    // Reads the file whole (raw bytes) and loads it as text; on success an unnamed program takes
    // the file's name without directory and extension. A file that cannot be read leaves the
    // program untouched.
    [[nodiscard]] Result loadFromFile(const std::string& path);

    // Hands presets and words to the core (each call resets it). Audio thread: allocates nothing.
    void applyTo(FXCoreCore& core) const;
};

} // namespace fxcore
