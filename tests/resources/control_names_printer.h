#pragma once

// Readable GoogleTest output for ControlNames comparisons: the whole record, field by field.

#include "control_names.h"

#include <ostream>

namespace fxcoreplug {

inline void PrintTo(const ControlNames& r, std::ostream* os) {
    *os << "{parsed=" << r.parsed << " name='" << r.name << "' panel='" << r.panel << "' pots=[";
    for (const auto& p : r.pots) {
        *os << "{" << p.type << ",'" << p.name << "'," << p.swA << "," << p.swB << "}";
    }
    *os << "] switches=[";
    for (const auto& s : r.switches) *os << "'" << s << "'";
    *os << "] tap='" << r.tap << "' enable='" << r.enable << "' user=['" << r.userNames[0] << "','"
        << r.userNames[1] << "'] bicolour=" << r.bicolourLeds << "}";
}

} // namespace fxcoreplug
