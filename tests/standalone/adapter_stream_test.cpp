// The audio adapter's stream against a fake library that behaves like RtAudio 5.2 once it has
// opened a stream (errors through its callback, a failing query aborting the running stream,
// warnings from the audio thread): return codes, queries that leave the stream alone, the audio
// thread's reports, slow devices that are no lost ones, and streams that are lost.

#include "adapter_fixture.h"
#include "allocation_counter.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace tarnwell_test;
using sa::RtAudio;
using Clock = std::chrono::steady_clock;

int countBlocks(void*, void*, unsigned, double, unsigned, void* user) {
    static_cast<std::atomic<long>*>(user)->fetch_add(1);
    return 0;
}

class AdapterStreamTest : public FakeAdapterTest {
protected:
    void SetUp() override {
        FakeAdapterTest::SetUp();
        (void)audio->getDeviceIds();
    }

    sa::RtAudioErrorType open(unsigned id = 1) {
        RtAudio::StreamParameters out{id, 2, 0};
        unsigned frames = 64;
        return audio->openStream(&out, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames, countBlocks,
                                 &hostBlocks);
    }
    // Waits (generously) until the host's callback has run n more times.
    bool blocksPass(long n = 5) {
        const long start = hostBlocks.load();
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (hostBlocks.load() < start + n && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return hostBlocks.load() >= start + n;
    }
    // The host's 80 ms service, until it reports the stream lost; the time that took.
    std::chrono::milliseconds serviceUntilLost(std::chrono::seconds limit) {
        const auto start = Clock::now();
        while (!audio->checkStreamLost() && Clock::now() - start < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    std::atomic<long> hostBlocks{0};
};

TEST_F(AdapterStreamTest, ErrorsTheLibraryReportsAfterItsFirstOpenBecomeReturnCodes) {
    ASSERT_EQ(open(), sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio->startStream(), sa::RTAUDIO_NO_ERROR);
    ASSERT_TRUE(blocksPass());
    ASSERT_EQ(audio->stopStream(), sa::RTAUDIO_NO_ERROR);

    // Open but stopped: a second opening is refused and the old stream is left as it was.
    EXPECT_EQ(open(2), sa::RTAUDIO_INVALID_USE);
    EXPECT_EQ(sys->openCount, 1);
    EXPECT_TRUE(audio->isStreamOpen());
    EXPECT_FALSE(audio->isStreamRunning());
    EXPECT_EQ(errors.countOf(sa::RTAUDIO_INVALID_USE), 1u);

    // The library reports a failed start through its callback and returns.
    sys->failStart = true;
    EXPECT_EQ(audio->startStream(), sa::RTAUDIO_SYSTEM_ERROR);
    EXPECT_FALSE(audio->isStreamRunning());
    EXPECT_EQ(errors.countOf(sa::RTAUDIO_SYSTEM_ERROR), 1u);
    EXPECT_FALSE(audio->checkStreamLost()) << "a stream that never started is not lost";

    sys->failStart = false;
    audio->closeStream();
    EXPECT_EQ(errors.offMainThread.load(), 0);
}

TEST_F(AdapterStreamTest, QueriesAfterTheFirstOpenNeverAbortTheRunningStream) {
    ASSERT_EQ(open(), sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio->startStream(), sa::RTAUDIO_NO_ERROR);
    ASSERT_TRUE(blocksPass());
    // "usb" leaves between the library's count and its description.
    sys->failInfoAt = 1;
    (void)audio->getDeviceIds();
    (void)audio->getDeviceNames();
    EXPECT_TRUE(audio->isStreamRunning());
    EXPECT_EQ(sys->abortCount, 0);
    EXPECT_TRUE(blocksPass()) << "the stream still delivers";
    EXPECT_GE(sys->queryInstances, 1);
    // The device the stream holds is described as when it opened.
    sys->failInfoAt = 0;
    EXPECT_EQ(audio->getDeviceInfo(1).outputChannels, 2u);
    EXPECT_TRUE(audio->isStreamRunning());
    audio->closeStream();
}

TEST_F(AdapterStreamTest, AudioThreadWarningsTakeNoLockAndReachOnlyTheService) {
    ASSERT_EQ(open(), sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio->startStream(), sa::RTAUDIO_NO_ERROR);
    ASSERT_TRUE(blocksPass());
    // The fake's audio thread warns on every tenth block from now on, as on an xrun. While
    // the main thread only sleeps, nothing on any thread may allocate.
    allocationcount::count.store(0);
    allocationcount::everyThread.store(true);
    backend->warnOnXruns();
    const long before = backend->blocks.load();
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (backend->blocks.load() < before + 60 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    allocationcount::everyThread.store(false);
    EXPECT_EQ(allocationcount::count.load(), 0) << "the warning path allocated";
    EXPECT_EQ(errors.count(), 0u) << "warnings are not reported on the audio thread";
    EXPECT_EQ(errors.offMainThread.load(), 0);

    // Occasional xruns are no lost stream.
    const auto watchEnd = Clock::now() + std::chrono::milliseconds(1200);
    while (Clock::now() < watchEnd) {
        EXPECT_FALSE(audio->checkStreamLost());
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    EXPECT_TRUE(audio->isStreamRunning());
    audio->closeStream();
}

// A busy server holds a block for a second or more now and then: that is an xrun, reported as
// a warning at most, and the stream runs on.
TEST_F(AdapterStreamTest, ADeviceThatIsLateNowAndThenIsNoLostStream) {
    ASSERT_EQ(open(), sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio->startStream(), sa::RTAUDIO_NO_ERROR);
    ASSERT_TRUE(blocksPass());
    backend->slowDown(1500);
    const auto until = Clock::now() + std::chrono::seconds(7);
    while (Clock::now() < until) {
        EXPECT_FALSE(audio->checkStreamLost());
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    EXPECT_GE(errors.countOf(sa::RTAUDIO_WARNING), 2u) << "each late block is an xrun";
    EXPECT_EQ(errors.count(), errors.countOf(sa::RTAUDIO_WARNING)) << "and nothing else";
    EXPECT_TRUE(audio->isStreamRunning());
    EXPECT_TRUE(blocksPass());
    audio->closeStream();
}

struct LossCase {
    const char* name;
    std::function<void(FakeBackend&)> lose;
    bool libraryStillOpen;
    // When the service must have reported it, after the loss.
    std::chrono::milliseconds notBefore, within;
    // What the report adds to the disconnect text (the library's words), if anything.
    const char* says;
};

TEST_F(AdapterStreamTest, StreamsThatStopMakingProgressAreReportedOnceAndStopSpinning) {
    using ms = std::chrono::milliseconds;
    // The limits leave room for a loaded machine. Without a report that the server or
    // device went away, only 5 s without progress make a stream lost.
    const LossCase cases[] = {
        {"server gone: every block fails at once, the back end says so",
         [](FakeBackend& b) { b.loseServer(); }, true, ms(0), ms(2000), "Connection terminated"},
        {"closed behind the adapter's back", [](FakeBackend& b) { b.loseStream(); }, false, ms(0),
         ms(2000), nullptr},
        {"device stalled: no more blocks", [](FakeBackend& b) { b.stall(); }, true, ms(4500),
         ms(7000), nullptr},
        {"every block fails with a warning that does not say why",
         [](FakeBackend& b) { b.failEveryBlock(); }, true, ms(4500), ms(7000), nullptr},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(errors.mutex);
            errors.entries.clear();
        }
        const int closes = sys->closeCount;
        ASSERT_EQ(open(), sa::RTAUDIO_NO_ERROR);
        ASSERT_EQ(audio->startStream(), sa::RTAUDIO_NO_ERROR);
        ASSERT_TRUE(blocksPass());
        EXPECT_FALSE(audio->checkStreamLost());
        c.lose(*backend);
        const std::chrono::milliseconds took = serviceUntilLost(std::chrono::seconds(15));
        EXPECT_GE(took, c.notBefore);
        EXPECT_LT(took, c.within);
        std::printf("[ measured ] %s: reported after %lld ms\n", c.name,
                    static_cast<long long>(took.count()));
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(audio->checkStreamLost());
        EXPECT_EQ(errors.countOf(sa::RTAUDIO_DEVICE_DISCONNECT), 1u);
        EXPECT_EQ(errors.count() - errors.countOf(sa::RTAUDIO_WARNING), 1u) << "one report";
        if (c.says) {
            std::lock_guard<std::mutex> lock(errors.mutex);
            for (const auto& [type, text] : errors.entries) {
                if (type == sa::RTAUDIO_DEVICE_DISCONNECT) {
                    EXPECT_NE(text.find(c.says), std::string::npos) << text;
                }
            }
        }
        EXPECT_FALSE(audio->isStreamRunning());
        EXPECT_FALSE(audio->isStreamOpen());

        // The host's callback is no longer called, and the library stops calling.
        const long host = hostBlocks.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long library = backend->blocks.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(hostBlocks.load(), host);
        EXPECT_EQ(backend->blocks.load(), library) << "still spinning";

        // The adapter closes what the library still holds, without a drain, and a new stream
        // opens.
        audio->closeStream();
        EXPECT_EQ(sys->closeCount, closes + (c.libraryStillOpen ? 1 : 0));
        EXPECT_EQ(sys->stopCount, 0);
        ASSERT_EQ(open(), sa::RTAUDIO_NO_ERROR);
        ASSERT_EQ(audio->startStream(), sa::RTAUDIO_NO_ERROR);
        EXPECT_TRUE(blocksPass());
        audio->closeStream();
    }
    EXPECT_EQ(errors.offMainThread.load(), 0);
}

// The dead stream's last failing blocks, reported after the loss was, are not a second loss of
// the stream that takes its place at once.
TEST_F(AdapterStreamTest, ALossIsReportedOnceEvenWhenANewStreamFollowsAtOnce) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(open(), sa::RTAUDIO_NO_ERROR);
        ASSERT_EQ(audio->startStream(), sa::RTAUDIO_NO_ERROR);
        ASSERT_TRUE(blocksPass());
        backend->loseServer();
        ASSERT_LT(serviceUntilLost(std::chrono::seconds(10)).count(), 2000);
        audio->closeStream();
        ASSERT_EQ(open(), sa::RTAUDIO_NO_ERROR);
        ASSERT_EQ(audio->startStream(), sa::RTAUDIO_NO_ERROR);
        ASSERT_TRUE(blocksPass());
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(audio->checkStreamLost());
        audio->closeStream();
    }
    EXPECT_EQ(errors.countOf(sa::RTAUDIO_DEVICE_DISCONNECT), 20u);
}

TEST_F(AdapterStreamTest, ALostStreamWhoseCloseHangsIsLeftBehindAndANewOneOpens) {
    ASSERT_EQ(open(), sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio->startStream(), sa::RTAUDIO_NO_ERROR);
    ASSERT_TRUE(blocksPass());
    backend->stall();
    ASSERT_LT(serviceUntilLost(std::chrono::seconds(15)).count(), 7000);
    const int instances = sys->queryInstances;
    sys->hangClose = true;
    const auto start = Clock::now();
    audio->closeStream();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::printf("[ measured ] close of a hung lost stream returned after %lld ms\n",
                static_cast<long long>(took));
    EXPECT_LT(took, 5000);
    EXPECT_EQ(sys->queryInstances, instances + 1) << "a fresh instance stands in";
    ASSERT_EQ(open(), sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio->startStream(), sa::RTAUDIO_NO_ERROR);
    EXPECT_TRUE(blocksPass());
    // The stuck instance is deleted once its close comes back.
    const int destroyed = sys->destroyedInstances.load();
    sys->hangClose = false;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (sys->destroyedInstances.load() == destroyed && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(sys->lateCloses.load(), 1);
    EXPECT_EQ(sys->destroyedInstances.load(), destroyed + 1);
    EXPECT_TRUE(audio->isStreamRunning());
    audio->closeStream();
}

TEST_F(AdapterStreamTest, StoppingNeverWaitsForADrain) {
    ASSERT_EQ(open(), sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio->startStream(), sa::RTAUDIO_NO_ERROR);
    ASSERT_TRUE(blocksPass());
    EXPECT_EQ(audio->stopStream(), sa::RTAUDIO_NO_ERROR);
    EXPECT_EQ(sys->stopCount, 0);
    EXPECT_EQ(sys->abortCount, 1);
    EXPECT_EQ(audio->stopStream(), sa::RTAUDIO_WARNING) << "not running";
    audio->closeStream();
}

} // namespace
