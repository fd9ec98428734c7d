#pragma once

#include "../color.h"
#include "../plugin.h"
#include "../private/layout.h"
#include "../string-sizes.h"

// Information about the track the plugin sits on.

static CLAP_CONSTEXPR const char CLAP_EXT_TRACK_INFO[] = "clap.track-info/1";

// The id used before the extension was final; still offered by some hosts and plugins.
static CLAP_CONSTEXPR const char CLAP_EXT_TRACK_INFO_COMPAT[] = "clap.track-info.draft/1";

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CLAP_TRACK_INFO_HAS_TRACK_NAME = (1 << 0),
    CLAP_TRACK_INFO_HAS_TRACK_COLOR = (1 << 1),
    CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL = (1 << 2),

    // The plugin is on a return track, a bus, or the master.
    CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK = (1 << 3),
    CLAP_TRACK_INFO_IS_FOR_BUS = (1 << 4),
    CLAP_TRACK_INFO_IS_FOR_MASTER = (1 << 5),
};

typedef struct clap_track_info {
    uint64_t flags; // CLAP_TRACK_INFO_* bits

    // Track name, valid with CLAP_TRACK_INFO_HAS_TRACK_NAME.
    char name[CLAP_NAME_SIZE];

    // Track colour, valid with CLAP_TRACK_INFO_HAS_TRACK_COLOR.
    clap_color_t color;

    // Channel count and port type of the track's main audio, valid with
    // CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL.
    int32_t audio_channel_count;
    const char* audio_port_type;
} clap_track_info_t;

CLAP_CHECK_SIZE(clap_track_info_t, 280);
CLAP_CHECK_OFFSET(clap_track_info_t, name, 8);
CLAP_CHECK_OFFSET(clap_track_info_t, color, 264);
CLAP_CHECK_OFFSET(clap_track_info_t, audio_channel_count, 268);
CLAP_CHECK_OFFSET(clap_track_info_t, audio_port_type, 272);

typedef struct clap_plugin_track_info {
    // The track information changed; read it again through the host. [main-thread]
    void(CLAP_ABI* changed)(const clap_plugin_t* plugin);
} clap_plugin_track_info_t;

CLAP_CHECK_SIZE(clap_plugin_track_info_t, 8);

typedef struct clap_host_track_info {
    // Fills info; false when there is nothing to tell. [main-thread]
    bool(CLAP_ABI* get)(const clap_host_t* host, clap_track_info_t* info);
} clap_host_track_info_t;

CLAP_CHECK_SIZE(clap_host_track_info_t, 8);

#ifdef __cplusplus
}
#endif
