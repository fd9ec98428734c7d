#pragma once

// The editor's toolkit runs on the host's main loop: this run loop registers the toolkit's
// timers and its X connection's fd with the host ("clap.timer-support",
// "clap.posix-fd-support") and forwards the host's on_timer and on_fd calls to them. It asks the
// host for those extensions at first use, which is the editor's opening in set_parent, never
// before init. Main thread only.

#include "vstgui/lib/platform/linux/x11runloop.h"

#include <clap/clap.h>

#include <vector>

namespace fxcoreplug {

class GuiRunLoop final : public VSTGUI::X11::IRunLoop {
public:
    explicit GuiRunLoop(const clap_host* host) : host(host) {}
    // Unregisters whatever is still registered.
    ~GuiRunLoop() override;
    GuiRunLoop(const GuiRunLoop&) = delete;
    GuiRunLoop& operator=(const GuiRunLoop&) = delete;

    bool registerEventHandler(int fd, VSTGUI::X11::IEventHandler* handler) override;
    bool unregisterEventHandler(VSTGUI::X11::IEventHandler* handler) override;
    bool registerTimer(std::uint64_t intervalMs, VSTGUI::X11::ITimerHandler* handler) override;
    bool unregisterTimer(VSTGUI::X11::ITimerHandler* handler) override;
    bool canWatchFds() const override;
    bool canRunTimers() const override;

    // The host's calls; ids and fds that are not ours are ignored.
    void onTimer(clap_id id);
    void onFd(int fd, clap_posix_fd_flags_t flags);

    std::size_t timerCount() const { return timers.size(); }
    std::size_t fdCount() const { return fds.size(); }

private:
    void lookUp() const;

    struct Timer {
        clap_id id;
        VSTGUI::X11::ITimerHandler* handler;
    };
    struct Fd {
        int fd;
        VSTGUI::X11::IEventHandler* handler;
    };

    const clap_host* host;
    mutable bool lookedUp = false;
    mutable const clap_host_timer_support* hostTimers = nullptr;
    mutable const clap_host_posix_fd_support* hostFds = nullptr;
    std::vector<Timer> timers;
    std::vector<Fd> fds;
};

} // namespace fxcoreplug
