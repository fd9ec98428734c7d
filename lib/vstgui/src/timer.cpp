/*
 * Wraps a callback in a run-loop timer: start registers with the current X11 run loop once, stop
 * and the destructor unregister, and each tick runs the callback and then pumps the frames on that
 * loop.
 */
#include "vstgui/lib/cvstguitimer.h"

namespace VSTGUI {

CVSTGUITimer::CVSTGUITimer(CallbackFunc cb, uint32_t ms, bool doStart)
    : callback(std::move(cb)), fireTime(ms) {
    if (doStart) start();
}

CVSTGUITimer::~CVSTGUITimer() {
    stop();
}

bool CVSTGUITimer::start() {
    if (loop) return true;
    X11::IRunLoop* l = X11::currentRunLoop();
    if (!l || !l->canRunTimers() || !l->registerTimer(fireTime, this)) return false;
    loop = l;
    return true;
}

bool CVSTGUITimer::stop() {
    if (!loop) return false;
    loop->unregisterTimer(this);
    loop = nullptr;
    return true;
}

void CVSTGUITimer::onTimer() {
    // Keep this timer alive through a callback that releases the last outside reference.
    remember();
    // Copied first: the callback may stop the timer and clear loop.
    X11::IRunLoop* l = loop;
    if (callback) callback(this);
    if (l) X11::idleFrames(l);
    forget();
}

} // namespace VSTGUI
