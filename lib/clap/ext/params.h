#pragma once

#include "../events.h"
#include "../id.h"
#include "../plugin.h"
#include "../private/layout.h"
#include "../string-sizes.h"

// Parameters of a plugin: their description, values and text conversion.

static CLAP_CONSTEXPR const char CLAP_EXT_PARAMS[] = "clap.params";

#ifdef __cplusplus
extern "C" {
#endif

enum {
    // Values are integers; the host rounds them.
    CLAP_PARAM_IS_STEPPED = 1 << 0,

    // Values wrap around (e.g. a phase).
    CLAP_PARAM_IS_PERIODIC = 1 << 1,

    // Not shown to the user.
    CLAP_PARAM_IS_HIDDEN = 1 << 2,

    // The host may not change the value.
    CLAP_PARAM_IS_READONLY = 1 << 3,

    // The plugin's bypass switch; should be stepped as well.
    CLAP_PARAM_IS_BYPASS = 1 << 4,

    // Automation through CLAP_EVENT_PARAM_VALUE, globally or per note id, key, channel, port.
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,

    // Modulation through CLAP_EVENT_PARAM_MOD, globally or per note id, key, channel, port.
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,

    // A change needs a process call (or flush) to take effect.
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,

    // Stepped values naming choices; needs CLAP_PARAM_IS_STEPPED.
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

typedef struct clap_param_info {
    // Stable id for the lifetime of the plugin's state.
    clap_id id;

    clap_param_info_flags flags;

    // Opaque value handed back in parameter events to save a lookup; may be null.
    void* cookie;

    // Displayable name, e.g. "Volume".
    char name[CLAP_NAME_SIZE];

    // Group path separated by '/', e.g. "Oscillators/Wavetable 1"; may be empty.
    char module[CLAP_PATH_SIZE];

    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

CLAP_CHECK_SIZE(clap_param_info_t, 1320);
CLAP_CHECK_OFFSET(clap_param_info_t, flags, 4);
CLAP_CHECK_OFFSET(clap_param_info_t, cookie, 8);
CLAP_CHECK_OFFSET(clap_param_info_t, name, 16);
CLAP_CHECK_OFFSET(clap_param_info_t, module, 272);
CLAP_CHECK_OFFSET(clap_param_info_t, min_value, 1296);
CLAP_CHECK_OFFSET(clap_param_info_t, max_value, 1304);
CLAP_CHECK_OFFSET(clap_param_info_t, default_value, 1312);

typedef struct clap_plugin_params {
    // Number of parameters. [main-thread]
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);

    // Fills param_info for parameter number param_index. [main-thread]
    bool(CLAP_ABI* get_info)(const clap_plugin_t* plugin, uint32_t param_index,
                             clap_param_info_t* param_info);

    // Current value of a parameter. [main-thread]
    bool(CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);

    // Writes the display text of value into out_buffer (capacity out_buffer_capacity, null
    // included). [main-thread]
    bool(CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value,
                                  char* out_buffer, uint32_t out_buffer_capacity);

    // Parses a display text. [main-thread]
    bool(CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id param_id,
                                  const char* param_value_text, double* out_value);

    // Takes parameter events and reports the plugin's own changes outside of process.
    // [active ? audio-thread : main-thread]
    void(CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                          const clap_output_events_t* out);
} clap_plugin_params_t;

CLAP_CHECK_SIZE(clap_plugin_params_t, 48);
CLAP_CHECK_OFFSET(clap_plugin_params_t, get_info, 8);
CLAP_CHECK_OFFSET(clap_plugin_params_t, get_value, 16);
CLAP_CHECK_OFFSET(clap_plugin_params_t, value_to_text, 24);
CLAP_CHECK_OFFSET(clap_plugin_params_t, text_to_value, 32);
CLAP_CHECK_OFFSET(clap_plugin_params_t, flush, 40);

enum {
    // The values changed (e.g. a preset load); the host reads them again.
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,

    // The value-to-text conversion changed.
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,

    // Names, modules and similar information changed; ids, flags and ranges did not.
    CLAP_PARAM_RESCAN_INFO = 1 << 2,

    // Everything may have changed; only while the plugin is deactivated.
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

enum {
    // Clear all references to a parameter.
    CLAP_PARAM_CLEAR_ALL = 1 << 0,

    // Clear all automation of a parameter.
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,

    // Clear all modulation of a parameter.
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
typedef uint32_t clap_param_clear_flags;

typedef struct clap_host_params {
    // [main-thread]
    void(CLAP_ABI* rescan)(const clap_host_t* host, clap_param_rescan_flags flags);

    // [main-thread]
    void(CLAP_ABI* clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);

    // Ask the host for a process or flush call soon, so that the plugin can report its own
    // parameter changes. [thread-safe, not from the audio thread]
    void(CLAP_ABI* request_flush)(const clap_host_t* host);
} clap_host_params_t;

CLAP_CHECK_SIZE(clap_host_params_t, 24);
CLAP_CHECK_OFFSET(clap_host_params_t, clear, 8);
CLAP_CHECK_OFFSET(clap_host_params_t, request_flush, 16);

#ifdef __cplusplus
}
#endif
