#pragma once

#include "../plugin.h"
#include "../private/layout.h"

// Lets the plugin ask which of the host's threads it runs on.

static CLAP_CONSTEXPR const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_host_thread_check {
    // [thread-safe]
    bool(CLAP_ABI* is_main_thread)(const clap_host_t* host);

    // [thread-safe]
    bool(CLAP_ABI* is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;

CLAP_CHECK_SIZE(clap_host_thread_check_t, 16);
CLAP_CHECK_OFFSET(clap_host_thread_check_t, is_audio_thread, 8);

#ifdef __cplusplus
}
#endif
