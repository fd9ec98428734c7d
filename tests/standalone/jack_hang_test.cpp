// A JACK server that stops answering (stopped with SIGSTOP, as a stuck driver or a suspended
// machine does) while the audio layer plays and listens to MIDI. Once one libjack call is stuck,
// every later open and close must know it at once: the main thread waits one bound, not one per
// client, and never waits behind libjack's lock without a bound. What a call that was given up
// leaves running must stay harmless when the server answers again: no client left in the graph,
// no callback into memory freed meanwhile (AddressSanitizer tells the latter).

#include "jack_fixture.h"
#include "jack_streams.h"

#include <fake_backend.h>
#include <jack_clients.h>
#include <rt_backend.h>

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tarnwell_test;
using sa::RtAudio;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void countMessage(double, std::vector<unsigned char>*, void* user) {
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
}

// count JACK MIDI inputs, on the tester's ports in turn, delivering to received.
std::vector<std::unique_ptr<sa::RtMidiIn>> openMidiInputs(size_t count,
                                                          std::atomic<int>* received) {
    sa::RtMidiIn::setPreferredMidiApi(RtAudio::UNIX_JACK);
    std::vector<std::unique_ptr<sa::RtMidiIn>> inputs;
    for (size_t i = 0; i < count; ++i) {
        auto in = std::make_unique<sa::RtMidiIn>();
        if (in->getPortCount() < 2) break;
        in->openPort(static_cast<unsigned int>(i % 2));
        in->setCallback(countMessage, received);
        inputs.push_back(std::move(in));
    }
    return inputs;
}

size_t portsNamed(jack_client_t* observer, const char* pattern) {
    size_t n = 0;
    if (const char** list = jack_get_ports(observer, pattern, nullptr, 0)) {
        while (list[n]) ++n;
        jack_free(list);
    }
    return n;
}

// Lets a stopped server run again after a while whatever the test does, so that code which
// waits for it without a bound fails the test's timings instead of hanging the run.
class ResumeLater {
public:
    ResumeLater(JackServer& server, std::chrono::seconds after)
        : thread_([this, &server, after] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!cv_.wait_for(lock, after, [this] { return done_; })) server.signal(SIGCONT);
          }) {}
    ~ResumeLater() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// The bound of one client's close in the audio layer, and what one call may take beyond it on a
// loaded machine under a sanitizer.
constexpr long long kCloseBoundMs = 2000;
constexpr long long kSlackMs = 1000;
// What an open or close takes while libjack is known to be stuck: no wait at all.
constexpr long long kNoWaitMs = 500;

// A server, the tester's two MIDI outputs, and a client of the test's own that looks at the
// graph.
class HungJackServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
        ASSERT_TRUE(tester.ok());
        jack_status_t status{};
        observer = jack_client_open("observer", JackNoStartServer, &status);
        ASSERT_NE(observer, nullptr);
    }
    void TearDown() override {
        if (observer) jack_client_close(observer);
    }

    JackServer server{"hang"};
    JackTester tester;
    jack_client_t* observer = nullptr;
};

TEST_F(HungJackServer, OnceACallIsStuckOpensAndClosesWaitNoMoreAndAllComesBackWhenItAnswers) {
    RtAudio audio(RtAudio::UNIX_JACK, [](sa::RtAudioErrorType, const std::string&) {});
    std::atomic<long> calls{0};
    ASSERT_TRUE(playOn(audio, "system", calls));
    std::atomic<int> received{0};
    std::vector<std::unique_ptr<sa::RtMidiIn>> inputs = openMidiInputs(6, &received);
    ASSERT_EQ(inputs.size(), 6u);

    {
        ResumeLater resume(server, std::chrono::seconds(25));
        server.signal(SIGSTOP);
        // The adapter's 80 ms service finds the stream lost; the closes of the stream's client
        // and of the six MIDI clients cost one bound together.
        long long longest = 0;
        bool lost = false;
        const auto start = Clock::now();
        while (!lost && msSince(start) < 15000) {
            const auto call = Clock::now();
            lost = audio.checkStreamLost();
            longest = std::max(longest, msSince(call));
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
        EXPECT_TRUE(lost);
        EXPECT_LT(longest, kCloseBoundMs + kSlackMs) << "one service, one bound";

        auto call = Clock::now();
        inputs.clear();
        EXPECT_LT(msSince(call), kNoWaitMs) << "six MIDI inputs closed";
        call = Clock::now();
        {
            sa::RtMidiIn another;
            EXPECT_EQ(another.getPortCount(), 0u);
        }
        EXPECT_LT(msSince(call), kNoWaitMs) << "a MIDI input opened and closed";
        call = Clock::now();
        EXPECT_TRUE(audio.getDeviceIds().empty());
        audio.closeStream();
        EXPECT_LT(msSince(call), kNoWaitMs) << "the audio devices listed";
        server.signal(SIGCONT);
    }

    // The server answers again: the closes handed over finish, and everything opens anew.
    EXPECT_TRUE(waitFor([&] { return idOf(audio, "system") != 0; }, 20000));
    EXPECT_TRUE(waitFor([&] { return !clientExists(observer, "Vellomire-01"); }));
    EXPECT_TRUE(playOn(audio, "system", calls)) << "the stream runs again";
    inputs = openMidiInputs(2, &received);
    EXPECT_EQ(inputs.size(), 2u) << "MIDI inputs open again";
    EXPECT_TRUE(waitFor([&] { return portsNamed(observer, "^RtMidi Input Client.*") == 2; }))
        << "no MIDI client of before stays in the graph";
    // Sent again each half second until they arrive: a server catching up after the stop skips
    // the cycles of late clients, and a message in a skipped cycle is gone.
    const int before = received.load();
    const auto arrived = [&] { return received.load() >= before + 2; };
    for (int attempt = 0; attempt < 20 && !arrived(); ++attempt) {
        tester.sendCC(0, 7, 100);
        tester.sendCC(1, 7, 100);
        waitFor(arrived, 500);
    }
    EXPECT_TRUE(arrived()) << "MIDI arrives";
    inputs.clear();
    audio.closeStream();
}

// The owner closes a MIDI input of a server it takes for lost while the server only hangs; the
// close is given up and the input destroyed, with what it delivered to. When the server runs
// again, the client's process thread still runs until the close goes through, and messages are
// waiting for it.
TEST_F(HungJackServer, AMidiInputGivenUpWhileTheServerHangsDeliversNothingOnceItResumes) {
    auto* received = new std::atomic<int>{0};
    std::vector<std::unique_ptr<sa::RtMidiIn>> inputs = openMidiInputs(1, received);
    ASSERT_EQ(inputs.size(), 1u);
    for (int attempt = 0; attempt < 20 && received->load() == 0; ++attempt) {
        tester.sendCC(0, 1, 2);
        waitFor([&] { return received->load() > 0; }, 500);
    }
    ASSERT_GT(received->load(), 0);

    {
        ResumeLater resume(server, std::chrono::seconds(20));
        server.signal(SIGSTOP);
        for (int i = 0; i < 4; ++i) tester.sendCC(0, 1, i);
        sa::jackclients::noteServerLost();
        sa::jackclients::closeClientsOfLostServer();
        inputs.clear();
        delete received;
        server.signal(SIGCONT);
    }
    const auto start = Clock::now();
    while (msSince(start) < 500) {
        tester.sendCC(0, 1, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(waitFor([&] { return !clientExists(observer, "RtMidi Input Client"); }))
        << "the close went through once the server answered";
}

// The device of the stream comes back while the server hangs: connecting the stream to it again
// outlasts its wait and the client is given up. Once the server answers, that client is closed:
// no ghost of the application stays in the graph, and the next client has the plain name.
TEST_F(HungJackServer, AReconnectGivenUpLeavesNoClientBehind) {
    pid_t device = startDeviceProcess();
    ASSERT_GT(device, 0);
    ErrorLog log;
    RtAudio audio(RtAudio::UNIX_JACK, log.callback());
    const auto deviceComplete = [&] {
        return portsNamed(observer, "^usbdev:(playback|capture)_[12]$") == 4;
    };
    ASSERT_TRUE(waitFor(deviceComplete));
    std::atomic<long> calls{0};
    ASSERT_TRUE(playOn(audio, "usbdev", calls, true));

    ::kill(device, SIGKILL);
    ::waitpid(device, nullptr, 0);
    ASSERT_TRUE(waitFor([&] {
        (void)audio.checkStreamLost();
        return log.countOf(sa::RTAUDIO_DEVICE_DISCONNECT) > 0;
    }));
    device = startDeviceProcess();
    ASSERT_GT(device, 0);
    ASSERT_TRUE(waitFor(deviceComplete));
    {
        ResumeLater resume(server, std::chrono::seconds(20));
        // The server's word of the new ports reaches the stream's client on a thread of
        // libjack's a moment after the observer sees them.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.signal(SIGSTOP);
        // The reconnect is given up; the next service finds the stream gone, as the
        // application's does 80 ms later.
        const auto call = Clock::now();
        (void)audio.checkStreamLost();
        ASSERT_GE(msSince(call), 1500) << "the reconnect was not under way";
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        (void)audio.checkStreamLost();
        server.signal(SIGCONT);
    }
    EXPECT_TRUE(waitFor([&] { return !clientExists(observer, "Vellomire"); }))
        << "the given-up client was closed";
    audio.closeStream();
    EXPECT_TRUE(waitFor([&] { return idOf(audio, "usbdev") != 0; }, 20000));
    EXPECT_TRUE(playOn(audio, "usbdev", calls, true));
    EXPECT_TRUE(clientExists(observer, "Vellomire")) << "the new client has the plain name";
    EXPECT_FALSE(clientExists(observer, "Vellomire-01"));
    audio.closeStream();
    ::kill(device, SIGKILL);
    ::waitpid(device, nullptr, 0);
}

} // namespace
