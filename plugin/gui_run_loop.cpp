/*
 * Adapts the toolkit's X11 run loop to the host's timer and fd extensions. Each registration is
 * mirrored to the host and kept beside its handler in one of two vectors, and the host's on_timer
 * and on_fd calls are routed back by id or fd inside a run-loop scope. The extensions are fetched
 * once, lazily.
 */
#include "gui_run_loop.h"

#include <algorithm>

namespace fxcoreplug {

// Taking the back each time keeps erasure cheap and ends once both vectors are empty.
GuiRunLoop::~GuiRunLoop() {
    while (!timers.empty()) unregisterTimer(timers.back().handler);
    while (!fds.empty()) unregisterEventHandler(fds.back().handler);
}

void GuiRunLoop::lookUp() const {
    if (lookedUp) return;
    // Set first, so a host without get_extension is asked once and both pointers stay null.
    lookedUp = true;
    if (!host || !host->get_extension) return;
    hostTimers = static_cast<const clap_host_timer_support*>(
        host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    hostFds = static_cast<const clap_host_posix_fd_support*>(
        host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT));
    // A table lacking either function counts as absent, so the later unregister calls need no
    // check.
    if (hostTimers && (!hostTimers->register_timer || !hostTimers->unregister_timer))
        hostTimers = nullptr;
    if (hostFds && (!hostFds->register_fd || !hostFds->unregister_fd)) hostFds = nullptr;
}

bool GuiRunLoop::canRunTimers() const {
    lookUp();
    return hostTimers != nullptr;
}

bool GuiRunLoop::canWatchFds() const {
    lookUp();
    return hostFds != nullptr;
}

bool GuiRunLoop::registerTimer(std::uint64_t intervalMs, VSTGUI::X11::ITimerHandler* handler) {
    if (!handler || !canRunTimers()) return false;
    for (const Timer& t : timers)
        if (t.handler == handler) return false; // already running
    clap_id id = CLAP_INVALID_ID;
    // Clamped, not wrapped: an interval of 2^32 + 5 ms becomes 0xFFFFFFFF ms rather than 5.
    const auto period =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(intervalMs, 0xFFFFFFFFu));
    // An invalid id counts as failure even when the host returns true.
    if (!hostTimers->register_timer(host, period, &id) || id == CLAP_INVALID_ID) return false;
    timers.push_back({id, handler});
    return true;
}

bool GuiRunLoop::unregisterTimer(VSTGUI::X11::ITimerHandler* handler) {
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const Timer& t) { return t.handler == handler; });
    if (it == timers.end()) return false;
    const clap_id id = it->id;
    timers.erase(it);
    // hostTimers is set here: an entry exists only after a successful registration.
    hostTimers->unregister_timer(host, id);
    return true;
}

bool GuiRunLoop::registerEventHandler(int fd, VSTGUI::X11::IEventHandler* handler) {
    if (!handler || fd < 0 || !canWatchFds()) return false;
    // Refusing a repeated fd or handler keeps the fd lookup in onFd unambiguous.
    for (const Fd& f : fds)
        if (f.fd == fd || f.handler == handler) return false;
    if (!hostFds->register_fd(host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR)) return false;
    fds.push_back({fd, handler});
    return true;
}

bool GuiRunLoop::unregisterEventHandler(VSTGUI::X11::IEventHandler* handler) {
    auto it =
        std::find_if(fds.begin(), fds.end(), [&](const Fd& f) { return f.handler == handler; });
    if (it == fds.end()) return false;
    const int fd = it->fd;
    fds.erase(it);
    hostFds->unregister_fd(host, fd);
    return true;
}

void GuiRunLoop::onTimer(clap_id id) {
    for (const Timer& t : timers) {
        if (t.id == id) {
            VSTGUI::X11::RunLoopScope scope(this);
            t.handler->onTimer(); // may unregister: `t` is not touched afterwards
            return;
        }
    }
}

void GuiRunLoop::onFd(int fd, clap_posix_fd_flags_t) {
    for (const Fd& f : fds) {
        if (f.fd == fd) {
            VSTGUI::X11::RunLoopScope scope(this);
            f.handler->onEvent();
            return;
        }
    }
}

} // namespace fxcoreplug
