// A stream through a healthy server stays up: the adapter over the JACK back end, on a private
// jackd (dummy driver) or, built with VELLOMIRE_STEADY_ON_PIPEWIRE, on a private headless
// PipeWire session through PipeWire's libjack (what `pw-jack` runs), plays 20 s (a long case:
// shorter under the sanitizers, see long_case.h), idle and with a busy loop on every CPU the
// test may use, with no loss and nothing reported but warnings. The loss watch is tested on
// failures elsewhere; here it must stay quiet. (PulseAudio's cases are in pulse_test.cpp.)

#include "cpu_load.h"
#include "fake_backend.h"
#include "long_case.h"
#include "stream_watch.h"

#ifdef VELLOMIRE_STEADY_ON_PIPEWIRE
#include "pipewire_session.h"

#include <dlfcn.h>
#include <jack/jack.h>
#else
#include "jack_fixture.h"
#endif

#include <rt_backend.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#ifdef VELLOMIRE_STEADY_ON_PIPEWIRE
// PipeWire's libjack keeps a closed client's port buffers and properties for the life of the
// process; only allocations made inside PipeWire's libraries are passed over.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:/pipewire-0.3/jack/libjack.so\n"
           "leak:libpipewire-0.3.so\n";
}
#endif

namespace {

using namespace tarnwell_test;
using sa::RtAudio;

#ifdef VELLOMIRE_STEADY_ON_PIPEWIRE
// A private PipeWire session with the application tests' configuration; its default devices
// appear under "system", as on jackd.
class Server {
public:
    Server()
        : session_(std::filesystem::path(VELLOMIRE_PIPEWIRE_CONFIG_DIR) / "vellomire-test.conf",
                   VELLOMIRE_PIPEWIRE_CONFIG_DIR) {
        if (session_.ready()) session_.useInThisProcess(pwtest::JackNaming::SystemClient);
    }
    // Ready, and this process runs on PipeWire's libjack, not jackd's.
    bool ready() const {
        Dl_info info{};
        return session_.ready() &&
               ::dladdr(reinterpret_cast<void*>(&jack_client_open), &info) != 0 && info.dli_fname &&
               std::string(info.dli_fname).find("pipewire") != std::string::npos;
    }
    std::string log() const { return session_.log(); }

private:
    pwtest::PipeWireSession session_;
};
#else
class Server {
public:
    bool ready() const { return server_.ready(); }
    std::string log() const { return "see " + server_.logPath(); }

private:
    JackServer server_{"steady"};
};
#endif

struct Blocks {
    std::atomic<long> count{0};
    std::atomic<unsigned int> status{0};
};

int passThrough(void* out, void* in, unsigned int frames, double, sa::RtAudioStreamStatus status,
                void* user) {
    auto* blocks = static_cast<Blocks*>(user);
    std::copy_n(static_cast<const float*>(in), 2 * frames, static_cast<float*>(out));
    blocks->status.fetch_or(status, std::memory_order_relaxed);
    blocks->count.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

struct SteadyCase {
    const char* name;
    bool busy;
};

class SteadyStream : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyStream, StaysUpWithNothingReported) {
    const SteadyCase& c = GetParam();
    std::optional<CpuLoad> load;
    // Before the server starts: it shares the two loaded CPUs with the stream.
    if (c.busy) load.emplace();
    Server server;
    ASSERT_TRUE(server.ready()) << server.log();
    ErrorLog errors;
    RtAudio audio(sa::makeJackAudioBackend("Vellomire"), errors.callback());
    ASSERT_EQ(audio.getCurrentApi(), RtAudio::UNIX_JACK);
    unsigned int systemId = 0;
    for (unsigned int id : audio.getDeviceIds())
        if (audio.getDeviceInfo(id).name == "system") systemId = id;
    ASSERT_NE(systemId, 0u);
    RtAudio::StreamParameters out{systemId, 2, 0}, in{systemId, 2, 0};
    unsigned int frames = 256;
    Blocks blocks;
    ASSERT_EQ(
        audio.openStream(&out, &in, sa::RTAUDIO_FLOAT32, 48000, &frames, passThrough, &blocks),
        sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio.startStream(), sa::RTAUDIO_NO_ERROR);

    // The host's 80 ms service, for 20 s (a few under the sanitizers).
    const std::chrono::seconds length = longCaseLength(std::chrono::seconds(20));
    const ServiceWatch watch = serviceFor(audio, blocks.count, length);
    std::printf("[ measured ] %s, %lld s: %d losses, %zu warnings, xruns seen: %s, longest wait "
                "for a block %lld ms, %ld blocks in the last quarter\n",
                c.name, static_cast<long long>(length.count()), watch.losses,
                errors.countOf(sa::RTAUDIO_WARNING), blocks.status.load() ? "yes" : "no",
                watch.longestWaitMs, watch.lastQuarter);
    EXPECT_EQ(watch.losses, 0);
    EXPECT_EQ(errors.countOf(sa::RTAUDIO_DEVICE_DISCONNECT), 0u);
    EXPECT_EQ(errors.count() - errors.countOf(sa::RTAUDIO_WARNING), 0u);
    EXPECT_TRUE(audio.isStreamRunning());
    EXPECT_GT(watch.lastQuarter, 0) << "the stream still delivers";
    audio.closeStream();
    EXPECT_EQ(errors.offMainThread.load(), 0);
}

const SteadyCase kCases[] = {
    {"Idle", false},
    {"Busy", true},
};

#ifdef VELLOMIRE_STEADY_ON_PIPEWIRE
INSTANTIATE_TEST_SUITE_P(PipeWire, SteadyStream, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(Jack, SteadyStream, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

} // namespace
