// The audio adapter on the installed RtAudio 5.2 against a private PulseAudio server with a null
// sink: the first start takes the server's own rate, and a server killed under a playing stream
// is reported once, within a second, and leaves no thread spinning.

#include "fake_backend.h"
#include "headless_driver.h"

#include <device_prefs.h>
#include <standalone_host.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace tarnwell_test;
using sa::RtAudio;
using Clock = std::chrono::steady_clock;

// pulseaudio with a null sink at 48 kHz and nothing else, in folders of its own; this process
// talks to it alone (no autospawn of another server once it is gone).
class PulseServer {
public:
    PulseServer() {
        if (::access("/usr/bin/pulseaudio", X_OK) != 0) return;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vellomire-pulse-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root_ / "runtime");
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(root_ / "client.conf") << "autospawn = no\n";
        ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", (root_ / "runtime" / "pulse").c_str(), 1);
        ::setenv("PULSE_STATE_PATH", (root_ / "state").c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", (root_ / "client.conf").c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + socket().string()).c_str(), 1);
        ::setenv("PULSE_COOKIE", (root_ / "cookie").c_str(), 1);
        const std::string log = (root_ / "server.log").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (std::freopen(log.c_str(), "w", stderr) == nullptr) _exit(127);
            ::setenv("HOME", root_.c_str(), 1);
            ::execl("/usr/bin/pulseaudio", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                    "-n", "--disallow-exit", "--system=false", "--disable-shm=true",
                    "--use-pid-file=false", "--log-target=stderr",
                    "--load=module-null-sink sink_name=vellomire_test rate=48000",
                    "--load=module-native-protocol-unix", static_cast<char*>(nullptr));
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
    void kill() {
        if (pid_ <= 0) return;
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

TEST(Pulse, ServerKilledMidPlayIsReportedOnceAndNothingSpins) {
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

    server.kill();
    const auto killed = Clock::now();
    bool lost = false;
    while (!lost && Clock::now() - killed < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        lost = audio.checkStreamLost();
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
    std::printf("[ measured ] PulseAudio server killed: reported after %lld ms\n",
                static_cast<long long>(took));
    ASSERT_TRUE(lost);
    EXPECT_LT(took, 2000) << "within a second, with room for a loaded machine";
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(audio.checkStreamLost());
    EXPECT_EQ(errors.countOf(sa::RTAUDIO_DEVICE_DISCONNECT), 1u);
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

} // namespace
