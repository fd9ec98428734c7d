// The built application on PipeWire, as most Linux desktops now run it: a private headless
// PipeWire session per test (tests/support/pipewire_session.h), the application started under
// `pw-jack`, and this program's own JACK clients on PipeWire's libjack (the program is linked
// with a run path to it, so it loads the library `pw-jack` would put first). Both port namings
// PipeWire's JACK offers: the default devices under "system", as on jackd, and every device
// under its own name, with the capture-only source and the playback-only sink apart.

#include "app_harness.h"
#include "pipewire_session.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

// PipeWire's libjack keeps a closed client's port buffers and properties for the life of the
// process; LeakSanitizer would list them at exit. Only allocations made inside PipeWire's
// libraries are passed over.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:/pipewire-0.3/jack/libjack.so\n"
           "leak:libpipewire-0.3.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pwtest::JackNaming;
using pwtest::PipeWireSession;

const fs::path kConfigFolder = fs::path(VELLOMIRE_TEST_SOURCE_DIR) / "pipewire";

// The JACK clients of the test configuration's devices, in both namings.
constexpr std::array<const char*, 4> kDeviceClients = {"system", "Test Sink", "Test Source",
                                                       "Test Loopback"};

// The libjack this process runs with: PipeWire's, or the tests would measure jackd.
std::string loadedLibjack() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&jack_client_open), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code ec;
    return fs::canonical(info.dli_fname, ec).string();
}

bool onPipeWireJack() {
    return loadedLibjack().find("/pipewire-") != std::string::npos;
}

// A JACK client that plays into another client and listens to what comes back: a sine (its
// peak since the last reset), or a click every quarter second (the frames each one took to come
// back). Also follows the buffer size the graph runs at.
class LoopTester {
public:
    enum class Signal { Silence, Sine, Clicks };

    explicit LoopTester(const char* name) {
        jack_status_t status{};
        client = jack_client_open(name, JackNoStartServer, &status);
        if (!client) return;
        for (int i = 0; i < 2; ++i) {
            outs[i] = jack_port_register(client, ("out_" + std::to_string(i + 1)).c_str(),
                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            ins[i] = jack_port_register(client, ("in_" + std::to_string(i + 1)).c_str(),
                                        JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        jack_set_process_callback(client, process, this);
        jack_set_buffer_size_callback(client, bufferSizeChanged, this);
        bufferFrames.store(jack_get_buffer_size(client));
        if (jack_activate(client) != 0) {
            jack_client_close(client);
            client = nullptr;
        }
    }
    ~LoopTester() {
        if (client) jack_client_close(client);
    }
    LoopTester(const LoopTester&) = delete;
    LoopTester& operator=(const LoopTester&) = delete;

    bool ok() const { return client != nullptr; }

    // Audio ports of every client with these flags, by full name.
    std::vector<std::string> ports(unsigned long flags) const {
        std::vector<std::string> names;
        if (const char** list = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags)) {
            for (const char** p = list; *p; ++p) names.emplace_back(*p);
            jack_free(list);
        }
        return names;
    }

    // Our outputs into `theirInputs`, `theirOutputs` into our inputs, pairwise.
    bool connectTo(const std::vector<std::string>& theirInputs,
                   const std::vector<std::string>& theirOutputs) {
        bool ok = theirInputs.size() >= 2 && theirOutputs.size() >= 2;
        for (size_t i = 0; ok && i < 2; ++i) {
            ok &= jack_connect(client, jack_port_name(outs[i]), theirInputs[i].c_str()) == 0;
            ok &= jack_connect(client, theirOutputs[i].c_str(), jack_port_name(ins[i])) == 0;
        }
        return ok;
    }

    // The ports `port` is connected to.
    std::vector<std::string> connections(const std::string& port) const {
        std::vector<std::string> names;
        const jack_port_t* p = jack_port_by_name(client, port.c_str());
        if (!p) return names;
        if (const char** list = jack_port_get_all_connections(client, p)) {
            for (const char** c = list; *c; ++c) names.emplace_back(*c);
            jack_free(list);
        }
        return names;
    }

    void send(Signal s) { signal.store(s); }
    void resetPeak() { peakBits.store(0); }
    float peak() const { return std::bit_cast<float>(peakBits.load()); }
    jack_nframes_t bufferSize() const { return bufferFrames.load(); }

    // The round trip most clicks took (at least 8 of them, and more than half agreeing), or -1.
    long roundTrip(std::chrono::milliseconds timeout) {
        const uint32_t first = latencyCount.load(std::memory_order_acquire);
        std::map<long, int> seen;
        waitFor(
            [&] {
                seen.clear();
                const uint32_t end = latencyCount.load(std::memory_order_acquire);
                // The oldest slot may be under rewrite: read one fewer than the ring holds.
                const uint32_t size = latencies.size();
                const uint32_t oldest = end >= size ? end - size + 1 : 0;
                for (uint32_t i = std::max(first, oldest); i < end; ++i)
                    ++seen[latencies[i % size]];
                return end - first >= 9;
            },
            timeout);
        long best = -1;
        int bestCount = 0, total = 0;
        for (const auto& [frames, count] : seen) {
            total += count;
            if (count > bestCount) best = frames, bestCount = count;
        }
        return total >= 8 && 2 * bestCount > total ? best : -1;
    }

private:
    static constexpr jack_nframes_t kClickInterval = 12000;

    static int process(jack_nframes_t frames, void* data) {
        auto* self = static_cast<LoopTester*>(data);
        const Signal s = self->signal.load();
        // The driver's frame clock: it keeps counting through cycles this client missed.
        const jack_nframes_t start = jack_last_frame_time(self->client);
        const jack_nframes_t rate = jack_get_sample_rate(self->client);
        std::array<float*, 2> out{};
        std::array<const float*, 2> in{};
        for (int c = 0; c < 2; ++c) {
            out[c] = static_cast<float*>(jack_port_get_buffer(self->outs[c], frames));
            in[c] = static_cast<const float*>(jack_port_get_buffer(self->ins[c], frames));
        }
        float peak = 0.0f;
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const jack_nframes_t now = start + i;
            float v = 0.0f;
            if (s == Signal::Sine) {
                v = 0.5f * static_cast<float>(std::sin(self->phase));
                self->phase += 2.0 * M_PI * 440.0 / rate;
                if (self->phase > 2.0 * M_PI) self->phase -= 2.0 * M_PI;
            } else if (s == Signal::Clicks && now % kClickInterval == 0) {
                v = 0.5f;
                self->clickSentAt = now;
                self->clickPending = true;
            }
            out[0][i] = out[1][i] = v;
            const float back = std::max(std::fabs(in[0][i]), std::fabs(in[1][i]));
            peak = std::max(peak, back);
            if (self->clickPending && back > 0.25f) {
                self->clickPending = false;
                const uint32_t n = self->latencyCount.load(std::memory_order_relaxed);
                self->latencies[n % self->latencies.size()] = long(now - self->clickSentAt);
                self->latencyCount.store(n + 1, std::memory_order_release);
            }
        }
        // Non-negative floats order like their bit patterns.
        uint32_t old = self->peakBits.load();
        const uint32_t bits = std::bit_cast<uint32_t>(peak);
        while (bits > old && !self->peakBits.compare_exchange_weak(old, bits)) {
        }
        return 0;
    }

    static int bufferSizeChanged(jack_nframes_t frames, void* data) {
        static_cast<LoopTester*>(data)->bufferFrames.store(frames);
        return 0;
    }

    jack_client_t* client = nullptr;
    std::array<jack_port_t*, 2> outs{};
    std::array<jack_port_t*, 2> ins{};
    std::atomic<Signal> signal{Signal::Silence};
    std::atomic<uint32_t> peakBits{0}; // float bits of the peak, only growing until reset
    std::atomic<jack_nframes_t> bufferFrames{0};
    // Process thread only.
    double phase = 0.0;
    jack_nframes_t clickSentAt = 0;
    bool clickPending = false;
    // The process thread writes a round trip, then publishes it with latencyCount; the test
    // thread reads the newest ones (older ones are overwritten, never waited for).
    std::array<long, 32> latencies{};
    std::atomic<uint32_t> latencyCount{0};
};

// A plain JACK pass-through: what comes in on in_1/in_2 leaves on out_1/out_2 in the same period.
class PassThrough {
public:
    PassThrough() {
        jack_status_t status{};
        client = jack_client_open("pass-through", JackNoStartServer, &status);
        if (!client) return;
        for (int i = 0; i < 2; ++i) {
            ins[i] = jack_port_register(client, ("in_" + std::to_string(i + 1)).c_str(),
                                        JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            outs[i] = jack_port_register(client, ("out_" + std::to_string(i + 1)).c_str(),
                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        }
        jack_set_process_callback(
            client,
            [](jack_nframes_t frames, void* data) {
                auto* self = static_cast<PassThrough*>(data);
                for (int c = 0; c < 2; ++c)
                    std::memcpy(jack_port_get_buffer(self->outs[c], frames),
                                jack_port_get_buffer(self->ins[c], frames), frames * sizeof(float));
                return 0;
            },
            this);
        if (jack_activate(client) != 0) {
            jack_client_close(client);
            client = nullptr;
        }
    }
    ~PassThrough() {
        if (client) jack_client_close(client);
    }
    PassThrough(const PassThrough&) = delete;
    PassThrough& operator=(const PassThrough&) = delete;
    bool ok() const { return client != nullptr; }

private:
    jack_client_t* client = nullptr;
    std::array<jack_port_t*, 2> ins{};
    std::array<jack_port_t*, 2> outs{};
};

std::string namingName(const ::testing::TestParamInfo<JackNaming>& info) {
    return info.param == JackNaming::SystemClient ? "SystemClient" : "DeviceNames";
}

bool isDevicePort(const std::string& port) {
    const std::string client = port.substr(0, port.find(':'));
    return std::find(kDeviceClients.begin(), kDeviceClients.end(), client) != kDeviceClients.end();
}

// The ports of clients that are neither a device of the session nor one of the test's own.
std::vector<std::string> portsOfOthers(const std::vector<std::string>& all) {
    std::vector<std::string> others;
    for (const auto& name : all)
        if (!isDevicePort(name) && name.rfind("tester:", 0) != 0 &&
            name.rfind("pass-through:", 0) != 0)
            others.push_back(name);
    return others;
}

class AppOnPipeWire : public ::testing::TestWithParam<JackNaming> {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set";
        ASSERT_TRUE(onPipeWireJack())
            << "the test runs with " << loadedLibjack() << ", not PipeWire's libjack";
        session =
            std::make_unique<PipeWireSession>(kConfigFolder / "vellomire-test.conf", kConfigFolder);
        ASSERT_TRUE(session->ready()) << "the PipeWire session did not start:\n" << session->log();
        session->useInThisProcess(GetParam());
        tester = std::make_unique<LoopTester>("tester");
        ASSERT_TRUE(tester->ok()) << "no JACK client on PipeWire";
    }

    // Starts the application under pw-jack and connects the tester to its ports.
    void launchAndConnect() {
        app = std::make_unique<AppProcess>(AppProcess::Options{home.path(), "", true}, "pw-jack");
        ASSERT_TRUE(
            waitFor([&] { return appInputs().size() >= 2 && appOutputs().size() >= 2; }, 30s))
            << "the application opened no duplex stream on PipeWire; its log:\n"
            << app->log();
        ASSERT_TRUE(tester->connectTo(appInputs(), appOutputs()));
    }
    std::vector<std::string> appInputs() { return portsOfOthers(tester->ports(JackPortIsInput)); }
    std::vector<std::string> appOutputs() { return portsOfOthers(tester->ports(JackPortIsOutput)); }

    // Whether the sine keeps coming back: heard within `timeout` after a fresh start of the peak.
    bool toneComesBack(std::chrono::milliseconds timeout) {
        tester->resetPeak();
        return waitFor([&] { return tester->peak() > 0.05f; }, timeout);
    }

    // SIGTERM: the application exits on its own within seconds and has saved the pedal.
    void sigtermExitsInSecondsAndSaves() {
        const auto before = std::chrono::steady_clock::now();
        app->signal(SIGTERM);
        const auto status = app->waitExit(10s);
        ASSERT_TRUE(status) << "SIGTERM did not end the application within 10 s; log:\n"
                            << app->log();
        std::cout << "exit after SIGTERM took "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - before)
                         .count()
                  << " ms\n";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "status " << *status << "; log:\n"
            << app->log();
        EXPECT_TRUE(fs::exists(AppProcess::settingsFolder(home.path()) / "settings.tarnwell"))
            << "the pedal was not saved at quit";
    }

    // Destroyed in reverse: the application and the tester leave before their session ends.
    TempDir home;
    std::unique_ptr<PipeWireSession> session;
    std::unique_ptr<LoopTester> tester;
    std::unique_ptr<AppProcess> app;
};

TEST_P(AppOnPipeWire, PlaysTheToneBackAndSigtermSavesInSeconds) {
    ASSERT_NO_FATAL_FAILURE(launchAndConnect());
    // The pedal plays into a device that plays back and listens to one that captures (an
    // output port connects only to input ports): under PipeWire's names the sink and the source
    // are devices apart, each with ports of one direction.
    const auto toDevices = [&](const std::vector<std::string>& ours) {
        std::vector<std::string> found;
        for (const auto& port : ours)
            for (const auto& other : tester->connections(port))
                if (isDevicePort(other)) found.push_back(other);
        return found;
    };
    EXPECT_TRUE(waitFor(
        [&] { return toDevices(appOutputs()).size() >= 2 && toDevices(appInputs()).size() >= 2; },
        10s))
        << "outputs feed " << ::testing::PrintToString(toDevices(appOutputs())) << ", inputs hear "
        << ::testing::PrintToString(toDevices(appInputs()));
    tester->send(LoopTester::Signal::Sine);
    EXPECT_TRUE(toneComesBack(20s)) << "no sound came back through the pedal; log:\n" << app->log();
    ASSERT_NO_FATAL_FAILURE(sigtermExitsInSecondsAndSaves());
}

TEST_P(AppOnPipeWire, ToneSurvivesQuantum512And128AndSigtermStillSavesInSeconds) {
    ASSERT_NO_FATAL_FAILURE(launchAndConnect());
    tester->send(LoopTester::Signal::Sine);
    ASSERT_TRUE(toneComesBack(20s)) << "no sound came back at the start; log:\n" << app->log();

    // Another application asking for a quantum, as PipeWire users meet all day.
    for (const unsigned quantum : {512u, 128u}) {
        ASSERT_TRUE(session->forceQuantum(quantum));
        ASSERT_TRUE(waitFor([&] { return tester->bufferSize() == quantum; }, 20s))
            << "the graph did not change to " << quantum << " frames";
        // What was under way at the change has passed.
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(toneComesBack(10s)) << "silent after the quantum changed to " << quantum;
        EXPECT_TRUE(toneComesBack(5s)) << "the tone stopped again at quantum " << quantum;
        ASSERT_TRUE(app->running()) << "the application died; log:\n" << app->log();
    }
    ASSERT_NO_FATAL_FAILURE(sigtermExitsInSecondsAndSaves());
}

TEST_P(AppOnPipeWire, LatencyEqualsAPassThroughClients) {
    long plain = -1;
    {
        PassThrough pass;
        ASSERT_TRUE(pass.ok());
        ASSERT_TRUE(tester->connectTo({"pass-through:in_1", "pass-through:in_2"},
                                      {"pass-through:out_1", "pass-through:out_2"}));
        tester->send(LoopTester::Signal::Clicks);
        plain = tester->roundTrip(30s);
        tester->send(LoopTester::Signal::Silence);
    }
    ASSERT_GE(plain, 0) << "no steady round trip through the pass-through client";

    ASSERT_NO_FATAL_FAILURE(launchAndConnect());
    tester->send(LoopTester::Signal::Clicks);
    const long throughApp = tester->roundTrip(30s);
    std::cout << "round trip at quantum " << tester->bufferSize() << ": pass-through " << plain
              << " frames, application " << throughApp << " frames\n";
    EXPECT_EQ(throughApp, plain) << "the application adds latency of its own";
    ASSERT_NO_FATAL_FAILURE(sigtermExitsInSecondsAndSaves());
}

INSTANTIATE_TEST_SUITE_P(, AppOnPipeWire,
                         ::testing::Values(JackNaming::SystemClient, JackNaming::DeviceNames),
                         namingName);

// The session the application tests stand on: JACK clients see its devices in both namings, a
// forced quantum reaches them, and nothing of it outlives the session.
TEST(PipeWireSessionTest, ServesBothNamingsFollowsAForcedQuantumAndLeavesNothingBehind) {
    ASSERT_TRUE(onPipeWireJack()) << "the test runs with " << loadedLibjack();
    std::vector<pid_t> processes;
    fs::path runtime;
    {
        PipeWireSession session(kConfigFolder / "vellomire-test.conf", kConfigFolder);
        ASSERT_TRUE(session.ready()) << session.log();
        std::cout << "PipeWire session ready after " << session.startupTime().count() << " ms\n";
        processes = session.processes();
        runtime = session.runtimeDir();

        const auto has = [](const std::vector<std::string>& ports, const char* name) {
            return std::find(ports.begin(), ports.end(), name) != ports.end();
        };
        {
            session.useInThisProcess(JackNaming::SystemClient);
            LoopTester probe("probe");
            ASSERT_TRUE(probe.ok());
            const auto ports = probe.ports(0);
            EXPECT_TRUE(has(ports, "system:capture_1") && has(ports, "system:playback_2"));
            EXPECT_EQ(probe.bufferSize(), 256u);
        }
        {
            session.useInThisProcess(JackNaming::DeviceNames);
            LoopTester probe("probe");
            ASSERT_TRUE(probe.ok());
            const auto outputs = probe.ports(JackPortIsOutput);
            const auto inputs = probe.ports(JackPortIsInput);
            EXPECT_TRUE(has(outputs, "Test Source:capture_FL")) << "the loopback source";
            EXPECT_FALSE(has(inputs, "Test Source:playback_FL")) << "a capture-only device";
            EXPECT_TRUE(has(inputs, "Test Sink:playback_FR")) << "the null sink";
            EXPECT_TRUE(std::none_of(outputs.begin(), outputs.end(), [](const std::string& p) {
                return p.rfind("system:", 0) == 0;
            }));

            PassThrough pass;
            ASSERT_TRUE(pass.ok());
            ASSERT_TRUE(probe.connectTo({"pass-through:in_1", "pass-through:in_2"},
                                        {"pass-through:out_1", "pass-through:out_2"}));
            for (const unsigned quantum : {512u, 128u, 256u}) {
                ASSERT_TRUE(session.forceQuantum(quantum));
                EXPECT_TRUE(waitFor([&] { return probe.bufferSize() == quantum; }, 20s))
                    << "still at " << probe.bufferSize() << " frames, not " << quantum;
                probe.send(LoopTester::Signal::Clicks);
                std::cout << "pass-through round trip at quantum " << quantum << ": "
                          << probe.roundTrip(30s) << " frames\n";
                probe.send(LoopTester::Signal::Silence);
            }
        }
    }
    for (const pid_t pid : processes) EXPECT_NE(kill(pid, 0), 0) << "process " << pid << " left";
    EXPECT_FALSE(fs::exists(runtime));
}

} // namespace
} // namespace apptest
