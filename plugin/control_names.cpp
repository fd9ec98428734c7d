#include "control_names.h"

#include <cctype>
#include <cstddef>

namespace fxcoreplug {
namespace {

// The text may hold any bytes (it can come from a state file): the <cctype> calls get the byte as
// unsigned char, never a possibly negative char.
bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Only blank and tab separate words; a form feed or vertical tab stays part of the word.
std::size_t findSeparator(std::string_view s) {
    return s.find_first_of(" \t");
}

struct Split {
    std::string_view head;
    std::string_view tail; // trimmed; empty when there was no separator
};

// The word up to the first blank or tab (all of s when there is none) and the trimmed rest.
Split splitWord(std::string_view s) {
    const std::size_t sep = findSeparator(s);
    if (sep == std::string_view::npos) return {s, {}};
    return {s.substr(0, sep), trim(s.substr(sep + 1))};
}

// "SW3" -> 3 for prefix "SW" and digits up to 4; -1 for anything else, including "SW03".
int indexedKey(std::string_view key, std::string_view prefix, int maxIndex) {
    if (key.size() != prefix.size() + 1 || key.substr(0, prefix.size()) != prefix) return -1;
    const char digit = key.back();
    if (digit < '0' || digit > '0' + maxIndex) return -1;
    return digit - '0';
}

// Takes one switch word off the front of rest. The word is used up whether or not it names a
// switch, so "SW-TOGGLE Boost Level" leaves no label behind.
void takeSwitchWord(std::string_view& rest, std::int32_t& index) {
    const Split word = splitWord(rest);
    const int sw = indexedKey(upper(word.head), "SW", ControlNames::kSwitchCount - 1);
    if (sw >= 0) index = sw;
    rest = word.tail;
}

void applyPotLine(ControlNames::PotSlot& pot, std::string_view value) {
    const Split split = splitWord(value);
    const std::string word = upper(split.head);
    std::string_view rest = split.tail;

    if (word == "NONE" || word == "-") {
        // The label and switch references are kept: a later line may bring the control back.
        pot.type = ControlNames::None;
    } else if (word == "MODE") {
        pot.type = ControlNames::Mode;
        pot.name = rest;
    } else if (word == "POT-TOGGLE" || word == "POTTOGGLE") {
        pot.type = ControlNames::PotToggle;
        pot.name = rest;
    } else if (word == "SW-TOGGLE" || word == "SWTOGGLE") {
        pot.type = ControlNames::SwToggle;
        takeSwitchWord(rest, pot.swA);
        takeSwitchWord(rest, pot.swB);
        pot.name = rest;
    } else {
        pot.type = ControlNames::Pot;
        pot.name = value; // a plain knob's label is the whole value, first word included
    }
}

bool isBicolourWord(std::string_view value) {
    const std::string v = upper(value);
    return v == "CENTER" || v == "CENTRE" || v == "BICOLOUR" || v == "BICOLOR" || v == "COMBINED";
}

void applyLine(ControlNames& r, std::string_view line) {
    line = trim(line);
    // ';' and '#' in front are markers, not comment starts: prose lines are read too, and their
    // first words simply form no known key.
    while (!line.empty() && (line.front() == ';' || line.front() == '#')) {
        line = trim(line.substr(1));
    }
    if (line.empty()) return;

    const std::size_t sep = findSeparator(line);
    if (sep == std::string_view::npos) return;
    const std::string key = upper(trim(line.substr(0, sep)));
    const std::string_view value = trim(line.substr(sep + 1));
    if (value.empty()) return;

    if (key == "NAME" || key == "TITLE") {
        r.name = value;
    } else if (key == "PANEL") {
        r.panel = value;
    } else if (key == "TAP") {
        r.tap = value;
    } else if (key == "ENABLE") {
        r.enable = value;
    } else if (key == "LEDS" || key == "LAMPS") {
        r.bicolourLeds = isBicolourWord(value);
    } else if (const int sw = indexedKey(key, "SW", ControlNames::kSwitchCount - 1); sw >= 0) {
        r.switches[static_cast<std::size_t>(sw)] = value;
    } else if (const int u = indexedKey(key, "USER", ControlNames::kUserOutputCount - 1); u >= 0) {
        r.userNames[static_cast<std::size_t>(u)] = value;
    } else if (const int p = indexedKey(key, "POT", ControlNames::kPotCount - 1); p >= 0) {
        applyPotLine(r.pots[static_cast<std::size_t>(p)], value);
    }
}

std::string numbered(const char* prefix, int i) {
    return prefix + std::to_string(i);
}

bool inRange(int i, int count) {
    return i >= 0 && i < count;
}

} // namespace

ControlNames ControlNames::parse(std::string_view text) {
    ControlNames r;
    r.parsed = true;
    // Every LF and every CR ends a line, so CR LF yields an empty line in between, which is
    // harmless; the piece after the last separator is a line too.
    while (true) {
        const std::size_t end = text.find_first_of("\n\r");
        applyLine(r, text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return r;
}

bool ControlNames::potUsed(int i) const {
    if (!inRange(i, kPotCount)) return false;
    if (!parsed) return true;
    const Slot t = pots[static_cast<std::size_t>(i)].type;
    return t == Pot || t == PotToggle;
}

ControlNames::Slot ControlNames::potType(int i) const {
    if (!inRange(i, kPotCount)) return None;
    return parsed ? pots[static_cast<std::size_t>(i)].type : Pot;
}

std::string ControlNames::potName(int i) const {
    if (inRange(i, kPotCount) && !pots[static_cast<std::size_t>(i)].name.empty()) {
        return pots[static_cast<std::size_t>(i)].name;
    }
    return numbered("POT", i);
}

std::string ControlNames::switchName(int i) const {
    if (inRange(i, kSwitchCount) && !switches[static_cast<std::size_t>(i)].empty()) {
        return switches[static_cast<std::size_t>(i)];
    }
    return numbered("SW", i);
}

std::string ControlNames::tapName() const {
    return tap.empty() ? "TAP" : tap;
}

std::string ControlNames::enableName() const {
    return enable.empty() ? "ENABLE" : enable;
}

} // namespace fxcoreplug
