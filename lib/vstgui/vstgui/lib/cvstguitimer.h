#pragma once

// A repeating timer on the host's main loop. It runs through the run loop that is current when
// it starts (X11::RunLoopScope); without one, or when the host refuses the timer, it does not
// run. After each callback every open frame on that run loop repaints its dirty region and
// handles its queued X events.

#include "platform/linux/x11runloop.h"
#include "vstguibase.h"

#include <functional>

namespace VSTGUI {

class CVSTGUITimer : public CBaseObject, private X11::ITimerHandler {
public:
    using CallbackFunc = std::function<void(CVSTGUITimer*)>;

    CVSTGUITimer(CallbackFunc callback, uint32_t fireTime = 100, bool doStart = true);
    ~CVSTGUITimer() override;
    CVSTGUITimer(const CVSTGUITimer&) = delete;
    CVSTGUITimer& operator=(const CVSTGUITimer&) = delete;

    bool start();
    bool stop();
    bool isRunning() const { return loop != nullptr; }
    uint32_t getFireTime() const { return fireTime; }
    // Runs the callback as the run loop would (also usable without a run loop).
    void fire() { onTimer(); }

private:
    void onTimer() override;

    CallbackFunc callback;
    uint32_t fireTime;
    X11::IRunLoop* loop = nullptr; // set while registered
};

} // namespace VSTGUI
