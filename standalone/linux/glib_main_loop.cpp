/*
 * Maps the plugin's timers and fd watches onto GLib sources on the default context. Each
 * registration hands GLib a heap record and a free function, so GLib deletes the record when the
 * source is removed. The maps hold only source ids, keyed by timer id or by fd. An fd watch's
 * callback sits in a shared_ptr owned by both the map entry and the source's record, so a watch
 * can be re-attached with new flags and keep its callback. The destructor removes whatever sources
 * remain.
 */
#include "glib_main_loop.h"

#include <clap/ext/posix-fd-support.h>

#include <glib-unix.h>

namespace pellwick::tarnwell::standalone {

namespace {

struct TimerData {
    std::function<void()> onTick;
};

gboolean onTimerSource(gpointer data) {
    // GLib holds the callback data for the whole dispatch, so the tick may remove its own timer.
    static_cast<TimerData*>(data)->onTick();
    // The timer keeps firing until removeTimer or the destructor removes its source.
    return G_SOURCE_CONTINUE;
}

// GLib calls this when the source is destroyed, which here happens only through g_source_remove.
void freeTimerData(gpointer data) {
    delete static_cast<TimerData*>(data);
}

struct FdData {
    std::shared_ptr<std::function<void(uint32_t)>> onReady;
};

gboolean onFdSource(gint, GIOCondition condition, gpointer data) {
    const auto onReady = static_cast<FdData*>(data)->onReady; // survives a removal inside
    (*onReady)(GLibMainLoop::clapFlagsFor(condition));
    return G_SOURCE_CONTINUE;
}

void freeFdData(gpointer data) {
    delete static_cast<FdData*>(data);
}

} // namespace

GLibMainLoop::~GLibMainLoop() {
    for (const auto& [id, source] : timers) g_source_remove(source);
    for (const auto& [fd, watch] : fdWatches) g_source_remove(watch.source);
}

// Example: READ | WRITE gives G_IO_IN | G_IO_PRI | G_IO_OUT, and clapFlagsFor turns that back into
// READ | WRITE.
GIOCondition GLibMainLoop::conditionFor(uint32_t clapFlags) {
    unsigned c = 0;
    if (clapFlags & CLAP_POSIX_FD_READ) c |= G_IO_IN | G_IO_PRI;
    if (clapFlags & CLAP_POSIX_FD_WRITE) c |= G_IO_OUT;
    // poll reports errors and hang-ups whether asked or not; asking keeps GLib from busy-looping
    // on a condition nobody takes.
    if (clapFlags & CLAP_POSIX_FD_ERROR) c |= G_IO_ERR | G_IO_HUP | G_IO_NVAL;
    return static_cast<GIOCondition>(c);
}

uint32_t GLibMainLoop::clapFlagsFor(GIOCondition condition) {
    uint32_t f = 0;
    if (condition & (G_IO_IN | G_IO_PRI)) f |= CLAP_POSIX_FD_READ;
    if (condition & G_IO_OUT) f |= CLAP_POSIX_FD_WRITE;
    if (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) f |= CLAP_POSIX_FD_ERROR;
    return f;
}

uint32_t GLibMainLoop::addTimer(uint32_t periodMs, std::function<void()> onTick) {
    // 0 signals failure because GLib never hands out 0 as a source id.
    if (!onTick) return 0;
    auto* data = new TimerData{std::move(onTick)};
    const guint source =
        g_timeout_add_full(G_PRIORITY_DEFAULT, periodMs, onTimerSource, data, freeTimerData);
    // The timer id is the source id, so the key and the value are equal.
    timers.emplace(source, source);
    return source;
}

void GLibMainLoop::removeTimer(uint32_t timerId) {
    const auto it = timers.find(timerId);
    if (it == timers.end()) return;
    g_source_remove(it->second);
    timers.erase(it);
}

guint GLibMainLoop::attachFdSource(int fd, uint32_t flags,
                                   const std::shared_ptr<FdCallback>& onReady) {
    return g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, conditionFor(flags), onFdSource,
                              new FdData{onReady}, freeFdData);
}

bool GLibMainLoop::addFdWatch(int fd, uint32_t flags, std::function<void(uint32_t)> onReady) {
    // An fd is watched at most once; a second add for it fails, and modifyFdWatch is the way to
    // change its flags.
    if (fd < 0 || !onReady || fdWatches.count(fd) != 0) return false;
    FdWatch watch;
    watch.flags = flags;
    watch.onReady = std::make_shared<FdCallback>(std::move(onReady));
    // From here the source's record holds a second reference to the same callback.
    watch.source = attachFdSource(fd, flags, watch.onReady);
    fdWatches.emplace(fd, std::move(watch));
    return true;
}

bool GLibMainLoop::modifyFdWatch(int fd, uint32_t flags) {
    const auto it = fdWatches.find(fd);
    if (it == fdWatches.end()) return false;
    // A unix-fd source's condition is fixed: replace the source, keep the callback.
    g_source_remove(it->second.source);
    it->second.flags = flags;
    it->second.source = attachFdSource(fd, flags, it->second.onReady);
    return true;
}

void GLibMainLoop::removeFdWatch(int fd) {
    const auto it = fdWatches.find(fd);
    if (it == fdWatches.end()) return;
    // Removing the source frees its record and its share of the callback; a dispatch already
    // running keeps its own copy.
    g_source_remove(it->second.source);
    fdWatches.erase(it);
}

} // namespace pellwick::tarnwell::standalone
