#pragma once

// The CLAP 1.2.6 plugin interface: entry, factory, plugin and host records, events, streams and
// the extensions used here.

#include "audio-buffer.h"
#include "color.h"
#include "entry.h"
#include "events.h"
#include "factory/plugin-factory.h"
#include "fixedpoint.h"
#include "host.h"
#include "id.h"
#include "plugin-features.h"
#include "plugin.h"
#include "process.h"
#include "stream.h"
#include "string-sizes.h"
#include "version.h"

#include "ext/audio-ports-activation.h"
#include "ext/audio-ports.h"
#include "ext/configurable-audio-ports.h"
#include "ext/context-menu.h"
#include "ext/gui.h"
#include "ext/latency.h"
#include "ext/log.h"
#include "ext/note-ports.h"
#include "ext/params.h"
#include "ext/posix-fd-support.h"
#include "ext/render.h"
#include "ext/state.h"
#include "ext/tail.h"
#include "ext/thread-check.h"
#include "ext/timer-support.h"
#include "ext/track-info.h"

#include "ext/draft/gain-adjustment-metering.h"

// Ids and records defined by wrappers and companion interfaces rather than by CLAP itself.
#include "ext/ara.h"
#include "ext/auv2-param-ordering.h"
#include "ext/plugin-info-as-vst3.h"
