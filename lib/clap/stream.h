#pragma once

#include "private/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

// Byte streams for state save and load. A call may move fewer bytes than asked for; callers
// loop until done.

typedef struct clap_istream {
    void* ctx; // reserved, the owner's pointer

    // Returns the number of bytes read; 0 at the end of the stream, -1 on error.
    int64_t(CLAP_ABI* read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

CLAP_CHECK_SIZE(clap_istream_t, 16);
CLAP_CHECK_OFFSET(clap_istream_t, read, 8);

typedef struct clap_ostream {
    void* ctx; // reserved, the owner's pointer

    // Returns the number of bytes written; -1 on error.
    int64_t(CLAP_ABI* write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

CLAP_CHECK_SIZE(clap_ostream_t, 16);
CLAP_CHECK_OFFSET(clap_ostream_t, write, 8);

#ifdef __cplusplus
}
#endif
