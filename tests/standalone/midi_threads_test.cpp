// The MIDI ring between MIDI delivery threads and the audio thread, and the restart path
// against running blocks; run under ThreadSanitizer.

#include "fake_plugin.h"

#include <standalone_host.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace tarnwell_test;
namespace sa = pellwick::tarnwell::standalone;

class ThreadsTest : public ::testing::Test {
protected:
    // Order matters here: the fake offers its extensions before the factory hands it out, and the
    // proxy is stored on the host before initialize runs. Activation is at 48000 Hz with blocks of
    // 1 to 512 frames, and the stream gets two channels each way to match the two-channel buffers
    // the tests pass to clapProcess.
    void SetUp() override {
        fake.offerStandardExtensions();
        factory.next = &fake;
        proxy =
            Clap::Plugin::createInstance(&factory.factory, std::string("test.fake"), host.get());
        ASSERT_TRUE(proxy);
        host->pluginProxy = proxy;
        proxy->initialize();
        host->activatePlugin(48000, 1, 512);
        host->streamInputChannels = 2;
        host->streamOutputChannels = 2;
    }
    FakePlugin fake;
    FakeFactory factory;
    std::unique_ptr<sa::StandaloneHost> host = std::make_unique<sa::StandaloneHost>();
    std::shared_ptr<Clap::Plugin> proxy;
};

TEST_F(ThreadsTest, TwoInputsOnTheirOwnThreadsLoseNothingAndKeepTheirOrder) {
    // The producers keep fewer than 256 messages waiting, so no block has more than it passes
    // on and every message must arrive.
    constexpr int kPerPort = 1500;
    std::atomic<int> producersDone{0};
    std::vector<std::array<uint8_t, 3>> received;
    std::thread audio([&] {
        std::vector<float> in(2 * 64, 0.0f), out(2 * 64);
        // The audio loop stops only when both producers have finished and the read index has
        // caught up with the write index, so messages still queued after the last producer ends
        // are still processed.
        while (producersDone.load() < 2 ||
               host->midiReadIndex.load() != host->midiWriteIndex.load()) {
            host->clapProcess(out.data(), in.data(), 64);
            received.insert(received.end(), fake.lastEvents.begin(), fake.lastEvents.end());
        }
    });
    auto producer = [&](unsigned char status) {
        for (int i = 0; i < kPerPort; ++i) {
            // The masked difference of the indices is the number of queued messages, counted
            // modulo 4096. Each producer yields while 100 or more are waiting, so even with both
            // passing the check at once the queue stays far below 256.
            while (((host->midiWriteIndex.load() - host->midiReadIndex.load()) & 4095) >= 100)
                std::this_thread::yield();
            // Each message carries its sequence number i, with the low 7 bits in the second byte
            // and the rest in the third. For example, i = 1499 gives bytes 91 and 11, since 11 *
            // 128 + 91 = 1499. Status 0xB0 or 0xB1 tells the two producers apart.
            std::vector<unsigned char> msg{status, static_cast<unsigned char>(i & 127),
                                           static_cast<unsigned char>(i >> 7)};
            sa::StandaloneHost::midiCallback(0.0, &msg, host.get());
        }
        producersDone.fetch_add(1);
    };
    std::thread a(producer, 0xB0), b(producer, 0xB1);
    a.join();
    b.join();
    audio.join();

    // next[port] is the number expected next from each producer. A lost or reordered message
    // within one port fails the check, while interleaving between the two ports is allowed. The
    // final checks require all 1500 messages per port.
    int next[2] = {0, 0};
    for (const auto& m : received) {
        const int port = m[0] - 0xB0;
        ASSERT_TRUE(port == 0 || port == 1);
        EXPECT_EQ(m[1] | (m[2] << 7), next[port]) << "port " << port;
        next[port] = (m[1] | (m[2] << 7)) + 1;
    }
    EXPECT_EQ(next[0], kPerPort);
    EXPECT_EQ(next[1], kPerPort);
}

TEST_F(ThreadsTest, RestartsWhileBlocksRunNeverOverlapProcess) {
    host->streamSampleRate = 48000;
    host->bufferFrames = 64;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> in(2 * 64, 0.0f), out(2 * 64);
        while (!stop.load()) host->clapProcess(out.data(), in.data(), 64);
    });
    // Each of the 200 rounds raises the restart and callback flags, and the main thread services
    // them while the audio thread keeps calling clapProcess. The test expects one on_main_thread
    // call per round and the host running at the end.
    for (int i = 0; i < 200; ++i) {
        fake.host->request_restart(fake.host);
        fake.host->request_callback(fake.host);
        host->serviceRequests();
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(fake.onMainThreadCount.load(), 200);
    EXPECT_TRUE(host->running.load());
}

} // namespace
