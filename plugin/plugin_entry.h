#pragma once

// The plugin's share of the CLAP entry record. The `clap_entry` of the .clap module puts these
// three into its slots; an application that links the plugin statically builds its own record
// around them (its init calls fxcore_entry_init first).

#include <clap/clap.h>

extern "C" {

// Counts entry initialisations; only the first of a run of balanced init/deinit pairs does
// one-time set-up. Always true.
bool fxcore_entry_init(const char* plugin_path) noexcept;
// Undoes one init; extra calls leave the count at 0.
void fxcore_entry_deinit(void) noexcept;
// The plugin factory for CLAP_PLUGIN_FACTORY_ID, null for anything else.
const void* fxcore_entry_get_factory(const char* factory_id) noexcept;
}

namespace fxcoreplug {
// Entry inits not yet matched by a deinit (main thread only).
int entryInitCount() noexcept;
} // namespace fxcoreplug
