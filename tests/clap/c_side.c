// Compiled as C11: proves that the declarations are valid C and records their C layout.

#include "c_side.h"

#include <clap/clap.h>

// 0 instead of nullptr: the same unevaluated sizeof form in C.
#define FIELD_SIZE(type, field) sizeof(((type*)0)->field)

// _Alignof is the C11 keyword matching alignof on the C++ side.
#define CLAP_RECORD(type) {#type, sizeof(type), _Alignof(type), 0},
#define CLAP_FIELD(type, field)                                                                    \
    {#type "." #field, FIELD_SIZE(type, field), 0, offsetof(type, field)},

const layout_entry c_layout[] = {
#include "layout_list.h"
};

#undef CLAP_RECORD
#undef CLAP_FIELD

// Derived from the array's size, so it follows the list and lets the C++ test compare lengths
// first.
const size_t c_layout_count = sizeof c_layout / sizeof c_layout[0];

int c_version_is_compatible(uint32_t major, uint32_t minor, uint32_t revision) {
    const clap_version_t v = {major, minor, revision};
    return clap_version_is_compatible(v) ? 1 : 0;
}

uint32_t c_invalid_id(void) {
    return CLAP_INVALID_ID;
}

uint16_t c_core_event_space_id(void) {
    return CLAP_CORE_EVENT_SPACE_ID;
}
