#pragma once

// The host's 80 ms service of a running stream, kept up for a while as the application keeps
// it: what a test of a healthy stream checks afterwards. Main thread only.

#include <rt_adapter.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace tarnwell_test {

struct ServiceWatch {
    int losses = 0;              // services at which checkStreamLost() said the stream was lost
    long long longestWaitMs = 0; // longest time without a new block, the last stretch included
    long lastQuarter = 0;        // blocks the callback counted in the last quarter of the time
};

// blocks: the count the stream's callback raises once per block.
inline ServiceWatch serviceFor(pellwick::tarnwell::standalone::RtAudio& audio,
                               const std::atomic<long>& blocks, std::chrono::seconds length) {
    using Clock = std::chrono::steady_clock;
    ServiceWatch watch;
    long lastCount = 0, countAtLastQuarter = -1;
    const auto start = Clock::now();
    const auto lastQuarter = start + length * 3 / 4;
    auto lastBlockSeen = start;
    const auto noteWait = [&](Clock::time_point now) {
        watch.longestWaitMs = std::max<long long>(
            watch.longestWaitMs,
            std::chrono::duration_cast<std::chrono::milliseconds>(now - lastBlockSeen).count());
    };
    while (Clock::now() - start < length) {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        if (audio.checkStreamLost()) ++watch.losses;
        const auto now = Clock::now();
        const long count = blocks.load();
        if (count != lastCount) {
            noteWait(now);
            lastCount = count;
            lastBlockSeen = now;
        }
        if (countAtLastQuarter < 0 && now >= lastQuarter) countAtLastQuarter = count;
    }
    noteWait(Clock::now());
    watch.lastQuarter = blocks.load() - countAtLastQuarter;
    return watch;
}

} // namespace tarnwell_test
