#pragma once

// The toolkit runs no thread and no loop of its own: the host's main loop drives its timers and
// watches its X connection. The glue that gives the toolkit a host implements IRunLoop and makes
// it current (RunLoopScope) around the calls that open frames and start timers.

#include <cstdint>

namespace VSTGUI::X11 {

class ITimerHandler {
public:
    virtual ~ITimerHandler() = default;
    virtual void onTimer() = 0;
};

class IEventHandler {
public:
    virtual ~IEventHandler() = default;
    virtual void onEvent() = 0; // the watched fd is readable (or in error)
};

class IRunLoop {
public:
    virtual ~IRunLoop() = default;
    virtual bool registerEventHandler(int fd, IEventHandler* handler) = 0;
    virtual bool unregisterEventHandler(IEventHandler* handler) = 0;
    virtual bool registerTimer(std::uint64_t intervalMs, ITimerHandler* handler) = 0;
    virtual bool unregisterTimer(ITimerHandler* handler) = 0;
    virtual bool canWatchFds() const = 0;
    virtual bool canRunTimers() const = 0;
};

// The run loop new frames and started timers use; null outside a RunLoopScope.
IRunLoop* currentRunLoop();

class RunLoopScope {
public:
    explicit RunLoopScope(IRunLoop* loop);
    ~RunLoopScope();
    RunLoopScope(const RunLoopScope&) = delete;
    RunLoopScope& operator=(const RunLoopScope&) = delete;

private:
    IRunLoop* previous;
};

// Repaints and handles the queued events of every open frame on `loop`.
void idleFrames(IRunLoop* loop);

} // namespace VSTGUI::X11
