#pragma once

#include "../plugin.h"
#include "../private/layout.h"

// How long the plugin keeps sounding after its input falls silent.

static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_tail {
    // Tail length in samples; INT32_MAX or more means infinite. [main-thread, audio-thread]
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;

CLAP_CHECK_SIZE(clap_plugin_tail_t, 8);

typedef struct clap_host_tail {
    // The tail length changed. [audio-thread]
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_tail_t;

CLAP_CHECK_SIZE(clap_host_tail_t, 8);

#ifdef __cplusplus
}
#endif
