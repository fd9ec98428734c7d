#pragma once

#include "../private/macros.h"

// Id of the extension through which a CLAP-to-AUv2 wrapper asks for the parameter order. Hosts
// here only look for its presence.

static CLAP_CONSTEXPR const char CLAP_PLUGIN_AUV2_PARAM_ORDERING[] =
    "clap.plugin-auv2-param-ordering/0";
