#pragma once

// The host's 80 ms service of a running stream, kept up for 20 s as the application keeps it:
// what a test of a healthy stream checks afterwards. Main thread only.

#include <rt_adapter.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace tarnwell_test {

struct ServiceWatch {
    int losses = 0;              // services at which checkStreamLost() said the stream was lost
    long long longestWaitMs = 0; // longest time without a new block, the last stretch included
    long lastFiveSeconds = 0;    // blocks the callback counted in the last 5 s
};

// blocks: the count the stream's callback raises once per block.
inline ServiceWatch serviceFor20s(pellwick::tarnwell::standalone::RtAudio& audio,
                                  const std::atomic<long>& blocks) {
    using Clock = std::chrono::steady_clock;
    ServiceWatch watch;
    long lastCount = 0, countAt15s = -1;
    const auto start = Clock::now();
    auto lastBlockSeen = start;
    const auto noteWait = [&](Clock::time_point now) {
        watch.longestWaitMs = std::max<long long>(
            watch.longestWaitMs,
            std::chrono::duration_cast<std::chrono::milliseconds>(now - lastBlockSeen).count());
    };
    while (Clock::now() - start < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        if (audio.checkStreamLost()) ++watch.losses;
        const auto now = Clock::now();
        const long count = blocks.load();
        if (count != lastCount) {
            noteWait(now);
            lastCount = count;
            lastBlockSeen = now;
        }
        if (countAt15s < 0 && now - start >= std::chrono::seconds(15)) countAt15s = count;
    }
    noteWait(Clock::now());
    watch.lastFiveSeconds = blocks.load() - countAt15s;
    return watch;
}

} // namespace tarnwell_test
