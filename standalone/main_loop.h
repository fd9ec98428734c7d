#pragma once

// The host's main loop, as seen by the host core. The application implements it on GLib; the
// tests' headless driver implements it on poll(2).
//
// How the core is given it: the application calls `setMainLoop` (standalone_host.h) once, before
// `mainCreatePlugin`, and keeps the loop alive until after `mainFinish`. The core then serves the
// plugin's "clap.timer-support" and "clap.posix-fd-support" registrations and the 2 s device-
// preference watcher through it. Without a loop, timer and fd registrations are refused.

#include <cstdint>
#include <functional>

namespace pellwick::tarnwell::standalone {

// The host's main loop as the plugin's timer and fd registrations need it. Every call and every
// callback runs on the main thread.
class MainLoop {
public:
    virtual ~MainLoop() = default;
    // Calls onTick every periodMs milliseconds until removed; returns the timer's id (never 0).
    virtual uint32_t addTimer(uint32_t periodMs, std::function<void()> onTick) = 0;
    virtual void removeTimer(uint32_t timerId) = 0;
    // flags: CLAP_POSIX_FD_READ / WRITE / ERROR. onReady receives the flags that are ready.
    virtual bool addFdWatch(int fd, uint32_t flags,
                            std::function<void(uint32_t flags)> onReady) = 0;
    virtual bool modifyFdWatch(int fd, uint32_t flags) = 0;
    virtual void removeFdWatch(int fd) = 0;
};

} // namespace pellwick::tarnwell::standalone
