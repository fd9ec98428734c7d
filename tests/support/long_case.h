#pragma once

// The length of a long case: a case that proves something by running a while, such as a stream
// through a healthy server that stays up with nothing reported.
//
// A long case runs its full length unless VELLOMIRE_LONG_CASE_SECONDS gives a shorter one. The
// sanitizer stages of scripts/test set it: there such a case is after memory and thread faults
// on its path, which a few seconds find, and the full length runs in the plain stage. Long cases
// carry the CTest label "long" (vellomire_long_tests in tests/CMakeLists.txt).

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace tarnwell_test {

inline std::chrono::seconds longCaseLength(std::chrono::seconds full) {
    if (const char* text = std::getenv("VELLOMIRE_LONG_CASE_SECONDS")) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && seconds > 0)
            return std::min(full, std::chrono::seconds(seconds));
    }
    return full;
}

} // namespace tarnwell_test
