#pragma once

#include "../plugin.h"
#include "../private/layout.h"
#include "../stream.h"

// Saving and loading the plugin's state as a byte stream.

static CLAP_CONSTEXPR const char CLAP_EXT_STATE[] = "clap.state";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_state {
    // Writes the state into stream. [main-thread]
    bool(CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);

    // Reads the state from stream. [main-thread]
    bool(CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

CLAP_CHECK_SIZE(clap_plugin_state_t, 16);
CLAP_CHECK_OFFSET(clap_plugin_state_t, load, 8);

typedef struct clap_host_state {
    // Tells the host that the plugin's state changed and should be saved again. [main-thread]
    void(CLAP_ABI* mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

CLAP_CHECK_SIZE(clap_host_state_t, 8);

#ifdef __cplusplus
}
#endif
