// One audio block of the host: channels in and out of the plugin for stereo and mono devices,
// MIDI from the ring into events, the stopped state, the bounded lock, the request service, and
// the stream's opening and stopping against a fake audio library.

#include "fake_backend.h"
#include "fake_plugin.h"

#include <standalone_host.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace tarnwell_test;
using sa::RtAudio;

// A value no block writes; kept past the last output sample, it shows whether a block wrote beyond
// frames x channels.
constexpr float kSentinel = 12345.0f;

class BlockTest : public ::testing::Test {
protected:
    // The plugin is made through the fake factory, initialized and activated at 48000 Hz with
    // blocks of 1 to 512 frames. The fake's call log is then cleared, so each test sees only its
    // own calls.
    void SetUp() override {
        fake.offerStandardExtensions();
        factory.next = &fake;
        proxy =
            Clap::Plugin::createInstance(&factory.factory, std::string("test.fake"), host.get());
        ASSERT_TRUE(proxy && proxy->clapPlugin);
        host->pluginProxy = proxy;
        proxy->initialize();
        host->activatePlugin(48000, 1, 512);
        fake.calls.clear();
    }

    // The read and write indices run modulo 4096, and masking their difference with 4095 gives the
    // queued count across wrap-around: write 3 and read 4094 give (3 - 4094) & 4095 = 5.
    size_t ringCount() const {
        return size_t((host->midiWriteIndex.load() - host->midiReadIndex.load()) & 4095);
    }

    // Hands raw bytes to the host's MIDI input path with timestamp 0.0, as one incoming message.
    void queue(std::vector<unsigned char> bytes) { host->processMIDIEvents(0.0, &bytes); }

    FakePlugin fake;
    FakeFactory factory;
    std::unique_ptr<sa::StandaloneHost> host = std::make_unique<sa::StandaloneHost>();
    std::shared_ptr<Clap::Plugin> proxy;
};

struct ChannelCase {
    uint32_t inCh, outCh;
};

TEST_F(BlockTest, SplitsAndJoinsChannelsForStereoAndMonoDevices) {
    // Mono and stereo on each side, plus devices with more channels than the plugin uses (4 in, 3
    // out).
    const ChannelCase cases[] = {{2, 2}, {1, 2}, {2, 1}, {1, 1}, {4, 2}, {2, 3}};
    constexpr uint32_t frames = 64;
    for (const ChannelCase& c : cases) {
        host->streamInputChannels = c.inCh;
        host->streamOutputChannels = c.outCh;
        std::vector<float> in(frames * c.inCh);
        for (uint32_t j = 0; j < frames; ++j)
            for (uint32_t ch = 0; ch < c.inCh; ++ch) in[j * c.inCh + ch] = float(j + 1 + 1000 * ch);
        // One slot more than the block needs, holding the sentinel.
        std::vector<float> out(frames * c.outCh + 1, kSentinel);
        host->clapProcess(out.data(), in.data(), frames);
        for (uint32_t j = 0; j < frames; ++j) {
            const float left = in[j * c.inCh];
            // A mono input feeds both channels of the plugin.
            const float right = c.inCh >= 2 ? in[j * c.inCh + 1] : left;
            // As the expectations show, the fake plugin passes its left input to the left output
            // and the negated right input to the right; only the first two device output channels
            // are checked.
            EXPECT_EQ(out[j * c.outCh], left) << c.inCh << "->" << c.outCh << " frame " << j;
            if (c.outCh >= 2) {
                EXPECT_EQ(out[j * c.outCh + 1], -right) << c.inCh << "->" << c.outCh;
            }
        }
        EXPECT_EQ(out.back(), kSentinel) << "exactly frames x channels written";
    }
}

TEST_F(BlockTest, MissingDeviceBuffersAreSilenceOrNothing) {
    host->streamInputChannels = 2;
    host->streamOutputChannels = 2;
    std::vector<float> in(128, 0.5f), out(128, kSentinel);
    host->clapProcess(out.data(), in.data(), 64);
    // Null input: the plugin hears silence, so its outputs are 0 and -0, which compare equal to
    // 0.0f.
    host->clapProcess(out.data(), nullptr, 64);
    for (float v : out) EXPECT_EQ(v, 0.0f) << "no input stream: the plugin hears silence";
    // Null output: the plugin is still called, giving three process calls in all.
    host->clapProcess(nullptr, in.data(), 64);
    EXPECT_EQ(fake.processCount.load(), 3);
}

TEST_F(BlockTest, StoppedBlocksWriteSilenceAcknowledgeAndLeaveMidiQueued) {
    host->streamOutputChannels = 2;
    queue({0xB0, 50, 1});
    // With running false the block does not call the plugin; it writes silence and sets
    // stopAcknowledged, the audio thread's answer to a stop.
    host->running.store(false);
    std::vector<float> out(2 * 32 + 1, kSentinel);
    host->clapProcess(out.data(), nullptr, 32);
    for (size_t i = 0; i + 1 < out.size(); ++i) EXPECT_EQ(out[i], 0.0f);
    EXPECT_EQ(out.back(), kSentinel);
    EXPECT_TRUE(host->stopAcknowledged.load());
    EXPECT_EQ(fake.processCount.load(), 0);
    // The control change stays in the ring for the next running block.
    EXPECT_EQ(ringCount(), 1u);
    // Even without buffers, a stopped block skips the plugin.
    host->clapProcess(nullptr, nullptr, 32);
    EXPECT_EQ(fake.processCount.load(), 0);

    host->running.store(true);
    // Running again, the block delivers the queued message; byte 1 is controller number 50.
    host->clapProcess(out.data(), nullptr, 32);
    ASSERT_EQ(fake.lastEvents.size(), 1u);
    EXPECT_EQ(fake.lastEvents[0][1], 50);
}

TEST_F(BlockTest, BusyLockCostsTheBlockButNotTheMidi) {
    host->streamOutputChannels = 1;
    queue({0xB0, 50, 1});
    // A held processLock makes the block give up at once: silence out, no plugin call, and no
    // stopAcknowledged, which only a stopped state sets.
    host->processLock.store(1); // the main thread's restart path holds it
    std::vector<float> out(16, kSentinel);
    host->clapProcess(out.data(), nullptr, 16);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(host->stopAcknowledged.load());
    EXPECT_EQ(fake.processCount.load(), 0);
    // The MIDI stays queued, so a lost block costs no messages.
    EXPECT_EQ(ringCount(), 1u);
    host->processLock.store(0);
    host->clapProcess(out.data(), nullptr, 16);
    EXPECT_EQ(fake.processCount.load(), 1);
}

TEST_F(BlockTest, ThreeHundredMessagesGiveTheOldest256AsEvents) {
    for (int i = 0; i < 300; ++i)
        queue({0xB0, static_cast<unsigned char>(i % 128), static_cast<unsigned char>(i / 128)});
    host->clapProcess(nullptr, nullptr, 16);
    // One block takes at most 256 events, the oldest first.
    ASSERT_EQ(fake.lastEvents.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(fake.lastEvents[size_t(i)][1], i % 128);
        EXPECT_EQ(fake.lastEvents[size_t(i)][2], i / 128);
    }
    EXPECT_EQ(fake.lastEventTimeSum, 0u) << "all at time 0 on port 0";
    // The block empties the ring, so the remaining 300 - 256 = 44 messages are gone and the next
    // block gets no events.
    EXPECT_EQ(ringCount(), 0u) << "the other 44 are taken and lost";
    host->clapProcess(nullptr, nullptr, 16);
    EXPECT_TRUE(fake.lastEvents.empty());
}

struct QueueCase {
    std::vector<unsigned char> message;
    bool queued;
    std::array<uint8_t, 3> entry;
};

TEST_F(BlockTest, MessagesUpToThreeBytesAreQueuedPadded) {
    // Messages of one to three bytes are stored as three bytes padded with zeros; the four-byte
    // message is not queued at all.
    const QueueCase cases[] = {
        {{0xB0, 7, 100}, true, {0xB0, 7, 100}},
        {{0xC0, 5}, true, {0xC0, 5, 0}},
        {{0xFA}, true, {0xFA, 0, 0}},
        {{0xF0, 1, 2, 0xF7}, false, {}},
    };
    for (const QueueCase& c : cases) {
        queue(c.message);
        host->clapProcess(nullptr, nullptr, 8);
        ASSERT_EQ(fake.lastEvents.size(), c.queued ? 1u : 0u);
        if (c.queued) {
            EXPECT_EQ(fake.lastEvents[0], c.entry);
        }
    }
}

TEST_F(BlockTest, FullRingHolds4095AndDropsTheRest) {
    // While stopped, the blocks leave the ring untouched, so every message stays queued.
    host->running.store(false);
    for (int i = 0; i < 5000; ++i) queue({0xB0, static_cast<unsigned char>(i & 127), 0});
    // The masked difference cannot exceed 4095, so 4095 messages fill the ring and the remaining
    // 905 of the 5000 are dropped.
    EXPECT_EQ(ringCount(), 4095u);
    host->clapProcess(nullptr, nullptr, 8);
    host->running.store(true);
    host->clapProcess(nullptr, nullptr, 8);
    // The first running block delivers 256 and clears the rest, leaving the ring empty.
    EXPECT_EQ(fake.lastEvents.size(), 256u);
    EXPECT_EQ(ringCount(), 0u);
}

TEST_F(BlockTest, BlocksThatDoNotFitOrHaveNoPluginAreSilent) {
    host->streamOutputChannels = 1;
    std::vector<float> big(65536, kSentinel);
    // A block of 65536 frames is silenced without a plugin call; its first and last samples are
    // both 0.
    host->clapProcess(big.data(), nullptr, 65536);
    EXPECT_EQ(fake.processCount.load(), 0);
    EXPECT_EQ(big.front(), 0.0f);
    EXPECT_EQ(big.back(), 0.0f);
    // With no plugin proxy, blocks are silent as well.
    host->pluginProxy.reset();
    std::vector<float> out(8, kSentinel);
    host->clapProcess(out.data(), nullptr, 8);
    EXPECT_EQ(out[7], 0.0f);
    EXPECT_EQ(fake.processCount.load(), 0);
}

TEST_F(BlockTest, RequestServiceRunsTheCallbackThenTheRestartOncePerTick) {
    host->streamSampleRate = 44100;
    host->bufferFrames = 128;
    // Three callback requests give one on_main_thread call and two restart requests one restart,
    // with the callback served first.
    for (int i = 0; i < 3; ++i) fake.host->request_callback(fake.host);
    fake.host->request_restart(fake.host);
    fake.host->request_restart(fake.host);
    host->serviceRequests();
    const std::vector<std::string> expected = {"on_main_thread", "stop_processing", "deactivate",
                                               "activate", "start_processing"};
    EXPECT_EQ(fake.calls, expected);
    // The restart activates at streamSampleRate with blocks of 1 to twice bufferFrames: 2 x 128 =
    // 256.
    EXPECT_EQ(fake.activeRate, 44100.0);
    EXPECT_EQ(fake.activeMin, 1u);
    EXPECT_EQ(fake.activeMax, 256u);
    EXPECT_TRUE(host->running.load());
    fake.calls.clear();
    // Requests are cleared once served, so a second tick makes no call.
    host->serviceRequests();
    EXPECT_TRUE(fake.calls.empty()) << "requests are served once";
}

// ---- the stream against a fake audio library ----

class StreamTest : public BlockTest {
protected:
    void SetUp() override {
        BlockTest::SetUp();
        // The second and third arguments are output and input counts: "duplex" 2/2, "mono-in" one
        // input only, "hdmi" eight outputs only. The last argument is the preferred rate.
        sys->devices = {device("duplex", 2, 2, {44100, 48000}, 0, 48000),
                        device("mono-in", 0, 1, {44100}, 0, 44100),
                        device("hdmi", 8, 0, {48000, 96000}, 0, 96000)};
        auto b = std::make_unique<FakeBackend>(sys);
        backend = b.get();
        // The host's adapter now runs over the fake library; probing hands out ids 1, 2, 3 in this
        // order.
        host->rtAudio = std::make_unique<RtAudio>(std::move(b), errors.callback());
        (void)host->rtAudio->getDeviceIds();
    }
    // Stops the stream before the fixture goes, so no library thread still calls into the host.
    void TearDown() override { host->stopAudioThread(); }

    std::shared_ptr<FakeAudioSystem> sys = std::make_shared<FakeAudioSystem>();
    FakeBackend* backend = nullptr;
    ErrorLog errors;
};

// Input and output ids, which directions are used, the asked rate (-1 for none), and the rate and
// channel counts the opening must end with.
struct RateCase {
    const char* name;
    uint32_t in, out;
    bool useIn, useOut;
    int32_t asked;
    int32_t expected;
    uint32_t inChannels, outChannels;
};

TEST_F(StreamTest, OpeningChoosesRateAndChannelsByTheDevices) {
    const RateCase cases[] = {
        {"listed rate", 1, 1, true, true, 44100, 44100, 2, 2},
        {"unlisted rate: output's preferred", 1, 1, true, true, 22050, 48000, 2, 2},
        {"no rate: output's preferred", 1, 3, true, true, -1, 96000, 2, 2},
        {"no rate, no output: input's preferred", 2, 0, true, false, -1, 44100, 1, 0},
        {"mono input, eight-channel output: two asked", 2, 3, true, true, 48000, 48000, 1, 2},
    };
    for (const RateCase& c : cases) {
        // Arguments: input id, channels, use input, output id, channels, use output, rate.
        host->startAudioThreadOn(c.in, 2, c.useIn, c.out, 2, c.useOut, c.asked);
        EXPECT_EQ(host->streamSampleRate, c.expected) << c.name;
        EXPECT_EQ(sys->lastRate, unsigned(c.expected)) << c.name;
        EXPECT_EQ(sys->lastHadIn, c.useIn) << c.name;
        EXPECT_EQ(sys->lastHadOut, c.useOut) << c.name;
        if (c.useIn) {
            EXPECT_EQ(sys->lastIn.nChannels, c.inChannels) << c.name;
        }
        if (c.useOut) {
            EXPECT_EQ(sys->lastOut.nChannels, c.outChannels) << c.name;
        }
        EXPECT_TRUE(host->isAudioRunning()) << c.name;
        // The plugin is activated again at the rate chosen.
        EXPECT_EQ(fake.activeRate, double(c.expected)) << c.name;
    }
    EXPECT_EQ(errors.count(), 0u);
}

TEST_F(StreamTest, BufferSizeChosenByTheLibraryIsAskedForAgain) {
    // The library answers 128 frames when 256 are asked; the host keeps 128 and activates the
    // plugin for up to twice that, 256.
    sys->chosenFrames = 128;
    host->startAudioThreadOn(1, 2, true, 1, 2, true, 48000);
    EXPECT_EQ(sys->lastFramesAsked, 256u);
    EXPECT_EQ(host->bufferFrames, 128u);
    EXPECT_EQ(fake.activeMax, 256u);
    // The next opening asks for the 128 the library chose last time.
    host->startAudioThreadOn(1, 2, true, 1, 2, true, 48000);
    EXPECT_EQ(sys->lastFramesAsked, 128u);
}

TEST_F(StreamTest, ChangingDevicesStopsTheRunningStreamFirst) {
    host->startAudioThreadOn(1, 2, true, 1, 2, true, 48000);
    const int before = fake.processCount.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits, up to 10 s, until the library's thread has run a block, so the change meets a running
    // stream.
    while (fake.processCount.load() == before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host->startAudioThreadOn(0, 2, false, 3, 2, true, 96000);
    // The running stream is aborted, not stopped, then closed before the new one opens.
    EXPECT_EQ(sys->abortCount, 1) << "stopped without waiting for a drain";
    EXPECT_EQ(sys->stopCount, 0);
    EXPECT_EQ(sys->closeCount, 1);
    EXPECT_EQ(sys->openCount, 2);
    // The new stream starts clean: running is set and the old stop acknowledgement cleared.
    EXPECT_TRUE(host->running.load());
    EXPECT_FALSE(host->stopAcknowledged.load());
    EXPECT_EQ(host->outputDeviceId, 3u);
    EXPECT_EQ(host->streamSampleRate, 96000);
}

TEST_F(StreamTest, StopHandShakeEndsPluginCallsBeforeTheStreamStops) {
    host->startAudioThreadOn(1, 2, true, 1, 2, true, 48000);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fake.processCount.load() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    host->stopAudioThread();
    // The stop handshake finishes well within 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(host->stopAcknowledged.load());
    EXPECT_FALSE(host->running.load());
    EXPECT_EQ(sys->abortCount, 1);
    EXPECT_EQ(sys->closeCount, 1);
    const int calls = fake.processCount.load();
    // After 20 ms no further process call has been made, so plugin calls ended with the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(fake.processCount.load(), calls);
}

TEST_F(StreamTest, RefusedOpeningClosesAndKeepsThePluginAsItWas) {
    host->startAudioThreadOn(1, 2, true, 1, 2, true, 48000);
    host->stopAudioThread();
    host->running.store(true);
    fake.calls.clear();
    sys->failOpen = true;
    host->startAudioThreadOn(1, 1, true, 3, 2, true, 96000);
    EXPECT_TRUE(fake.calls.empty()) << "not re-activated";
    // The channel counts stay those of the first opening (2), not the 1 asked for.
    EXPECT_EQ(host->streamInputChannels, 2u) << "channel counts keep their values";
    EXPECT_FALSE(host->isAudioRunning());
    EXPECT_EQ(errors.count(), 1u);
}

TEST_F(StreamTest, AnOpenStoppedStreamIsNeverRestartedForAnotherDevice) {
    // Once it has opened a stream, the library only reports a second opening through its
    // error callback. The old, one-channel stream must not come back with the plugin set up
    // for the new device's two channels: its blocks would be interleaved past its buffer.
    sys->devices.push_back(device("mono-out", 1, 0, {48000}, 0, 48000));
    (void)host->rtAudio->getDeviceIds();
    // Id 4 is the appended one-output "mono-out", so this stream has a single output channel.
    host->startAudioThreadOn(0, 2, false, 4, 2, true, 48000);
    ASSERT_TRUE(host->isAudioRunning());
    ASSERT_EQ(host->streamOutputChannels, 1u);
    // Stopped directly through the adapter, the stream stays open.
    host->rtAudio->stopStream();
    ASSERT_TRUE(host->rtAudio->isStreamOpen());
    fake.calls.clear();
    // The library refuses this second opening because a stream is already open.
    host->startAudioThreadOn(0, 2, false, 1, 2, true, 44100);
    EXPECT_TRUE(fake.calls.empty()) << "not re-activated";
    EXPECT_EQ(host->streamOutputChannels, 1u);
    EXPECT_EQ(sys->startCount, 1) << "the old stream was started again";
    EXPECT_FALSE(host->isAudioRunning());
    EXPECT_FALSE(host->rtAudio->isStreamOpen()) << "the host closes the refused stream";
    EXPECT_EQ(errors.count(), 1u);
    // The next choice opens normally.
    host->startAudioThreadOn(0, 2, false, 1, 2, true, 44100);
    EXPECT_TRUE(host->isAudioRunning());
    EXPECT_EQ(host->streamOutputChannels, 2u);
}

// Neither an output nor an input: there is no stream to ask the library for (it would refuse it
// in its own words). Nothing runs, and the user is told in words.
TEST_F(StreamTest, NeitherDirectionAsksTheLibraryForNothingAndIsToldInWords) {
    std::vector<std::string> shown;
    // Collects what the user is shown.
    host->displayError = [&](const std::string& text) { shown.push_back(text); };
    host->startAudioThreadOn(0, 2, false, 0, 2, false, 48000);
    EXPECT_FALSE(host->isAudioRunning());
    // No report from the library means it was never asked for a stream.
    EXPECT_EQ(errors.count(), 0u) << "the library was asked for a stream: "
                                  << errors.entries.front().second;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("The audio could not be started"), std::string::npos) << shown[0];
}

TEST_F(StreamTest, DefaultsWithoutInputDeviceRunOutputOnly) {
    // The only device has outputs and no inputs, so the defaults give an output-only stream with
    // useInput false.
    sys->devices = {device("hdmi", 8, 0, {48000}, 48000, 48000)};
    auto b = std::make_unique<FakeBackend>(sys);
    host->rtAudio = std::make_unique<RtAudio>(std::move(b), errors.callback());
    host->startAudioThread();
    EXPECT_TRUE(host->isAudioRunning());
    EXPECT_FALSE(sys->lastHadIn);
    EXPECT_FALSE(host->useInput);
    EXPECT_EQ(errors.count(), 0u);
}

} // namespace
