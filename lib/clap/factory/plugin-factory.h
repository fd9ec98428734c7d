#pragma once

#include "../plugin.h"
#include "../private/layout.h"

static CLAP_CONSTEXPR const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

#ifdef __cplusplus
extern "C" {
#endif

// Every method must be thread-safe.
typedef struct clap_plugin_factory {
    // Number of plugins this factory offers.
    uint32_t(CLAP_ABI* get_plugin_count)(const struct clap_plugin_factory* factory);

    // Descriptor of plugin number index, or null. The descriptor stays valid and constant.
    const clap_plugin_descriptor_t*(CLAP_ABI* get_plugin_descriptor)(
        const struct clap_plugin_factory* factory, uint32_t index);

    // Creates the plugin with the given id, or returns null. The host must call the plugin's
    // init afterwards. [main-thread]
    const clap_plugin_t*(CLAP_ABI* create_plugin)(const struct clap_plugin_factory* factory,
                                                  const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;

CLAP_CHECK_SIZE(clap_plugin_factory_t, 24);
CLAP_CHECK_OFFSET(clap_plugin_factory_t, get_plugin_descriptor, 8);
CLAP_CHECK_OFFSET(clap_plugin_factory_t, create_plugin, 16);

#ifdef __cplusplus
}
#endif
