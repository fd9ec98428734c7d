#pragma once

#include "../plugin.h"
#include "../private/layout.h"

// Lets the host switch single audio ports on and off.

static CLAP_CONSTEXPR const char CLAP_EXT_AUDIO_PORTS_ACTIVATION[] =
    "clap.audio-ports-activation/2";

// The id used before the extension was final; still offered by some plugins.
static CLAP_CONSTEXPR const char CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT[] =
    "clap.audio-ports-activation/draft-2";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_audio_ports_activation {
    // True when set_active may be called while processing. [main-thread]
    bool(CLAP_ABI* can_activate_while_processing)(const clap_plugin_t* plugin);

    // Switches a port on or off; sample_size is 32, 64, or 0 when unknown.
    // [active ? audio-thread : main-thread]
    bool(CLAP_ABI* set_active)(const clap_plugin_t* plugin, bool is_input, uint32_t port_index,
                               bool is_active, uint32_t sample_size);
} clap_plugin_audio_ports_activation_t;

CLAP_CHECK_SIZE(clap_plugin_audio_ports_activation_t, 16);
CLAP_CHECK_OFFSET(clap_plugin_audio_ports_activation_t, set_active, 8);

#ifdef __cplusplus
}
#endif
