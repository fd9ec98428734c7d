/*
 * Implements the MainLoop interface over poll(2) for tests. Timers are kept in a map keyed by id,
 * and descriptor watches in a map keyed by descriptor. Nothing fires until iterate runs: it takes
 * its poll timeout from the nearest timer, serves ready descriptors, then serves the timers that
 * are due once the wait ends. runUntil and runFor call iterate in steps of 10 ms. Callbacks may
 * add or remove registrations during iterate, because it calls copies and looks each entry up
 * again before using it.
 */
#pragma once

// The host's main loop on poll(2), as the tests' headless driver runs it. Main thread only.

#include <main_loop.h>

#include <poll.h>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

namespace tarnwell_test {

class PollLoop final : public pellwick::tarnwell::standalone::MainLoop {
public:
    using Clock = std::chrono::steady_clock;

    uint32_t addTimer(uint32_t periodMs, std::function<void()> onTick) override {
        const uint32_t id = nextTimerId_++;
        // A zero period is stored as 1 ms so that rescheduling always moves forward. The first due
        // time uses the raw period, so a 0 ms timer is due at once.
        timers_[id] = Timer{std::chrono::milliseconds(periodMs ? periodMs : 1),
                            Clock::now() + std::chrono::milliseconds(periodMs), std::move(onTick)};
        return id;
    }
    void removeTimer(uint32_t timerId) override { timers_.erase(timerId); }
    bool addFdWatch(int fd, uint32_t flags, std::function<void(uint32_t)> onReady) override {
        // Negative descriptors and a second watch on the same descriptor are refused;
        // modifyFdWatch is the way to change the flags of an existing watch.
        if (fd < 0 || fds_.count(fd)) return false;
        fds_[fd] = Watch{flags, std::move(onReady)};
        return true;
    }
    bool modifyFdWatch(int fd, uint32_t flags) override {
        auto it = fds_.find(fd);
        if (it == fds_.end()) return false;
        it->second.flags = flags;
        return true;
    }
    void removeFdWatch(int fd) override { fds_.erase(fd); }

    size_t timerCount() const { return timers_.size(); }
    size_t fdCount() const { return fds_.size(); }

    // Waits at most maxWaitMs for a due timer or a ready descriptor and serves them.
    void iterate(int maxWaitMs) {
        const auto now = Clock::now();
        int timeout = maxWaitMs;
        // The timeout shrinks to the time left on the nearest timer, clamped at zero for overdue
        // ones. For example, maxWaitMs 10 and a timer due in 3 ms give poll a 3 ms timeout.
        for (const auto& [id, t] : timers_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count();
            timeout = std::min<int>(timeout, std::max<long>(0, long(left)));
        }
        std::vector<pollfd> pfds;
        for (const auto& [fd, w] : fds_) {
            short events = 0;
            // Flag bit 1 maps to POLLIN and bit 2 to POLLOUT. Results come back in the same bits,
            // with bit 4 added for error, hangup or an invalid descriptor, which poll reports even
            // when they were not requested.
            if (w.flags & 1) events |= POLLIN;
            if (w.flags & 2) events |= POLLOUT;
            pfds.push_back({fd, events, 0});
        }
        const int n = ::poll(pfds.data(), pfds.size(), timeout);
        if (n > 0) {
            for (const pollfd& p : pfds) {
                uint32_t ready = 0;
                if (p.revents & POLLIN) ready |= 1;
                if (p.revents & POLLOUT) ready |= 2;
                if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) ready |= 4;
                // The watch is looked up again for each descriptor because an earlier callback in
                // this pass may have removed it; a removed watch is skipped.
                auto it = fds_.find(p.fd);
                if (!ready || it == fds_.end()) continue;
                // A callback may remove its own watch: call a copy.
                auto fn = it->second.onReady;
                fn(ready);
            }
        }
        const auto after = Clock::now();
        // Due ids are collected first and then looked up one by one, so a tick that removes timers
        // leaves the loop valid. Each timer is rescheduled from the post-poll time before its
        // callback runs, so missed periods are not made up.
        std::vector<uint32_t> due;
        for (const auto& [id, t] : timers_)
            if (t.due <= after) due.push_back(id);
        for (uint32_t id : due) {
            auto it = timers_.find(id);
            if (it == timers_.end()) continue;
            it->second.due = after + it->second.period;
            auto fn = it->second.onTick;
            fn();
        }
    }

    // Serves the loop until pred holds or timeoutMs passed; answers pred().
    bool runUntil(const std::function<bool()>& pred, int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            // At the deadline pred is checked once more, so a condition met by the last iterate
            // still counts as success.
            if (Clock::now() >= end) return pred();
            iterate(10);
        }
        return true;
    }

    void runFor(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) iterate(10);
    }

private:
    struct Timer {
        std::chrono::milliseconds period;
        Clock::time_point due;
        std::function<void()> onTick;
    };
    struct Watch {
        uint32_t flags;
        std::function<void(uint32_t)> onReady;
    };
    uint32_t nextTimerId_ = 1;
    std::map<uint32_t, Timer> timers_;
    std::map<int, Watch> fds_;
};

} // namespace tarnwell_test
