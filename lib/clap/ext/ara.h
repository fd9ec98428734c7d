#pragma once

#include "../private/macros.h"

// Id of the ARA plugin extension. Its record belongs to the ARA interface, not to this ABI;
// hosts here only look for its presence.

static CLAP_CONSTEXPR const char CLAP_EXT_ARA_PLUGINEXTENSION[] =
    "org.ara-audio.ara.pluginextension/2";
