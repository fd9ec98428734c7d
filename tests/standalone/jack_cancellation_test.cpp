// libjack ends the threads of a client it closes (its process thread, its notification thread)
// with pthread_cancel on threads of the asynchronous type: the cancellation lands on whatever
// instruction the thread is at. Where that instruction is in one of our functions that has
// something to clean up (a lock, a destructor, a noexcept frame, or a sanitizer's own exit hook),
// the unwinding finds no entry for it and ends the process in std::terminate. These cases run
// threads of that kind through our callbacks and our text handler and cancel them at any moment:
// each cancellation must end its thread and nothing else. The threads' own functions stand for
// libjack's code, which no sanitizer instruments: they are left out of the instrumentation too.

#include <jack_clients.h>

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace {

namespace sa = pellwick::tarnwell::standalone;

// libjack cancels its own threads asynchronously (pthread_cancel on threads of the asynchronous
// type) when it closes a client whose server has gone, and its notification thread is then often
// telling its read errors through the text handler. A cancellation landing inside the handler
// must end that thread and nothing else (an unwinding through a lock or a destructor there ended
// the process in std::terminate).
// A thread of libjack's kind: cancelled at any instruction, it tells a text over and over.
struct Telling {
    const char* text;
    std::atomic<bool> started{false};
};

[[gnu::no_sanitize_address, gnu::no_sanitize_thread]] void* tellForeverUntilCancelled(void* arg) {
    auto* telling = static_cast<Telling*>(arg);
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    telling->started.store(true);
    for (;;) jack_error_callback(telling->text);
}

// Starts such a thread and returns once it tells.
pthread_t startTelling(Telling& telling) {
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, tellForeverUntilCancelled, &telling) != 0) return {};
    while (!telling.started.load()) std::this_thread::yield();
    return thread;
}

TEST(JackTexts, AThreadOfLibjackCancelledInsideTheTextHandlerEndsAlone) {
    sa::jackclients::installMessageHandlers();
    for (int round = 0; round < 300; ++round) {
        Telling telling{"Cannot read socket fd = 16 err = Success"};
        const pthread_t thread = startTelling(telling);
        ASSERT_NE(thread, pthread_t{});
        pthread_cancel(thread);
        ASSERT_EQ(pthread_join(thread, nullptr), 0);
    }
    // The main thread takes what the cancelled threads told.
    std::string text;
    bool told = false;
    while (sa::jackclients::takeThreadMessage(text)) told = told || text.find("Cannot read") == 0;
    EXPECT_TRUE(told);
}

// Texts told on libjack's threads still reach the main thread, however many writers were
// cancelled while telling before: no slot stays taken by a writer that has ended.
void* tellOnce(void* text) {
    jack_error_callback(static_cast<const char*>(text));
    return nullptr;
}

TEST(JackTexts, TextsStillReachTheMainThreadAfterWritersWereCancelled) {
    sa::jackclients::installMessageHandlers();
    const std::string kLong(250, 'x');
    std::string text;
    for (int round = 0; round < 300; ++round) {
        Telling telling{kLong.c_str()};
        const pthread_t thread = startTelling(telling);
        ASSERT_NE(thread, pthread_t{});
        // Slots are freed while the cancellation is on its way, so that it finds the writer
        // telling now and then.
        pthread_cancel(thread);
        while (pthread_tryjoin_np(thread, nullptr) == EBUSY)
            (void)sa::jackclients::takeThreadMessage(text);
    }
    while (sa::jackclients::takeThreadMessage(text)) {
    }
    for (int i = 0; i < 8; ++i) {
        const std::string told = "told after the cancellations " + std::to_string(i);
        pthread_t thread{};
        ASSERT_EQ(pthread_create(&thread, nullptr, tellOnce, const_cast<char*>(told.c_str())), 0);
        ASSERT_EQ(pthread_join(thread, nullptr), 0);
        bool found = false;
        while (sa::jackclients::takeThreadMessage(text)) found = found || text == told;
        EXPECT_TRUE(found) << told;
    }
}

// Our callbacks on libjack's threads: a cancellation of libjack's kind (asynchronous) that comes
// while one of them runs takes effect once it is back in libjack, never inside it, where a
// noexcept frame (the plugin's processing) would end the process in std::terminate.
std::atomic<bool> g_inCallback{false};
std::atomic<bool> g_release{false};
void noOp() {}
void (*volatile g_opaqueCall)() = noOp; // a call the compiler cannot see through

// Stands for the plugin's processing: noexcept, busy until released.
void processingThatNeverThrows() noexcept {
    while (!g_release.load()) g_opaqueCall();
}

int processWithANoexceptFrame(jack_nframes_t, void*) {
    g_inCallback.store(true);
    processingThatNeverThrows();
    return 0;
}

// A process thread of libjack's kind: cancelled at any instruction, it calls the callback it was
// given over and over.
[[gnu::no_sanitize_address, gnu::no_sanitize_thread]] void* processUntilCancelled(void* callback) {
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    for (;;) reinterpret_cast<JackProcessCallback>(callback)(64, nullptr);
}

TEST(JackCallbacks, ACancellationWhileOneRunsTakesEffectOnceItIsBackInLibjack) {
    for (int round = 0; round < 50; ++round) {
        g_inCallback.store(false);
        g_release.store(false);
        const JackProcessCallback callback =
            sa::jackclients::uncancelled<processWithANoexceptFrame>;
        pthread_t thread{};
        ASSERT_EQ(pthread_create(&thread, nullptr, processUntilCancelled,
                                 reinterpret_cast<void*>(callback)),
                  0);
        while (!g_inCallback.load()) std::this_thread::yield();
        pthread_cancel(thread);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(pthread_tryjoin_np(thread, nullptr), EBUSY)
            << "cancelled inside the callback (round " << round << ")";
        // Back in its loop the thread would run on for good, had the cancellation been lost.
        // (glibc 2.36 gives a thread cancelled this way the result NULL, not PTHREAD_CANCELED.)
        g_release.store(true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool ended = false;
        while (!(ended = pthread_tryjoin_np(thread, nullptr) == 0) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(ended) << "the cancellation was lost (round " << round << ")";
    }
}

// Stands for a callback with something to clean up: a local whose destructor runs on the way out.
std::atomic<long> g_calls{0};
struct Tidy {
    ~Tidy() { g_opaqueCall(); }
};

int processWithSomethingToCleanUp(jack_nframes_t, void*) {
    Tidy tidy;
    g_opaqueCall();
    g_calls.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// The thread spends most of its time going in and out of the callback, so that cancellations at
// random moments land on every instruction of the way there and back.
TEST(JackCallbacks, ACancellationAtAnyMomentEndsTheThreadAlone) {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> microseconds(0, 200);
    for (int round = 0; round < 300; ++round) {
        g_calls.store(0);
        const JackProcessCallback callback =
            sa::jackclients::uncancelled<processWithSomethingToCleanUp>;
        pthread_t thread{};
        ASSERT_EQ(pthread_create(&thread, nullptr, processUntilCancelled,
                                 reinterpret_cast<void*>(callback)),
                  0);
        while (g_calls.load() == 0) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
        pthread_cancel(thread);
        ASSERT_EQ(pthread_join(thread, nullptr), 0) << "round " << round;
    }
}

} // namespace
