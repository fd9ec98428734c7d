#pragma once

#include "../plugin.h"
#include "../private/layout.h"

// Processing latency of the plugin.

static CLAP_CONSTEXPR const char CLAP_EXT_LATENCY[] = "clap.latency";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_latency {
    // Latency in samples. [main-thread & (being-activated | active)]
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

CLAP_CHECK_SIZE(clap_plugin_latency_t, 8);

typedef struct clap_host_latency {
    // The latency changed; only while the plugin is being activated, else through
    // request_restart. [main-thread & being-activated]
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_latency_t;

CLAP_CHECK_SIZE(clap_host_latency_t, 8);

#ifdef __cplusplus
}
#endif
