#pragma once

// Parameter changes as short texts, so tests compare whole sequences at a glance:
// "b100" gesture begin, "v100=1" value, "e100" gesture end.

#include "host_harness.h"

#include <cstdio>
#include <string>
#include <vector>

namespace changetext {

// "b100", "e100", "v2": an event kind and a number. (Built with snprintf: GCC 12 warns
// wrongly about string concatenation here.)
inline std::string label(char kind, long long n) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%c%lld", kind, n);
    return buf;
}

// The gesture and value events of an output list, in order.
inline std::vector<std::string> changes(const harness::OutputEvents& out) {
    std::vector<std::string> v;
    for (const auto& e : out.events) {
        if (e.header.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
            v.push_back(label('b', e.gesture.param_id));
        else if (e.header.type == CLAP_EVENT_PARAM_GESTURE_END)
            v.push_back(label('e', e.gesture.param_id));
        else if (e.header.type == CLAP_EVENT_PARAM_VALUE) {
            char buf[64];
            std::snprintf(buf, sizeof(buf), "v%u=%g", e.param.param_id, e.param.value);
            v.push_back(buf);
        }
    }
    return v;
}

} // namespace changetext
