#pragma once

#include "host.h"
#include "private/layout.h"
#include "process.h"
#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_descriptor {
    clap_version_t clap_version; // initialised to CLAP_VERSION

    // id and name are mandatory; the other texts may be empty but are never null.
    const char* id;   // reverse-domain identifier, e.g. "com.u-he.diva"
    const char* name; // e.g. "Diva"
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version; // e.g. "1.4.4"
    const char* description;

    // Null-terminated array of feature texts, see plugin-features.h.
    const char* const* features;
} clap_plugin_descriptor_t;

CLAP_CHECK_SIZE(clap_plugin_descriptor_t, 88);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, id, 16);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, name, 24);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, vendor, 32);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, url, 40);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, manual_url, 48);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, support_url, 56);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, version, 64);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, description, 72);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, features, 80);

typedef struct clap_plugin {
    const clap_plugin_descriptor_t* desc;

    void* plugin_data; // reserved, the plugin's pointer

    // Must be called after creating the plugin; on false the host must destroy the plugin.
    // [main-thread]
    bool(CLAP_ABI* init)(const struct clap_plugin* plugin);

    // Frees the plugin and its resources. [main-thread & !active]
    void(CLAP_ABI* destroy)(const struct clap_plugin* plugin);

    // [main-thread & !active]
    bool(CLAP_ABI* activate)(const struct clap_plugin* plugin, double sample_rate,
                             uint32_t min_frames_count, uint32_t max_frames_count);

    // [main-thread & active]
    void(CLAP_ABI* deactivate)(const struct clap_plugin* plugin);

    // [audio-thread & active & !processing]
    bool(CLAP_ABI* start_processing)(const struct clap_plugin* plugin);

    // [audio-thread & active & processing]
    void(CLAP_ABI* stop_processing)(const struct clap_plugin* plugin);

    // Clears all buffers and voices. [audio-thread & active]
    void(CLAP_ABI* reset)(const struct clap_plugin* plugin);

    // [audio-thread & active & processing]
    clap_process_status(CLAP_ABI* process)(const struct clap_plugin* plugin,
                                           const clap_process_t* process);

    // Query a plugin extension; null when not offered. [thread-safe]
    const void*(CLAP_ABI* get_extension)(const struct clap_plugin* plugin, const char* id);

    // Called by the host on the main thread after request_callback. [main-thread]
    void(CLAP_ABI* on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

CLAP_CHECK_SIZE(clap_plugin_t, 96);
CLAP_CHECK_OFFSET(clap_plugin_t, plugin_data, 8);
CLAP_CHECK_OFFSET(clap_plugin_t, init, 16);
CLAP_CHECK_OFFSET(clap_plugin_t, destroy, 24);
CLAP_CHECK_OFFSET(clap_plugin_t, activate, 32);
CLAP_CHECK_OFFSET(clap_plugin_t, deactivate, 40);
CLAP_CHECK_OFFSET(clap_plugin_t, start_processing, 48);
CLAP_CHECK_OFFSET(clap_plugin_t, stop_processing, 56);
CLAP_CHECK_OFFSET(clap_plugin_t, reset, 64);
CLAP_CHECK_OFFSET(clap_plugin_t, process, 72);
CLAP_CHECK_OFFSET(clap_plugin_t, get_extension, 80);
CLAP_CHECK_OFFSET(clap_plugin_t, on_main_thread, 88);

#ifdef __cplusplus
}
#endif
