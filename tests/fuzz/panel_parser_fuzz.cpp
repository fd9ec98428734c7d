// Fuzz target: the panel-description parser and every accessor of the record it returns.
//
// Panel descriptions may come from a saved state, so any bytes must parse into a sane record:
// known pot roles only, switch references inside 0..4 or -1, single-line trimmed texts, and
// accessors that answer for any index without reading past the arrays.

#include "control_names.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using fxcoreplug::ControlNames;

void check(bool condition) {
    if (!condition) std::abort();
}

// Every stored text comes from inside one line, trimmed at both ends.
void checkText(const std::string& s) {
    check(s.find_first_of("\r\n") == std::string::npos);
    if (s.empty()) return;
    check(!std::isspace(static_cast<unsigned char>(s.front())));
    check(!std::isspace(static_cast<unsigned char>(s.back())));
}

constexpr int kIndexes[] = {INT_MIN, -1000, -1, 0, 1, 2, 3, 4, 5, 6, 7, 1000, INT_MAX};

void exerciseAccessors(const ControlNames& r) {
    for (const int i : kIndexes) {
        const bool potInRange = i >= 0 && i < ControlNames::kPotCount;
        const bool used = r.potUsed(i);
        const ControlNames::Slot type = r.potType(i);
        const std::string potName = r.potName(i);
        const std::string switchName = r.switchName(i);
        check(!potName.empty() && !switchName.empty());
        if (!potInRange) {
            check(!used && type == ControlNames::None);
            check(potName == "POT" + std::to_string(i));
        } else {
            check(used == (type == ControlNames::Pot || type == ControlNames::PotToggle));
            if (!r.parsed) check(type == ControlNames::Pot);
        }
        if (i < 0 || i >= ControlNames::kSwitchCount) check(switchName == "SW" + std::to_string(i));
    }
    check(!r.tapName().empty());
    check(!r.enableName().empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ControlNames r = ControlNames::parse(text);

    check(r.parsed);
    checkText(r.name);
    checkText(r.panel);
    checkText(r.tap);
    checkText(r.enable);
    for (const std::string& s : r.switches) checkText(s);
    for (const std::string& s : r.userNames) checkText(s);
    for (const ControlNames::PotSlot& pot : r.pots) {
        check(pot.type >= ControlNames::None && pot.type <= ControlNames::Mode);
        check(pot.swA >= -1 && pot.swA < ControlNames::kSwitchCount);
        check(pot.swB >= -1 && pot.swB < ControlNames::kSwitchCount);
        checkText(pot.name);
    }
    exerciseAccessors(r);
    exerciseAccessors(ControlNames{});

    // Lines are read one by one: more line ends after the text change nothing.
    std::string padded(text);
    padded += "\r\n\n";
    check(ControlNames::parse(padded) == r);
    return 0;
}
