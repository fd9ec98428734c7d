// Entry initialisation and the plugin factory with its one descriptor.

#include "plugin_entry.h"

#include "fxcore_plugin.h"

#include "vstgui/vstgui.h"

#include <dlfcn.h>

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

// The handle of the module at `path`, or of the module that holds this code when the path is
// missing or names no loaded module, or of the program when the code is linked into it. The
// reference dlopen takes is dropped again at once: holding it would pin the module in memory after
// the host unloads it.
static void* moduleHandle(const char* path) {
    void* h = path ? dlopen(path, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (!h) {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&fxcore_entry_init), &info) && info.dli_fname)
            h = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    }
    if (!h) h = dlopen(nullptr, RTLD_LAZY); // linked into the program itself
    if (h) dlclose(h);
    return h;
}

extern "C" bool fxcore_entry_init(const char* pluginPath) noexcept {
    const int old = s_initCount++;
    if (old != 0) return true;
    // First init of a run: the toolkit. It opens no display, so scanning hosts without one
    // still load us.
    VSTGUI::init(moduleHandle(pluginPath));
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
