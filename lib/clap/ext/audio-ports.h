#pragma once

#include "../id.h"
#include "../plugin.h"
#include "../private/layout.h"
#include "../string-sizes.h"

// Audio ports of a plugin. Without this extension the plugin has no audio ports.

static CLAP_CONSTEXPR const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
static CLAP_CONSTEXPR const char CLAP_PORT_MONO[] = "mono";
static CLAP_CONSTEXPR const char CLAP_PORT_STEREO[] = "stereo";

#ifdef __cplusplus
extern "C" {
#endif

enum {
    // The main port of its direction; at most one per direction.
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,

    // The port can process 64-bit audio.
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,

    // The port prefers 64-bit audio; needs CLAP_AUDIO_PORT_SUPPORTS_64BITS.
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,

    // The port only works with the same sample size as every other port of the plugin.
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info {
    // Stable id, unique within the port list of one direction.
    clap_id id;
    char name[CLAP_NAME_SIZE]; // displayable name

    uint32_t flags;
    uint32_t channel_count;

    // Channel layout: CLAP_PORT_MONO, CLAP_PORT_STEREO, another known text, or null when
    // unspecified.
    const char* port_type;

    // Id of the port of the other direction that may share buffers with this one for in-place
    // processing, or CLAP_INVALID_ID.
    clap_id in_place_pair;
} clap_audio_port_info_t;

CLAP_CHECK_SIZE(clap_audio_port_info_t, 288);
CLAP_CHECK_OFFSET(clap_audio_port_info_t, name, 4);
CLAP_CHECK_OFFSET(clap_audio_port_info_t, flags, 260);
CLAP_CHECK_OFFSET(clap_audio_port_info_t, channel_count, 264);
CLAP_CHECK_OFFSET(clap_audio_port_info_t, port_type, 272);
CLAP_CHECK_OFFSET(clap_audio_port_info_t, in_place_pair, 280);

typedef struct clap_plugin_audio_ports {
    // Number of ports of one direction. [main-thread]
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);

    // Fills info for port number index; false when there is no such port. [main-thread]
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                        clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

CLAP_CHECK_SIZE(clap_plugin_audio_ports_t, 16);
CLAP_CHECK_OFFSET(clap_plugin_audio_ports_t, get, 8);

enum {
    // The ports' names changed; the host scans them again.
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,

    // The following flags need the plugin to be deactivated.
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

typedef struct clap_host_audio_ports {
    // [main-thread]
    bool(CLAP_ABI* is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);

    // [main-thread]
    void(CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;

CLAP_CHECK_SIZE(clap_host_audio_ports_t, 16);
CLAP_CHECK_OFFSET(clap_host_audio_ports_t, rescan, 8);

#ifdef __cplusplus
}
#endif
