// The JACK back end under the adapter, against a private server on the dummy driver: the stream
// starts and stops while the server's thread runs the callback, a longer period reaches the
// callback in slices of the opened size, an xrun reaches the next callback's status, and the
// device lists never stop the stream.

#include "jack_fixture.h"

#include <fake_backend.h>
#include <rt_backend.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace tarnwell_test;
using sa::RtAudio;

// What the server's thread saw, read by the test's thread.
struct Seen {
    std::atomic<long> calls{0};
    std::atomic<unsigned int> status{0};
    std::atomic<unsigned int> maxFrames{0};
};

int passThrough(void* out, void* in, unsigned int frames, double, sa::RtAudioStreamStatus status,
                void* user) {
    auto* seen = static_cast<Seen*>(user);
    std::copy_n(static_cast<const float*>(in), 2 * frames, static_cast<float*>(out));
    seen->status.fetch_or(status);
    unsigned int m = seen->maxFrames.load();
    while (frames > m && !seen->maxFrames.compare_exchange_weak(m, frames)) {
    }
    seen->calls.fetch_add(1);
    return 0;
}

// A client whose next period takes far longer than a period: the server reports an xrun.
class Staller {
public:
    Staller() {
        jack_status_t status{};
        client_ = jack_client_open("staller", JackNoStartServer, &status);
        if (!client_) return;
        jack_set_process_callback(client_, uncancelled<&Staller::process>, this);
        ok_ = jack_activate(client_) == 0;
    }
    ~Staller() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return ok_; }
    void stallOnce() { stall_.store(true); }

private:
    static int process(jack_nframes_t, void* arg) {
        if (static_cast<Staller*>(arg)->stall_.exchange(false))
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return 0;
    }

    jack_client_t* client_ = nullptr;
    bool ok_ = false;
    std::atomic<bool> stall_{false};
};

TEST(JackBackend, StartsStopsFollowsPeriodsAndReportsXruns) {
    JackServer server("backend");
    ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
    // The stream runs on the server's own ports: a device in this process would share port
    // buffers with the stream through libjack's synchronisation, which ThreadSanitizer cannot
    // see.
    ErrorLog log;
    RtAudio audio(sa::makeJackAudioBackend("Vellomire"), log.callback());
    EXPECT_EQ(audio.getCurrentApi(), RtAudio::UNIX_JACK);

    unsigned int systemId = 0;
    for (unsigned int id : audio.getDeviceIds())
        if (audio.getDeviceInfo(id).name == "system") systemId = id;
    ASSERT_NE(systemId, 0u);
    RtAudio::StreamParameters out{systemId, 2, 0}, in{systemId, 2, 0};
    unsigned int frames = 64; // the server's period wins
    Seen seen;
    ASSERT_EQ(audio.openStream(&out, &in, sa::RTAUDIO_FLOAT32, 48000, &frames, passThrough, &seen),
              sa::RTAUDIO_NO_ERROR);
    EXPECT_EQ(frames, 256u);
    EXPECT_EQ(audio.getStreamSampleRate(), 48000u);

    // A stopped stream's callback is not called again once stopStream returned.
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(audio.startStream(), sa::RTAUDIO_NO_ERROR);
        const long before = seen.calls.load();
        ASSERT_TRUE(waitFor([&] { return seen.calls.load() > before + 2; })) << round;
        ASSERT_EQ(audio.stopStream(), sa::RTAUDIO_NO_ERROR);
        const long stopped = seen.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(seen.calls.load(), stopped) << round;
        EXPECT_TRUE(audio.isStreamOpen());
        EXPECT_FALSE(audio.isStreamRunning());
    }

    ASSERT_EQ(audio.startStream(), sa::RTAUDIO_NO_ERROR);
    ASSERT_TRUE(setPeriod(1024));
    const long before = seen.calls.load();
    ASSERT_TRUE(waitFor([&] { return seen.calls.load() > before + 8; }));
    EXPECT_EQ(seen.maxFrames.load(), 256u) << "a 1024-frame period comes in 256-frame slices";

    // Listing the devices leaves the stream alone.
    for (int i = 0; i < 20; ++i) (void)audio.getDeviceIds();
    EXPECT_TRUE(audio.isStreamRunning());

    Staller staller;
    ASSERT_TRUE(staller.ok());
    seen.status.store(0);
    staller.stallOnce();
    EXPECT_TRUE(waitFor([&] { return seen.status.load() != 0; })) << "no xrun reached the callback";
    EXPECT_EQ(seen.status.load(), sa::RTAUDIO_INPUT_OVERFLOW | sa::RTAUDIO_OUTPUT_UNDERFLOW);

    audio.closeStream();
    EXPECT_FALSE(audio.isStreamOpen());
    EXPECT_EQ(audio.getStreamSampleRate(), 0u);
    EXPECT_EQ(log.count(), 0u);
}

// A text libjack reports on the process thread (through its error function, as its own calls
// there do) is not written there: it reaches the adapter's error path on the main thread at the
// next service.
TEST(JackBackend, LibjackTextOnTheProcessThreadIsHandedToTheMainThread) {
    JackServer server("backend");
    ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
    ErrorLog log;
    RtAudio audio(sa::makeJackAudioBackend("Vellomire"), log.callback());
    unsigned int systemId = 0;
    for (unsigned int id : audio.getDeviceIds())
        if (audio.getDeviceInfo(id).name == "system") systemId = id;
    ASSERT_NE(systemId, 0u);
    RtAudio::StreamParameters out{systemId, 2, 0};
    unsigned int frames = 256;
    static std::atomic<bool> said{false};
    said.store(false);
    const sa::RtAudioCallback sayOnce = [](void* out, void*, unsigned int n, double,
                                           sa::RtAudioStreamStatus, void*) {
        std::fill_n(static_cast<float*>(out), 2 * n, 0.0f);
        if (!said.exchange(true)) jack_error_callback("text of the process thread");
        return 0;
    };
    ASSERT_EQ(
        audio.openStream(&out, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames, sayOnce, nullptr),
        sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio.startStream(), sa::RTAUDIO_NO_ERROR);
    const auto reported = [&] {
        std::lock_guard<std::mutex> lock(log.mutex);
        return std::any_of(log.entries.begin(), log.entries.end(), [](const auto& e) {
            return e.second.find("text of the process thread") != std::string::npos;
        });
    };
    EXPECT_TRUE(waitFor([&] {
        EXPECT_FALSE(audio.checkStreamLost());
        return reported();
    }));
    EXPECT_EQ(log.offMainThread.load(), 0);
    audio.closeStream();
}

// The listing keeps a device that just left for a moment (the host reads ids, names and
// descriptions in separate calls), also when it was the last client with audio ports and the
// server answers that there are none.
TEST(JackBackend, ADeviceThatLeftStaysListedForAMomentWhenNoPortIsLeft) {
    JackServer server("backend", {"-C", "0", "-P", "0"});
    ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
    ErrorLog log;
    RtAudio audio(sa::makeJackAudioBackend("Vellomire"), log.callback());
    const auto listed = [&](const char* name) {
        const std::vector<std::string> names = audio.getDeviceNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    JackTester tester;
    ASSERT_TRUE(tester.ok());
    ASSERT_TRUE(listed("tester"));
    tester.close();
    EXPECT_TRUE(listed("tester")) << "still listed right after it left";
    EXPECT_TRUE(waitFor([&] { return !listed("tester"); })) << "gone after a while";
}

// MIDI inputs on JACK deliver to the callback until they close; a close while the server shuts
// down returns within a bounded time.
TEST(JackMidiInput, DeliversUntilClosedAndClosesInBoundedTimeWhileTheServerStops) {
    JackServer server("midi");
    ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
    JackTester tester;
    ASSERT_TRUE(tester.ok());
    sa::RtMidiIn::setPreferredMidiApi(RtAudio::UNIX_JACK);
    std::atomic<int> received{0};
    const sa::RtMidiCallback count = [](double, std::vector<unsigned char>* message, void* user) {
        if (message && message->size() == 3) static_cast<std::atomic<int>*>(user)->fetch_add(1);
    };
    std::vector<std::unique_ptr<sa::RtMidiIn>> inputs;
    {
        sa::RtMidiIn probe;
        ASSERT_EQ(probe.getCurrentApi(), sa::RtMidi::UNIX_JACK);
        for (unsigned int i = 0; i < probe.getPortCount(); ++i) {
            auto in = std::make_unique<sa::RtMidiIn>();
            in->openPort(i);
            in->setCallback(count, &received);
            inputs.push_back(std::move(in));
        }
    }
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_TRUE(waitFor([&] {
        tester.sendCC(0, 50, 1);
        tester.sendCC(1, 51, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return received.load() >= 2;
    }));
    inputs.pop_back();

    tester.close();
    const auto before = std::chrono::steady_clock::now();
    std::thread logout([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        server.kill(SIGTERM);
    });
    inputs.clear();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    logout.join();
}

} // namespace
