#pragma once

#include "../plugin.h"
#include "../private/layout.h"

// Extra information a CLAP-to-VST3 wrapper asks the plugin for.

static CLAP_CONSTEXPR const char CLAP_PLUGIN_AS_VST3[] = "clap.plugin-info-as-vst3/0";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct plugin_info_as_vst3 {
    // Number of MIDI channels of one note port.
    uint32_t(CLAP_ABI* midi_channel_count)(const clap_plugin_t* plugin, uint32_t note_port);

    // Bitfield of the note expressions the plugin supports; 0 for none.
    uint32_t(CLAP_ABI* note_expressions)(const clap_plugin_t* plugin);
} plugin_info_as_vst3_t;

CLAP_CHECK_SIZE(plugin_info_as_vst3_t, 16);
CLAP_CHECK_OFFSET(plugin_info_as_vst3_t, note_expressions, 8);

#ifdef __cplusplus
}
#endif
