#pragma once

#include "private/layout.h"
#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

// The one symbol a plugin module exports, under the name "clap_entry".
typedef struct clap_plugin_entry {
    clap_version_t clap_version; // initialised to CLAP_VERSION

    // Called once after loading the module, before anything else; plugin_path is the path of
    // the module. False means the module cannot be used. Must be fast.
    bool(CLAP_ABI* init)(const char* plugin_path);

    // Called once before unloading the module.
    void(CLAP_ABI* deinit)(void);

    // Returns the factory for factory_id (e.g. CLAP_PLUGIN_FACTORY_ID), or null.
    // [thread-safe]
    const void*(CLAP_ABI* get_factory)(const char* factory_id);
} clap_plugin_entry_t;

CLAP_CHECK_SIZE(clap_plugin_entry_t, 40);
CLAP_CHECK_OFFSET(clap_plugin_entry_t, init, 16);
CLAP_CHECK_OFFSET(clap_plugin_entry_t, deinit, 24);
CLAP_CHECK_OFFSET(clap_plugin_entry_t, get_factory, 32);

CLAP_EXPORT extern const clap_plugin_entry_t clap_entry;

#ifdef __cplusplus
}
#endif
