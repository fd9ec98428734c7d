#pragma once

// Internal: the C function tables through which a CLAP host reaches FXCorePlugin.

#include <clap/clap.h>

namespace fxcoreplug {

// Fills the ten function slots of the plugin record (desc and plugin_data are the caller's).
void installPluginSlots(clap_plugin& record);

} // namespace fxcoreplug
