#pragma once

// Compile-time checks of record layouts against the binary interface that hosts expect.
// The expected sizes and offsets are those of a 64-bit target (pointers and uint64_t of
// 8 bytes, bool of 1 byte); other targets skip the checks.

#include "std.h"

#if defined(__LP64__) || defined(_WIN64)
#define CLAP_LAYOUT_CHECKED 1
#ifdef __cplusplus
#define CLAP_CHECK_SIZE(type, size) static_assert(sizeof(type) == (size), "size of " #type)
#define CLAP_CHECK_OFFSET(type, field, offset)                                                     \
    static_assert(offsetof(type, field) == (offset), "offset of " #type "." #field)
#else
#define CLAP_CHECK_SIZE(type, size) _Static_assert(sizeof(type) == (size), "size of " #type)
#define CLAP_CHECK_OFFSET(type, field, offset)                                                     \
    _Static_assert(offsetof(type, field) == (offset), "offset of " #type "." #field)
#endif
#else
#define CLAP_LAYOUT_CHECKED 0
#define CLAP_CHECK_SIZE(type, size)
#define CLAP_CHECK_OFFSET(type, field, offset)
#endif

// Records pack bool fields next to each other and to 32-bit fields.
CLAP_CHECK_SIZE(bool, 1);
