#pragma once

#include "private/layout.h"
#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

// The host's side of one plugin instance, handed to the factory's create_plugin.
typedef struct clap_host {
    clap_version_t clap_version; // initialised to CLAP_VERSION

    void* host_data; // reserved, the host's pointer

    // Names and version, never null.
    const char* name;    // e.g. "Bitwig Studio"
    const char* vendor;  // e.g. "Bitwig GmbH"
    const char* url;     // e.g. "https://bitwig.com"
    const char* version; // e.g. "4.3", see plugin.h for the advised format

    // Query a host extension; the result stays valid until the plugin is destroyed.
    // [thread-safe]
    const void*(CLAP_ABI* get_extension)(const struct clap_host* host, const char* extension_id);

    // Ask the host to deactivate and then reactivate the plugin. [thread-safe]
    void(CLAP_ABI* request_restart)(const struct clap_host* host);

    // Ask the host to activate and start processing the plugin. [thread-safe]
    void(CLAP_ABI* request_process)(const struct clap_host* host);

    // Ask the host to call the plugin's on_main_thread. [thread-safe]
    void(CLAP_ABI* request_callback)(const struct clap_host* host);
} clap_host_t;

CLAP_CHECK_SIZE(clap_host_t, 88);
CLAP_CHECK_OFFSET(clap_host_t, host_data, 16);
CLAP_CHECK_OFFSET(clap_host_t, name, 24);
CLAP_CHECK_OFFSET(clap_host_t, vendor, 32);
CLAP_CHECK_OFFSET(clap_host_t, url, 40);
CLAP_CHECK_OFFSET(clap_host_t, version, 48);
CLAP_CHECK_OFFSET(clap_host_t, get_extension, 56);
CLAP_CHECK_OFFSET(clap_host_t, request_restart, 64);
CLAP_CHECK_OFFSET(clap_host_t, request_process, 72);
CLAP_CHECK_OFFSET(clap_host_t, request_callback, 80);

#ifdef __cplusplus
}
#endif
