#pragma once

// Runs a call that may block inside an audio library (a server that hangs or dies mid-call) on a
// thread of its own and waits a bounded time for it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace pellwick::tarnwell::standalone {

// Runs call() on a thread of its own and waits at most limit for it. Answers the call's result,
// or nothing when it did not return in time: it then runs on unwatched, and whatever it uses must
// stay alive (the callers leave such objects behind). When such a call returns after all, that
// thread runs late(result) before it ends: what the call opened or registered after the caller
// gave up on it is undone there, by the thread that waited for it, so nothing the caller no longer
// knows of stays open. stuck counts the calls that did not return in time and still run.
template <typename Call, typename Late>
std::optional<bool> callBounded(Call call, Late late, std::chrono::milliseconds limit,
                                std::atomic<int>& stuck) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        bool result = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread worker([shared, call = std::move(call), late = std::move(late), &stuck]() mutable {
        const bool result = call();
        bool abandoned = false;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->result = result;
            shared->finished = true;
            abandoned = shared->abandoned;
            shared->done.notify_all();
        }
        if (!abandoned) return;
        late(result);
        stuck.fetch_sub(1);
    });
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_for(lock, limit, [&] { return shared->finished; })) {
        shared->abandoned = true;
        stuck.fetch_add(1);
        lock.unlock();
        worker.detach();
        return std::nullopt;
    }
    const bool result = shared->result;
    lock.unlock();
    worker.join();
    return result;
}

} // namespace pellwick::tarnwell::standalone
