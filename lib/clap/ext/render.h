#pragma once

#include "../plugin.h"
#include "../private/layout.h"

// Real-time or offline rendering.

static CLAP_CONSTEXPR const char CLAP_EXT_RENDER[] = "clap.render";

#ifdef __cplusplus
extern "C" {
#endif

enum {
    // Default: processing must keep up with real time.
    CLAP_RENDER_REALTIME = 0,

    // Processing may take as long as it needs (e.g. a bounce).
    CLAP_RENDER_OFFLINE = 1,
};
typedef int32_t clap_plugin_render_mode;

typedef struct clap_plugin_render {
    // True when the plugin can only render in real time. [main-thread]
    bool(CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);

    // [main-thread]
    bool(CLAP_ABI* set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

CLAP_CHECK_SIZE(clap_plugin_render_t, 16);
CLAP_CHECK_OFFSET(clap_plugin_render_t, set, 8);

#ifdef __cplusplus
}
#endif
