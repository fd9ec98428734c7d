#pragma once

// What a program's panel description says about the pedal: the printed names of its controls,
// what sits at each of the six pot positions, and which panel layout to draw.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fxcoreplug {

// A plain value, filled once by parse() and then only read, so any thread may share one.
// A default-constructed record stands for "this program has no description": every pot then
// counts as a used plain knob. A parsed record without POT lines has no pot at all.
struct ControlNames {
    static constexpr int kPotCount = 6;
    static constexpr int kSwitchCount = 5;
    static constexpr int kUserOutputCount = 2;

    // Unscoped on purpose: readers write both ControlNames::Mode and ControlNames::Slot::Mode.
    // The values are stable (0 = no control) because default records are compared against them.
    enum Slot : std::int32_t {
        None = 0,      // nothing at this pot position
        Pot = 1,       // plain knob
        SwToggle = 2,  // three-position toggle driving switch swA (up) and switch swB (down)
        PotToggle = 3, // toggle that sets the pot's value
        Mode = 4,      // the program-mode toggle
    };

    struct PotSlot {
        Slot type = None;
        std::string name;
        std::int32_t swA = -1; // switch 0..4 driven by a SwToggle, or -1
        std::int32_t swB = -1;

        bool operator==(const PotSlot&) const = default;
    };

    bool parsed = false;
    std::string name;  // shown by the host as the module of the control parameters
    std::string panel; // key of the panel layout; matched case-sensitively by the editor
    std::array<PotSlot, kPotCount> pots{};
    std::array<std::string, kSwitchCount> switches{};
    std::string tap;
    std::string enable;
    std::array<std::string, kUserOutputCount>
        userNames{};           // kept for completeness; nobody shows them
    bool bicolourLeds = false; // the two user-output LEDs drawn as one two-colour LED

    bool operator==(const ControlNames&) const = default;

    // Lenient by design: unknown keys, malformed lines and out-of-range digits are skipped and a
    // record always comes back. The text may come from a saved state, so any bytes are safe.
    [[nodiscard]] static ControlNames parse(std::string_view text);

    // Indexes outside 0..5 (pots) and 0..4 (switches) answer like an unnamed, unused control
    // rather than reading past the arrays.
    [[nodiscard]] bool potUsed(int i) const;
    [[nodiscard]] Slot potType(int i) const;
    [[nodiscard]] std::string potName(int i) const;
    [[nodiscard]] std::string switchName(int i) const;
    [[nodiscard]] std::string tapName() const;
    [[nodiscard]] std::string enableName() const;
};

} // namespace fxcoreplug
