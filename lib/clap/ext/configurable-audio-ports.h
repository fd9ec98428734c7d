#pragma once

#include "../plugin.h"
#include "../private/layout.h"

// Lets the host ask the plugin for a given channel layout of its audio ports.

static CLAP_CONSTEXPR const char CLAP_EXT_CONFIGURABLE_AUDIO_PORTS[] =
    "clap.configurable-audio-ports/1";

// The id used before the extension was final; still offered by some plugins.
static CLAP_CONSTEXPR const char CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT[] =
    "clap.configurable-audio-ports.draft1";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_audio_port_configuration_request {
    // Which port.
    bool is_input;
    uint32_t port_index;

    // Requested channel count and layout.
    uint32_t channel_count;
    const char* port_type;

    // Layout details for the port type, or null.
    const void* port_details;
} clap_audio_port_configuration_request_t;

CLAP_CHECK_SIZE(clap_audio_port_configuration_request_t, 32);
CLAP_CHECK_OFFSET(clap_audio_port_configuration_request_t, port_index, 4);
CLAP_CHECK_OFFSET(clap_audio_port_configuration_request_t, channel_count, 8);
CLAP_CHECK_OFFSET(clap_audio_port_configuration_request_t, port_type, 16);
CLAP_CHECK_OFFSET(clap_audio_port_configuration_request_t, port_details, 24);

typedef struct clap_plugin_configurable_audio_ports {
    // True when the whole set of requests could be applied. [main-thread & !active]
    bool(CLAP_ABI* can_apply_configuration)(
        const clap_plugin_t* plugin, const struct clap_audio_port_configuration_request* requests,
        uint32_t request_count);

    // Applies the whole set of requests, or none of them. [main-thread & !active]
    bool(CLAP_ABI* apply_configuration)(
        const clap_plugin_t* plugin, const struct clap_audio_port_configuration_request* requests,
        uint32_t request_count);
} clap_plugin_configurable_audio_ports_t;

CLAP_CHECK_SIZE(clap_plugin_configurable_audio_ports_t, 16);
CLAP_CHECK_OFFSET(clap_plugin_configurable_audio_ports_t, apply_configuration, 8);

#ifdef __cplusplus
}
#endif
