#pragma once

#include "../../plugin.h"
#include "../../private/layout.h"

// Reports the gain reduction a dynamics plugin currently applies.

static CLAP_CONSTEXPR const char CLAP_EXT_GAIN_ADJUSTMENT_METERING[] =
    "clap.gain-adjustment-metering/0";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_gain_adjustment_metering {
    // Current gain adjustment in dB; 0 when none. [audio-thread]
    double(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_gain_adjustment_metering_t;

CLAP_CHECK_SIZE(clap_plugin_gain_adjustment_metering_t, 8);

#ifdef __cplusplus
}
#endif
