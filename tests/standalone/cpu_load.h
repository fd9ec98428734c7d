#pragma once

// A machine that is busy where the test runs, as under a build in the background: the process
// (and every thread and server it starts from now on) is held to two of the CPUs it may use,
// and a busy loop runs on each of those two. The rest of a parallel test run keeps the other
// CPUs. Everything is put back when the load goes.

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tarnwell_test {

class CpuLoad {
public:
    CpuLoad() {
        if (::sched_getaffinity(0, sizeof(saved_), &saved_) != 0) return;
        std::vector<int> allowed;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &saved_)) allowed.push_back(c);
        if (allowed.empty()) return;
        // Tests running side by side pick different pairs where there are enough CPUs.
        const size_t first = size_t(::getpid()) % allowed.size();
        cpu_set_t pair;
        CPU_ZERO(&pair);
        for (size_t k = 0; k < std::min<size_t>(2, allowed.size()); ++k) {
            const int c = allowed[(first + k) % allowed.size()];
            CPU_SET(c, &pair);
            cpus_.push_back(c);
        }
        if (::sched_setaffinity(0, sizeof(pair), &pair) != 0) return;
        restore_ = true;
        for (int c : cpus_)
            loops_.emplace_back([this, c] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(c, &one);
                ::pthread_setaffinity_np(::pthread_self(), sizeof(one), &one);
                while (!quit_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~CpuLoad() {
        quit_.store(true);
        for (std::thread& t : loops_) t.join();
        if (restore_) ::sched_setaffinity(0, sizeof(saved_), &saved_);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

    // The CPUs the process is held to (and loaded).
    const std::vector<int>& cpus() const { return cpus_; }

private:
    cpu_set_t saved_{};
    bool restore_ = false;
    std::vector<int> cpus_;
    std::vector<std::thread> loops_;
    std::atomic<bool> quit_{false};
};

} // namespace tarnwell_test
