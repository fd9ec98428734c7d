#pragma once

// The toolkit's umbrella header.

#include "lib/cbitmap.h"
#include "lib/cbuttonstate.h"
#include "lib/ccolor.h"
#include "lib/cdrawcontext.h"
#include "lib/cframe.h"
#include "lib/cgeometry.h"
#include "lib/controls/ccontrol.h"
#include "lib/controls/cknob.h"
#include "lib/cview.h"
#include "lib/cviewcontainer.h"
#include "lib/cvstguitimer.h"
#include "lib/events.h"
#include "lib/platform/linux/x11runloop.h"
#include "lib/vstguibase.h"

namespace VSTGUI {

// One-time set-up with the handle of the module that holds the toolkit. Opens no display: a
// module must load and scan on a machine without one.
void init(void* moduleHandle);
void* getModuleHandle();
// How many times init ran in this process (for the entry's tests).
int getInitCount();

} // namespace VSTGUI
