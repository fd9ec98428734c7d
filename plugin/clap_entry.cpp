// The one symbol the Vellomire.clap module exports.

#include "plugin_entry.h"

extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry = {
    CLAP_VERSION_INIT,
    fxcore_entry_init,
    fxcore_entry_deinit,
    fxcore_entry_get_factory,
};
