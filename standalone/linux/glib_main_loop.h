#pragma once

// The host core's main loop on GLib's default context: the plugin's timers and fd watches become
// GLib sources, so they are dispatched by gtk_main and by every nested loop a modal dialog runs
// (GLib has no run-loop modes; nothing here pauses while an alert or a file chooser is open).

#include "main_loop.h"

#include <glib.h>

#include <map>
#include <memory>

namespace pellwick::tarnwell::standalone {

class GLibMainLoop final : public MainLoop {
public:
    GLibMainLoop() = default;
    GLibMainLoop(const GLibMainLoop&) = delete;
    GLibMainLoop& operator=(const GLibMainLoop&) = delete;
    // Removes every source still registered, so no callback outlives the loop object.
    ~GLibMainLoop() override;

    uint32_t addTimer(uint32_t periodMs, std::function<void()> onTick) override;
    void removeTimer(uint32_t timerId) override;
    bool addFdWatch(int fd, uint32_t flags, std::function<void(uint32_t flags)> onReady) override;
    bool modifyFdWatch(int fd, uint32_t flags) override;
    void removeFdWatch(int fd) override;

    std::size_t timerCount() const { return timers.size(); }
    std::size_t fdWatchCount() const { return fdWatches.size(); }

    // CLAP_POSIX_FD_* <-> GLib's poll conditions.
    static GIOCondition conditionFor(uint32_t clapFlags);
    static uint32_t clapFlagsFor(GIOCondition condition);

private:
    using FdCallback = std::function<void(uint32_t)>;
    struct FdWatch {
        guint source = 0;
        uint32_t flags = 0;
        // Shared with the source's dispatch, which keeps its own copy while it runs: a callback
        // may remove or modify its own watch.
        std::shared_ptr<FdCallback> onReady;
    };

    guint attachFdSource(int fd, uint32_t flags, const std::shared_ptr<FdCallback>& onReady);

    // Timer id = the GLib source id (never 0).
    std::map<uint32_t, guint> timers;
    std::map<int, FdWatch> fdWatches;
};

} // namespace pellwick::tarnwell::standalone
