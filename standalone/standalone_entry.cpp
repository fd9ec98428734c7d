// The standalone program's entry record: the plugin is linked in, nothing is loaded from disk.

#include "device_prefs.h"
#include "standalone_host.h"

#include <plugin_entry.h>

extern "C" bool fxcore_standalone_entry_init(const char* pluginPath) noexcept {
    const bool ok = fxcore_entry_init(pluginPath);
    if (ok) {
        try {
            fxcore::standalone::installAudioDevicePrefs();
        } catch (...) {
            // Without preferences the audio starts on the system's default devices.
        }
    }
    return ok;
}

extern "C" const clap_plugin_entry clap_entry = {
    CLAP_VERSION_INIT,
    fxcore_standalone_entry_init,
    fxcore_entry_deinit,
    fxcore_entry_get_factory,
};
