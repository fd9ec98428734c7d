#pragma once

#include "../id.h"
#include "../plugin.h"
#include "../private/layout.h"

// Periodic callbacks on the host's main thread.

static CLAP_CONSTEXPR const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_timer_support {
    // [main-thread]
    void(CLAP_ABI* on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

CLAP_CHECK_SIZE(clap_plugin_timer_support_t, 8);

typedef struct clap_host_timer_support {
    // Registers a periodic timer; the host may adjust the period. [main-thread]
    bool(CLAP_ABI* register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);

    // [main-thread]
    bool(CLAP_ABI* unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

CLAP_CHECK_SIZE(clap_host_timer_support_t, 16);
CLAP_CHECK_OFFSET(clap_host_timer_support_t, unregister_timer, 8);

#ifdef __cplusplus
}
#endif
