// The audio adapter on the installed RtAudio 5.2 against a private PulseAudio server with a null
// sink: the first start takes the server's own rate; a stream through a healthy server stays up
// (a long case: 20 s, shorter under the sanitizers, see long_case.h), idle and on a busy machine,
// with the tone at its level and nothing reported; and a server killed or a sink removed under a
// playing stream is reported once, at once, and leaves no thread spinning.

#include "cpu_load.h"
#include "fake_backend.h"
#include "headless_driver.h"
#include "long_case.h"
#include "stderr_capture.h"
#include "stream_watch.h"

#include <device_prefs.h>
#include <standalone_host.h>

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tarnwell_test;
using sa::RtAudio;
using Clock = std::chrono::steady_clock;

// pulseaudio with a null sink "vellomire_test" at 48 kHz as its default output, in folders of
// its own; this process talks to it alone (no autospawn of another server once it is gone).
// With a default source, a sine source "vellomire_sine" (440 Hz, amplitude 1/2) is there too.
class PulseServer {
public:
    explicit PulseServer(const std::string& defaultSource = {}) {
        if (::access("/usr/bin/pulseaudio", X_OK) != 0) return;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vellomire-pulse-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root_ / "runtime");
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(root_ / "client.conf") << "autospawn = no\n";
        {
            std::ofstream script(root_ / "startup.pa");
            script << "load-module module-null-sink sink_name=vellomire_test rate=48000\n"
                   << "load-module module-native-protocol-unix\n"
                   << "set-default-sink vellomire_test\n";
            if (!defaultSource.empty())
                script << "load-module module-sine-source source_name=vellomire_sine rate=48000 "
                          "frequency=440\n"
                       << "set-default-source " << defaultSource << "\n";
        }
        ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", (root_ / "runtime" / "pulse").c_str(), 1);
        ::setenv("PULSE_STATE_PATH", (root_ / "state").c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", (root_ / "client.conf").c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + socket().string()).c_str(), 1);
        ::setenv("PULSE_COOKIE", (root_ / "cookie").c_str(), 1);
        const std::string log = (root_ / "server.log").string();
        const std::string startup = (root_ / "startup.pa").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (std::freopen(log.c_str(), "w", stderr) == nullptr) _exit(127);
            ::setenv("HOME", root_.c_str(), 1);
            ::execl("/usr/bin/pulseaudio", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                    "-n", "--disallow-exit", "--system=false", "--disable-shm=true",
                    "--use-pid-file=false", "--log-target=stderr", "-F", startup.c_str(),
                    static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until && !std::filesystem::exists(socket()))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The socket exists a moment before the server answers on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ready_ = std::filesystem::exists(socket());
    }
    ~PulseServer() {
        kill();
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
        ::unsetenv("PULSE_SERVER");
    }
    bool ready() const { return ready_; }
    // SIGSTOP: the server stops answering, as a stuck server or a suspended machine does.
    void signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::filesystem::path socket() const { return root_ / "runtime" / "pulse" / "native"; }
    std::filesystem::path root_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Stops the server (SIGSTOP: it takes connections and does not answer, as a stuck server or a
// suspended machine leaves it) and lets it run again when destroyed, or after `longest` at the
// latest: should a call hang after all, the test still ends and tells how long the call took.
class StoppedServer {
public:
    StoppedServer(PulseServer& server, std::chrono::seconds longest) : server_(server) {
        server_.signal(SIGSTOP);
        rescue_ = std::thread([this, until = Clock::now() + longest] {
            while (!done_.load() && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            server_.signal(SIGCONT);
        });
    }
    ~StoppedServer() {
        done_.store(true);
        rescue_.join();
    }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

private:
    PulseServer& server_;
    std::atomic<bool> done_{false};
    std::thread rescue_;
};

double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int countBlocks(void* out, void*, unsigned frames, double, unsigned, void* user) {
    if (out) std::memset(out, 0, sizeof(float) * 2 * frames);
    static_cast<std::atomic<long>*>(user)->fetch_add(1);
    return 0;
}

// What a shell command printed on its standard output.
std::string commandOutput(const std::string& command) {
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        ::pclose(p);
    }
    return text;
}

// The playback streams the server holds (pactl list short sink-inputs, one line each).
int playbackStreams() {
    const std::string list = commandOutput("pactl list short sink-inputs 2>/dev/null");
    return int(std::count(list.begin(), list.end(), '\n'));
}

// The server's index of each playback stream it holds: a stream made anew gets a new one.
std::vector<std::string> playbackStreamIndices() {
    std::istringstream list(commandOutput("pactl list short sink-inputs 2>/dev/null"));
    std::vector<std::string> indices;
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) indices.push_back(line.substr(0, line.find('\t')));
    return indices;
}

// RMS level in dBFS of 2 s of what the null sink plays, read from its monitor by parec.
double sinkLevelDb() {
    FILE* p = ::popen("parec --raw --format=float32le --channels=1 --rate=48000 "
                      "--latency-msec=50 -d vellomire_test.monitor 2>/dev/null",
                      "r");
    if (!p) return -200;
    std::vector<float> samples(48000 / 2 + 2 * 48000);
    const size_t got = std::fread(samples.data(), sizeof(float), samples.size(), p);
    ::pclose(p);
    double sum = 0;
    size_t n = 0;
    // The first half second is what the monitor held before.
    for (size_t i = 48000 / 2; i < got; ++i, ++n) sum += double(samples[i]) * samples[i];
    return n ? 10 * std::log10(std::max(sum / double(n), 1e-20)) : -200;
}

// The sine source's level: amplitude 1/2.
const double kToneDb = 20 * std::log10(0.5 / std::sqrt(2.0));

// The stream's callback: plays what it takes in (the sine source), or, listening to the sink's
// own monitor, a tone of its own at the sine source's level.
struct ToneLoop {
    bool playsOwnTone = false;
    double phase = 0;
    std::atomic<long> blocks{0};

    static int block(void* out, void* in, unsigned frames, double, unsigned, void* user) {
        auto* self = static_cast<ToneLoop*>(user);
        auto* o = static_cast<float*>(out);
        const auto* i = static_cast<const float*>(in);
        constexpr double step = 2 * M_PI * 440 / 48000;
        for (unsigned k = 0; k < frames; ++k) {
            float v = i ? i[k] : 0.0f;
            if (self->playsOwnTone) {
                v = float(0.5 * std::sin(self->phase));
                self->phase += step;
                if (self->phase > 2 * M_PI) self->phase -= 2 * M_PI;
            }
            o[2 * k] = o[2 * k + 1] = v;
        }
        self->blocks.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
};

struct SteadyCase {
    const char* name;
    const char* defaultSource;
    bool busy;
};

class PulseSteady : public ::testing::TestWithParam<SteadyCase> {};

// A slow server is no lost one: under a busy loop on every CPU the stream may use, a block
// may wait a second or more for the server, and the stream still runs.
TEST_P(PulseSteady, StreamStaysUpWithTheToneAtItsLevelAndNothingReported) {
    const SteadyCase& c = GetParam();
    std::optional<CpuLoad> load;
    // Before the server starts: it shares the two loaded CPUs with the stream.
    if (c.busy) load.emplace();
    PulseServer server(c.defaultSource);
    if (!server.ready()) GTEST_SKIP() << "no private PulseAudio server here";
    if (std::system("command -v pactl >/dev/null && command -v parec >/dev/null") != 0)
        GTEST_SKIP() << "pactl and parec are not installed";
    ErrorLog errors;
    RtAudio audio(RtAudio::LINUX_PULSE, errors.callback());
    ASSERT_EQ(audio.getCurrentApi(), RtAudio::LINUX_PULSE);
    const unsigned out = audio.getDefaultOutputDevice();
    const unsigned in = audio.getDefaultInputDevice();
    ASSERT_NE(out, 0u);
    ASSERT_NE(in, 0u);
    ToneLoop loop;
    loop.playsOwnTone = std::string(c.defaultSource).find(".monitor") != std::string::npos;
    RtAudio::StreamParameters outParams{out, 2, 0}, inParams{in, 1, 0};
    unsigned frames = 256;
    // As the host opens its stream.
    RtAudio::StreamOptions options;
    options.flags = sa::RTAUDIO_SCHEDULE_REALTIME;
    ASSERT_EQ(audio.openStream(&outParams, &inParams, sa::RTAUDIO_FLOAT32, 48000, &frames,
                               &ToneLoop::block, &loop, &options),
              sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio.startStream(), sa::RTAUDIO_NO_ERROR);

    // The host's 80 ms service, for 20 s (a few under the sanitizers).
    const std::chrono::seconds length = longCaseLength(std::chrono::seconds(20));
    const ServiceWatch watch = serviceFor(audio, loop.blocks, length);
    const double level = sinkLevelDb();
    const int streams = playbackStreams();
    std::printf("[ measured ] %s, %lld s: %d losses, %zu warnings, longest wait for a block %lld "
                "ms, %ld blocks in the last quarter (%lld nominal), sink level %.2f dBFS (tone "
                "%.2f)\n",
                c.name, static_cast<long long>(length.count()), watch.losses,
                errors.countOf(sa::RTAUDIO_WARNING), watch.longestWaitMs, watch.lastQuarter,
                static_cast<long long>(length.count()) * 48000 / 4 / 256, level, kToneDb);
    EXPECT_EQ(watch.losses, 0);
    EXPECT_EQ(errors.countOf(sa::RTAUDIO_DEVICE_DISCONNECT), 0u);
    EXPECT_EQ(errors.count() - errors.countOf(sa::RTAUDIO_WARNING), 0u);
    EXPECT_TRUE(audio.isStreamRunning());
    EXPECT_GT(watch.lastQuarter, 0) << "the stream still delivers";
    EXPECT_EQ(streams, 1) << "one playback stream, never made anew";
    EXPECT_NEAR(level, kToneDb, 1.0);
    audio.closeStream();
    EXPECT_EQ(errors.offMainThread.load(), 0);
}

const SteadyCase kSteadyCases[] = {
    {"SineSourceIdle", "vellomire_sine", false},
    {"SinkMonitorIdle", "vellomire_test.monitor", false},
    {"SineSourceBusy", "vellomire_sine", true},
    {"SinkMonitorBusy", "vellomire_test.monitor", true},
};

INSTANTIATE_TEST_SUITE_P(Pulse, PulseSteady, ::testing::ValuesIn(kSteadyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole host core as the application runs it (the plugin, the 80 ms service, the recovery
// of a lost stream) on a busy machine: it plays 20 s (a long case) on one playback stream, never
// made anew, and tells the user nothing.
TEST(Pulse, HostPlaysOnABusyMachineOnOneStreamWithNothingReported) {
    std::optional<CpuLoad> load(std::in_place);
    PulseServer server("vellomire_sine");
    if (!server.ready()) GTEST_SKIP() << "no private PulseAudio server here";
    if (std::system("command -v pactl >/dev/null") != 0) GTEST_SKIP() << "pactl is not installed";
    TempHome home;
    HeadlessDriver driver;
    ASSERT_TRUE(driver.create(RtAudio::LINUX_PULSE));
    sa::StandaloneHost* host = sa::getStandaloneHost();
    ASSERT_EQ(host->rtAudio->getCurrentApi(), RtAudio::LINUX_PULSE);
    driver.startAudio();
    ASSERT_TRUE(driver.loop.runUntil([&] { return host->isAudioRunning(); }, 10000));
    std::set<std::string> streams;
    const std::chrono::seconds length = longCaseLength(std::chrono::seconds(20));
    const auto start = Clock::now();
    while (Clock::now() - start < length) {
        driver.loop.runFor(1000);
        for (const std::string& index : playbackStreamIndices()) streams.insert(index);
    }
    const std::vector<std::string> errors = driver.errors();
    std::printf("[ measured ] host on a busy PulseAudio, %lld s: %zu messages, %zu playback "
                "streams made\n",
                static_cast<long long>(length.count()), errors.size(), streams.size());
    for (const std::string& e : errors) ADD_FAILURE() << "told the user: " << e;
    EXPECT_TRUE(host->isAudioRunning());
    EXPECT_EQ(streams.size(), 1u) << "the playback stream was made anew";
    EXPECT_EQ(playbackStreams(), 1);
    // The quit is not what this case looks at: with the server and the test held to two loaded
    // CPUs (and under the sanitizers) the stream's stop can outlast the quit's own 3 s bound,
    // which would end this process.
    load.reset();
    driver.finish();
}

TEST(Pulse, FirstStartTakesTheServersRateNotTheHighestOnOffer) {
    PulseServer server;
    if (!server.ready()) GTEST_SKIP() << "no private PulseAudio server here";
    TempHome home;
    sa::StandaloneHost* host = sa::getStandaloneHost();
    host->rtAudio = std::make_unique<RtAudio>(RtAudio::LINUX_PULSE, sa::rtaErrorCallback);
    ASSERT_EQ(host->rtAudio->getCurrentApi(), RtAudio::LINUX_PULSE);
    fxcore::standalone::installAudioDevicePrefs();
    EXPECT_TRUE(host->hasDevicePrefs);
    EXPECT_EQ(host->prefSampleRate, 48000);
    sa::mainFinish();
}

// A playing stream loses its server or device: the library's report of it is the evidence, and
// the loss is reported once, at once (not after the watch's limit for a stream that merely
// stopped), with the library's reason, and leaves nothing spinning.
void lossMidPlayIsReportedOnceAndNothingSpins(const std::function<void(PulseServer&)>& lose,
                                              const char* reason) {
    PulseServer server;
    if (!server.ready()) GTEST_SKIP() << "no private PulseAudio server here";
    ErrorLog errors;
    RtAudio audio(RtAudio::LINUX_PULSE, errors.callback());
    ASSERT_EQ(audio.getCurrentApi(), RtAudio::LINUX_PULSE);
    const unsigned out = audio.getDefaultOutputDevice();
    ASSERT_NE(out, 0u);
    RtAudio::StreamParameters params{out, 2, 0};
    unsigned frames = 256;
    std::atomic<long> blocks{0};
    ASSERT_EQ(audio.openStream(&params, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames, countBlocks,
                               &blocks),
              sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio.startStream(), sa::RTAUDIO_NO_ERROR);
    const auto playing = Clock::now() + std::chrono::seconds(20);
    while (blocks.load() < 50 && Clock::now() < playing)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(blocks.load(), 50);
    EXPECT_FALSE(audio.checkStreamLost());

    lose(server);
    const auto killed = Clock::now();
    bool lost = false;
    while (!lost && Clock::now() - killed < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        lost = audio.checkStreamLost();
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
    std::printf("[ measured ] %s: reported after %lld ms\n", reason, static_cast<long long>(took));
    ASSERT_TRUE(lost);
    EXPECT_LT(took, 2000) << "within a second, with room for a loaded machine";
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(audio.checkStreamLost());
    EXPECT_EQ(errors.countOf(sa::RTAUDIO_DEVICE_DISCONNECT), 1u);
    {
        std::lock_guard<std::mutex> lock(errors.mutex);
        for (const auto& [type, text] : errors.entries) {
            if (type == sa::RTAUDIO_DEVICE_DISCONNECT) {
                EXPECT_NE(text.find(reason), std::string::npos) << text;
            }
        }
    }
    EXPECT_EQ(errors.count() - errors.countOf(sa::RTAUDIO_WARNING), 1u)
        << "one report besides warnings; first: " << errors.entries.back().second;
    EXPECT_FALSE(audio.isStreamRunning());

    // Nothing spins: the process idles (a spinning audio thread would burn the whole half
    // second).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double cpu = processCpuSeconds();
    const long before = blocks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double used = processCpuSeconds() - cpu;
    std::printf("[ measured ] CPU time in the 500 ms after the report: %.1f ms\n", used * 1000);
    EXPECT_LT(used, 0.15);
    EXPECT_EQ(blocks.load(), before);

    const auto closing = Clock::now();
    audio.closeStream();
    EXPECT_LT(Clock::now() - closing, std::chrono::seconds(3));
    EXPECT_EQ(errors.offMainThread.load(), 0);
}

TEST(Pulse, ServerKilledMidPlayIsReportedOnceAndNothingSpins) {
    lossMidPlayIsReportedOnceAndNothingSpins([](PulseServer& s) { s.kill(); },
                                             "Connection terminated");
}

// The only sink goes away (a USB interface unplugged): the server ends the stream.
TEST(Pulse, SinkRemovedMidPlayIsReportedOnceAndNothingSpins) {
    if (std::system("command -v pactl >/dev/null") != 0) GTEST_SKIP() << "pactl is not installed";
    lossMidPlayIsReportedOnceAndNothingSpins(
        [](PulseServer&) { ASSERT_EQ(std::system("pactl unload-module module-null-sink"), 0); },
        "Entity killed");
}

// The chosen sink is removed while the pedal plays on it (an interface unplugged): PulseAudio
// moves the stream to its default sink and says nothing, so the application tells the user once,
// by name; when the sink is back, the stream returns to it.
TEST(Pulse, AChosenSinkRemovedIsToldOnceByNameAndTheStreamReturnsWhenItIsBack) {
    if (std::system("command -v pactl >/dev/null") != 0) GTEST_SKIP() << "pactl is not installed";
    PulseServer server;
    if (!server.ready()) GTEST_SKIP() << "no private PulseAudio server here";
    const std::string loadChosen = "pactl load-module module-null-sink sink_name=vellomire_chosen "
                                   "rate=48000 sink_properties=device.description=Chosen";
    std::string module = commandOutput(loadChosen);
    ASSERT_FALSE(module.empty());
    // The server's index of the sink a playback stream plays on, and of the chosen sink.
    const auto streamSink = [] {
        std::istringstream list(commandOutput("pactl list short sink-inputs 2>/dev/null"));
        std::string index, sink;
        list >> index >> sink;
        return sink;
    };
    const auto chosenSink = [] {
        std::istringstream list(commandOutput("pactl list short sinks 2>/dev/null"));
        for (std::string line; std::getline(list, line);)
            if (line.find("vellomire_chosen") != std::string::npos)
                return line.substr(0, line.find('\t'));
        return std::string("none");
    };

    TempHome home;
    HeadlessDriver driver;
    ASSERT_TRUE(driver.create(RtAudio::LINUX_PULSE));
    driver.startAudio();
    sa::StandaloneHost* host = sa::findStandaloneHost();
    ASSERT_TRUE(host->isAudioRunning());
    std::string chosen;
    for (const RtAudio::DeviceInfo& d : host->getOutputAudioDevices())
        if (!d.isDefaultOutput) chosen = d.name;
    ASSERT_FALSE(chosen.empty()) << "the second sink is not listed";
    host->chooseAudioDevices(std::nullopt, chosen, 48000);
    ASSERT_TRUE(host->isAudioRunning());
    ASSERT_TRUE(driver.loop.runUntil([&] { return streamSink() == chosenSink(); }, 5000));
    ASSERT_TRUE(driver.errors().empty()) << driver.errors()[0];

    ASSERT_EQ(std::system(("pactl unload-module " + module).c_str()), 0);
    EXPECT_TRUE(driver.loop.runUntil([&] { return !driver.errors().empty(); }, 5000))
        << "the sink's removal was not told";
    ASSERT_EQ(driver.errors().size(), 1u);
    EXPECT_NE(driver.errors()[0].find("\u201c" + chosen + "\u201d"), std::string::npos)
        << driver.errors()[0];
    EXPECT_TRUE(host->isAudioRunning()) << "the server moved the stream; it plays on";

    module = commandOutput(loadChosen);
    ASSERT_FALSE(module.empty());
    EXPECT_TRUE(driver.loop.runUntil([&] { return streamSink() == chosenSink(); }, 7000))
        << "the stream plays on sink " << streamSink() << ", the chosen one is " << chosenSink();
    EXPECT_TRUE(host->isAudioRunning());
    driver.loop.runFor(2500);
    EXPECT_EQ(driver.errors().size(), 1u) << driver.errors().back();
    EXPECT_EQ(fxcore::standalone::readUserDefaults().outputDevice, chosen);
    driver.finish();
}

// A server that went away has no devices: a new look at the audio system (what the recovery and
// the settings window make every 2 s) lists none and has no default, where the library itself
// would list the devices of its last look.
TEST(Pulse, AServerThatWentAwayListsNoDevices) {
    PulseServer server;
    if (!server.ready()) GTEST_SKIP() << "no private PulseAudio server here";
    {
        RtAudio audio(RtAudio::LINUX_PULSE, sa::rtaErrorCallback);
        ASSERT_FALSE(audio.getDeviceNames().empty());
        ASSERT_NE(audio.getDefaultOutputDevice(), 0u);
    }
    server.kill();
    std::vector<std::string> names;
    unsigned defaultOutput = 0;
    {
        RtAudio audio(RtAudio::LINUX_PULSE, sa::rtaErrorCallback);
        names = audio.getDeviceNames();
        defaultOutput = audio.getDefaultOutputDevice();
    }
    EXPECT_TRUE(names.empty()) << "first: " << (names.empty() ? "" : names.front());
    EXPECT_EQ(defaultOutput, 0u);
}

// The server stops answering while the pedal plays (SIGSTOP: a stuck server, a suspended
// machine). No call waits on it longer than its bound: stopping and closing the stream, a new
// audio object's look at the devices (the settings window makes one every 2 s) and a new stream
// on it, and a look at ALSA's devices, whose default plays through the server. The server answers
// again: a new stream plays, and the stream given up on stays silent.
TEST(Pulse, AServerThatStopsAnsweringHoldsNoCallBeyondItsBound) {
    PulseServer server;
    if (!server.ready()) GTEST_SKIP() << "no private PulseAudio server here";
    std::atomic<long> blocks{0};
    ErrorLog errors;
    auto audio = std::make_unique<RtAudio>(RtAudio::LINUX_PULSE, errors.callback());
    RtAudio::StreamParameters params{audio->getDefaultOutputDevice(), 2, 0};
    ASSERT_NE(params.deviceId, 0u);
    unsigned frames = 256;
    ASSERT_EQ(audio->openStream(&params, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames, countBlocks,
                                &blocks),
              sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio->startStream(), sa::RTAUDIO_NO_ERROR);
    const auto playing = Clock::now() + std::chrono::seconds(20);
    while (blocks.load() < 50 && Clock::now() < playing)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(blocks.load(), 50);

    std::optional<StoppedServer> stopped(std::in_place, server, std::chrono::seconds(30));
    auto msOf = [](const std::function<void()>& f) {
        const auto start = Clock::now();
        f();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    // The first blocks may still go to the server's buffer: the stream is given a moment to
    // take its place at the stopped server.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    constexpr long long kBound = 3500;
    EXPECT_LT(msOf([&] { audio->stopStream(); }), kBound);
    EXPECT_LT(msOf([&] { audio->closeStream(); }), kBound);
    EXPECT_FALSE(audio->isStreamOpen());
    std::unique_ptr<RtAudio> look;
    std::vector<unsigned> ids;
    EXPECT_LT(msOf([&] {
                  look = std::make_unique<RtAudio>(RtAudio::LINUX_PULSE, errors.callback());
                  ids = look->getDeviceIds();
              }),
              kBound);
    EXPECT_TRUE(ids.empty()) << "a server that does not answer offers no device";
    // ALSA's default device plays through the server where one runs.
    EXPECT_LT(msOf([&] {
                  look = std::make_unique<RtAudio>(RtAudio::LINUX_ALSA, errors.callback());
                  ids = look->getDeviceIds();
              }),
              kBound);
    look.reset();
    std::atomic<long> lateBlocks{0};
    EXPECT_LT(msOf([&] {
                  (void)audio->openStream(&params, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames,
                                          countBlocks, &lateBlocks);
              }),
              kBound);
    if (audio->isStreamOpen()) audio->closeStream();
    stopped.reset();

    // It answers again: the stream given up on plays nothing more into this process, and a new
    // one plays.
    const long before = blocks.load();
    const auto back = Clock::now() + std::chrono::seconds(20);
    std::vector<unsigned> again;
    while (again.empty() && Clock::now() < back) {
        again = RtAudio(RtAudio::LINUX_PULSE, errors.callback()).getDeviceIds();
        if (again.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(again.empty());
    auto fresh = std::make_unique<RtAudio>(RtAudio::LINUX_PULSE, errors.callback());
    params.deviceId = fresh->getDefaultOutputDevice();
    std::atomic<long> freshBlocks{0};
    ASSERT_EQ(fresh->openStream(&params, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames, countBlocks,
                                &freshBlocks),
              sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(fresh->startStream(), sa::RTAUDIO_NO_ERROR);
    const auto playingAgain = Clock::now() + std::chrono::seconds(20);
    while (freshBlocks.load() < 50 && Clock::now() < playingAgain)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(freshBlocks.load(), 50);
    EXPECT_EQ(blocks.load(), before);
    EXPECT_EQ(lateBlocks.load(), 0);
    fresh->closeStream();
}

// Looks at the devices as the open settings window does at each look of the watcher; answers
// the listener's id.
int listenAsTheSettingsWindow(sa::StandaloneHost* host) {
    return host->addDeviceListListener([host] {
        if (!host->refreshAudioSystemsForLists()) return;
        (void)host->getInputAudioDevices();
        (void)host->getOutputAudioDevices();
    });
}

// The host core on the same stopped server, as the application runs it: the loss is told within
// the stall limit, the main loop goes on answering meanwhile (every look at the devices and every
// close is bounded), and the quit ends within a few seconds and saves the pedal's state.
TEST(Pulse, TheHostOnAServerThatStopsAnsweringTellsTheLossAndQuitsInItsBound) {
    PulseServer server;
    if (!server.ready()) GTEST_SKIP() << "no private PulseAudio server here";
    TempHome home;
    HeadlessDriver driver;
    ASSERT_TRUE(driver.create(RtAudio::LINUX_PULSE));
    sa::StandaloneHost* host = sa::getStandaloneHost();
    const int lists = listenAsTheSettingsWindow(host);
    driver.startAudio();
    ASSERT_TRUE(driver.loop.runUntil([&] { return host->isAudioRunning(); }, 10000));
    driver.loop.runFor(500);

    // The longest the main loop kept a 50 ms timer waiting.
    long long longestMs = 0;
    auto last = Clock::now();
    const uint32_t beat = driver.loop.addTimer(50, [&] {
        const auto now = Clock::now();
        longestMs = std::max<long long>(
            longestMs, std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
        last = now;
    });
    std::optional<StoppedServer> stopped(std::in_place, server, std::chrono::seconds(40));
    EXPECT_TRUE(driver.loop.runUntil([&] { return !driver.errors().empty(); }, 15000))
        << "the loss was not told";
    driver.loop.runFor(5000); // the watcher looks again meanwhile
    driver.loop.removeTimer(beat);
    std::printf("[ measured ] the main loop's longest wait: %lld ms\n", longestMs);
    EXPECT_LT(longestMs, 4000) << "a call waited on the stopped server";
    host->removeDeviceListListener(lists);

    const auto quitting = Clock::now();
    EXPECT_EQ(driver.finish(), "");
    EXPECT_LT(Clock::now() - quitting, std::chrono::seconds(6));
    EXPECT_TRUE(std::filesystem::exists(home.pluginFolder() / "settings.tarnwell"));
    stopped.reset();
}

// With the server gone, every probe (the settings window looks again every 2 s, each time with a
// new audio object) finds the same cause: standard error carries it once, and once more after
// audio ran on a server in between.
TEST(Pulse, AMissingServerIsToldOnceUntilAudioRanAgain) {
    const auto probeThrice = [] {
        for (int i = 0; i < 3; ++i) {
            ErrorLog errors;
            RtAudio audio(RtAudio::LINUX_PULSE, errors.callback());
            (void)audio.getDeviceIds();
        }
    };
    const auto connectFailures = [](const std::map<std::string, int>& lines) {
        int n = 0;
        for (const auto& [line, count] : lines)
            if (line.find("pa_context_connect() failed") != std::string::npos) n += count;
        return n;
    };
    {
        PulseServer first;
        if (!first.ready()) GTEST_SKIP() << "no private PulseAudio server here";
        first.kill();
        EXPECT_EQ(connectFailures(standardErrorLines(probeThrice)), 1);
    }
    PulseServer second;
    ASSERT_TRUE(second.ready());
    {
        ErrorLog errors;
        RtAudio audio(RtAudio::LINUX_PULSE, errors.callback());
        const unsigned out = audio.getDefaultOutputDevice();
        ASSERT_NE(out, 0u);
        RtAudio::StreamParameters params{out, 2, 0};
        unsigned frames = 256;
        std::atomic<long> blocks{0};
        ASSERT_EQ(audio.openStream(&params, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames,
                                   countBlocks, &blocks),
                  sa::RTAUDIO_NO_ERROR);
        ASSERT_EQ(audio.startStream(), sa::RTAUDIO_NO_ERROR);
        const auto playing = Clock::now() + std::chrono::seconds(20);
        while (blocks.load() < 10 && Clock::now() < playing)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(blocks.load(), 10);
        audio.stopStream();
        audio.closeStream();
    }
    second.kill();
    EXPECT_EQ(connectFailures(standardErrorLines(probeThrice)), 1);
}

void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The host core plays on PulseAudio, with the settings window's lists following the devices, and
// the server goes away for a few seconds (the watcher tries it again every 2 s meanwhile, and the
// lists look at the devices), comes back and the audio runs again; then the same once more.
// Standard error tells each outage once per cause, in one line each (the alert's words and the
// library's), without blank lines, and tells the second outage again.
TEST(Pulse, AnOutageIsToldOnStandardErrorOncePerCauseAndAgainAfterTheAudioRan) {
    std::vector<std::unique_ptr<PulseServer>> servers;
    servers.push_back(std::make_unique<PulseServer>());
    if (!servers.back()->ready()) GTEST_SKIP() << "no private PulseAudio server here";
    // As the application does: alsa-lib's own lines (no MIDI sequencer here) go nowhere.
    snd_lib_error_set_handler(quietAlsaError);
    TempHome home;
    HeadlessDriver driver;
    ASSERT_TRUE(driver.create(RtAudio::LINUX_PULSE));
    sa::StandaloneHost* host = sa::getStandaloneHost();
    const int lists = listenAsTheSettingsWindow(host);
    driver.startAudio();
    ASSERT_TRUE(driver.loop.runUntil([&] { return host->isAudioRunning(); }, 10000));
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE("outage " + std::to_string(outage));
        const std::string text = standardErrorText([&] {
            // Killed, its socket left behind: every try is refused, as after a crash.
            servers.back()->kill();
            driver.loop.runFor(5000);
            servers.push_back(std::make_unique<PulseServer>());
            EXPECT_TRUE(driver.loop.runUntil([&] { return host->isAudioRunning(); }, 20000));
        });
        EXPECT_EQ(text.find("\n\n"), std::string::npos) << "blank lines in:\n" << text;
        // The loss: one line, the alert's words with the library's at its end.
        int refused = 0, loss = 0, alert = 0;
        for (const auto& [line, n] : countLines(text)) {
            EXPECT_EQ(n, 1) << line;
            if (line.find("Connection refused") != std::string::npos) refused += n;
            if (line.find("went away") != std::string::npos) loss += n;
            if (line.find(sa::kServerWentAwayText) != std::string::npos &&
                line.find("Connection terminated") != std::string::npos)
                alert += n;
        }
        EXPECT_EQ(refused, 1) << text;
        EXPECT_EQ(loss, 1) << text;
        EXPECT_EQ(alert, 1) << text;
        EXPECT_EQ(driver.errors().size(), 1u);
        driver.clearErrors();
    }
    host->removeDeviceListListener(lists);
    driver.finish();
    snd_lib_error_set_handler(nullptr);
}

// The user presses OK in the settings window, again and again, with no server lost: each OK
// opens the stream and the MIDI inputs anew, and what stands (no JACK server for JACK MIDI, no
// ALSA sequencer here) is not told again.
TEST(Pulse, WhatStandsIsNotToldAgainAtEachChoiceOfDevices) {
    PulseServer server;
    if (!server.ready()) GTEST_SKIP() << "no private PulseAudio server here";
    snd_lib_error_set_handler(quietAlsaError);
    TempHome home;
    HeadlessDriver driver;
    sa::StandaloneHost* host = nullptr;
    const std::string atStart = standardErrorText([&] {
        ASSERT_TRUE(driver.create(RtAudio::LINUX_PULSE));
        host = sa::getStandaloneHost();
        driver.startAudio();
        ASSERT_TRUE(driver.loop.runUntil([&] { return host->isAudioRunning(); }, 10000));
    });
    ASSERT_NE(host, nullptr);
    const std::string atChoices = standardErrorText([&] {
        for (int ok = 0; ok < 3; ++ok) {
            host->chooseAudioDevices(std::nullopt, std::nullopt, 48000);
            EXPECT_TRUE(driver.loop.runUntil([&] { return host->isAudioRunning(); }, 10000));
            driver.loop.runFor(300);
        }
    });
    EXPECT_EQ(atChoices, "") << "told at the start:\n" << atStart;
    EXPECT_TRUE(driver.errors().empty());
    driver.finish();
    snd_lib_error_set_handler(nullptr);
}

} // namespace
