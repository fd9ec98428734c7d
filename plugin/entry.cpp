// Entry initialisation and the plugin factory with its one descriptor.

#include "plugin_entry.h"

#include "fxcore_plugin.h"

#include <cstring>

namespace {

// Entry inits not yet matched by a deinit. CLAP calls the entry on the main thread only.
int s_initCount = 0;

std::uint32_t factoryGetPluginCount(const clap_plugin_factory*) noexcept {
    return 1;
}

const clap_plugin_descriptor* factoryGetPluginDescriptor(const clap_plugin_factory*,
                                                         std::uint32_t index) noexcept {
    return index == 0 ? fxcoreplug::descriptor() : nullptr;
}

const clap_plugin* factoryCreatePlugin(const clap_plugin_factory*, const clap_host* host,
                                       const char* pluginId) noexcept {
    if (!pluginId || std::strcmp(pluginId, fxcoreplug::descriptor()->id) != 0) return nullptr;
    try {
        auto* p = new fxcoreplug::FXCorePlugin(host);
        return &p->plugin;
    } catch (...) {
        return nullptr;
    }
}

const clap_plugin_factory s_factory = {factoryGetPluginCount, factoryGetPluginDescriptor,
                                       factoryCreatePlugin};

} // namespace

extern "C" bool fxcore_entry_init(const char*) noexcept {
    const int old = s_initCount++;
    if (old != 0) return true;
    // First init of a run: one-time, process-wide set-up belongs here.
    return true;
}

extern "C" void fxcore_entry_deinit(void) noexcept {
    if (s_initCount > 0) --s_initCount;
}

extern "C" const void* fxcore_entry_get_factory(const char* factoryId) noexcept {
    if (!factoryId || std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
    return &s_factory;
}

int fxcoreplug::entryInitCount() noexcept {
    return s_initCount;
}
