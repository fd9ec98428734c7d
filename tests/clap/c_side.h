#pragma once

// What the C translation unit saw of the declarations, for comparison from C++.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct layout_entry {
    const char* name; // "type" or "type.field"
    size_t size;      // sizeof the record or field
    size_t align;     // alignment of the record, 0 for a field
    size_t offset;    // offset of the field, 0 for a record
} layout_entry;

extern const layout_entry c_layout[];
extern const size_t c_layout_count;

// clap_version_is_compatible as compiled by the C compiler.
int c_version_is_compatible(uint32_t major, uint32_t minor, uint32_t revision);

// The C view of a few constants that are static const objects rather than enumerators.
uint32_t c_invalid_id(void);
uint16_t c_core_event_space_id(void);

#ifdef __cplusplus
}
#endif
