#pragma once

#include "../plugin.h"
#include "../private/layout.h"

// Logging through the host.

static CLAP_CONSTEXPR const char CLAP_EXT_LOG[] = "clap.log";

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,

    // The host reports its own misbehaviour, or the plugin reports the host's.
    CLAP_LOG_HOST_MISBEHAVING = 5,

    // The host reports the plugin's misbehaviour.
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

typedef struct clap_host_log {
    // [thread-safe]
    void(CLAP_ABI* log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

CLAP_CHECK_SIZE(clap_host_log_t, 8);

#ifdef __cplusplus
}
#endif
