/*
 * Runs what an application test needs as children of the test process: a private Xvfb display, a
 * jackd on the dummy driver, the test's own JACK client, other JACK programs and the application
 * itself under a throwaway home. Each child gets a parent-death signal and a log or /dev/null for
 * its output, and is stopped through stopChild, which falls back to SIGKILL. XDisplay reads the
 * display over xcb (windows by owner pid and title, geometry, screen grabs). AppFixture ties these
 * together: SetUp checks the claimed JACK name, Xvfb and the xcb connection, then tests build a
 * server, client and application in that order and read the application's log and key files. A
 * watchdog thread, armed by a gtest listener at each test start, prints gdb stacks and exits
 * before CTest's own kill.
 */
#include "app_harness.h"

#include <jack/midiport.h>

#include <cairo.h>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace apptest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls every 20 ms and asks once more after the deadline, so a condition that comes true during
// the last sleep still counts; with a zero timeout cond runs exactly once. Callers rely on cond's
// side effects (connection probes, reaping), which run on every poll.
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return cond();
}

namespace {

// Sends sig to a child of this process and reaps it, killing it outright if it is still there
// after 10 s.
void stopChild(pid_t pid, int sig) {
    // If the child has already exited but is unreaped, the signal does nothing and the first
    // WNOHANG poll reaps it. The blocking waitpid after SIGKILL cannot hang, since SIGKILL cannot
    // be caught.
    kill(pid, sig);
    int status = 0;
    if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10s)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

// In a child between fork and exec (system calls only): the child dies with this process, so a
// test that dies takes it along, and writes its standard output and error to `path`.
void childDiesWithTestAndWritesTo(const char* path) {
    // SIGTERM reaches the child when this process goes, so a test that crashes or is killed leaves
    // no jackd, Xvfb or application running.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // O_TRUNC makes the file hold only this start's output.
    const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both streams share one file, so output and errors stay in the order they were written.
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
}

} // namespace

// --- Watchdog ---

namespace {

// CTest ends an application test that outlasts its timeout (240 s, see CMakeLists.txt) with
// SIGKILL and shows only what the test had printed: a test stuck in a call that never returns
// would leave no word of where. Shortly before that, the watchdog prints what the test's threads
// and those of each application it runs are doing, with the application's log, and ends the test
// (gdb gets a few seconds for each process).
constexpr auto kWatchdogLimit = 220s;

// What each thread of a process is doing (gdb's backtraces), written through the file `out`;
// gdb gets `seconds` to show them.
std::string stacksOf(pid_t pid, const fs::path& out, int seconds) {
    // Runs gdb through the shell under `timeout`, in batch mode without init files, at most 16
    // frames per thread, with all of gdb's output sent to the file.
    const std::string command = "timeout " + std::to_string(seconds) + " gdb -p " +
                                std::to_string(pid) + " -batch -nx -ex 'thread apply all bt 16' >" +
                                out.string() + " 2>&1";
    // A nonzero status covers gdb failing to attach and timeout killing it.
    if (std::system(command.c_str()) != 0) return "(gdb could not show the threads)\n";
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    std::error_code ec;
    // Errors are ignored, so a file that cannot be removed does not stop the report.
    fs::remove(out, ec);
    return text.str();
}

// One background thread sleeps on wake_ until the deadline; testStarts arms it and pushes the
// deadline 220 s ahead, testEnds disarms it, and started/ended keep the list of running
// applications whose logs and stacks it reports. Every field is read and written under mutex_.
class Watchdog {
public:
    void testStarts(std::string name) {
        std::lock_guard<std::mutex> lock(mutex_);
        test_ = std::move(name);
        deadline_ = std::chrono::steady_clock::now() + kWatchdogLimit;
        armed_ = true;
        // The thread is started once, by the first test to start.
        if (!thread_) {
            // Runs to the end of the process: the watchdog is never destroyed.
            thread_ = true;
            std::thread([this] { watch(); }).detach();
        }
        // Wakes a watch already waiting on an earlier deadline so it waits again on the new one.
        wake_.notify_all();
    }
    void testEnds() {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
        // Wakes watch so it goes back to waiting with no deadline.
        wake_.notify_all();
    }
    void started(pid_t pid, const fs::path& log) {
        std::lock_guard<std::mutex> lock(mutex_);
        apps_.emplace_back(pid, log);
    }
    void ended(pid_t pid) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A pid that is not in the list leaves it unchanged.
        std::erase_if(apps_, [&](const auto& app) { return app.first == pid; });
    }

private:
    // An early wake (a notify or a spurious one) loops and rechecks; bark runs only on a timeout
    // while still armed and past deadline_. Example: a test starts at 0 s (deadline 220 s) and
    // ends at 5 s; testEnds notifies, armed_ is false, and the loop waits with no deadline until
    // the next test.
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!armed_) {
                wake_.wait(lock);
            } else if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
                       std::chrono::steady_clock::now() >= deadline_) {
                bark();
            }
        }
    }

    // Under the lock: the test's thread is stuck, or about to be ended anyway.
    [[noreturn]] void bark() {
        std::fprintf(stderr, "\nwatchdog: %s has run %lld s and is ended. Its threads:\n",
                     test_.c_str(), static_cast<long long>(kWatchdogLimit.count()));
        // gdb may attach to this process from a child of it.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
        // One file name per test process, reused for each stacksOf call, which removes it after
        // reading.
        const fs::path out = fs::temp_directory_path() / ("watchdog-" + std::to_string(getpid()));
        // This process first, then each application: its log before its threads, with 6 s of gdb
        // per process.
        std::fputs(stacksOf(getpid(), out, 6).c_str(), stderr);
        for (const auto& [pid, log] : apps_) {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            std::fprintf(stderr, "\nThe application (process %d); its log:\n%s\nIts threads:\n%s",
                         static_cast<int>(pid), text.str().c_str(), stacksOf(pid, out, 6).c_str());
        }
        std::fflush(stderr);
        // _Exit runs no destructors or atexit handlers, so children are not stopped here; each
        // gets SIGTERM through its parent-death signal instead.
        std::_Exit(1);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    // Whether the watch thread has been started.
    bool thread_ = false;
    bool armed_ = false;
    std::string test_;
    std::chrono::steady_clock::time_point deadline_;
    // Each running application's pid and log path, for bark.
    std::vector<std::pair<pid_t, fs::path>> apps_;
};

// The one watchdog of the process, never destroyed: its thread runs to the end.
Watchdog& watchdog() {
    // Allocated and never deleted, so the detached thread's mutex and condition variable stay
    // valid through static destruction at exit.
    static Watchdog* const one = new Watchdog;
    return *one;
}

// Arms the watchdog at each test start under the name "Suite.Test" and disarms it at each test
// end.
class WatchdogListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        watchdog().testStarts(std::string(test.test_suite_name()) + "." + test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { watchdog().testEnds(); }
};

// Runs during static initialization, so the listener is in place before any test starts; gtest
// owns the listener once appended.
[[maybe_unused]] const bool kWatchdogListens = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener);
    return true;
}();

} // namespace

// --- TempDir ---

TempDir::TempDir() {
    // create_directory returns false when the name already exists, so another random number is
    // tried; any other failure throws.
    std::random_device rd;
    for (;;) {
        dir = fs::temp_directory_path() / ("vellomire-app-" + std::to_string(rd()));
        if (fs::create_directory(dir)) break;
    }
}

// The error_code overload keeps the destructor from throwing when removal fails.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// --- JackServer ---

namespace {

// JackNoStartServer keeps a probe from launching a server itself; JackServerName picks the server
// by name. The status is dropped: callers only test for null.
jack_client_t* openClient(const std::string& server, const char* name) {
    jack_status_t status;
    return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                            &status, server.c_str());
}

// Servers started by this process, for their log files' names.
std::atomic<int> g_serverStarts{0};

// The handlers are process-wide and set once (a thread-safe static init), so they also hush the
// test client's own errors.
void silenceJackErrors() {
    // A refused connection while the server starts is expected; JACK would print each one.
    static const bool once = [] {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        return true;
    }();
    static_cast<void>(once);
}

} // namespace

// Example: a server "srv" started the second time in process 4711 logs to srv-4711-2.log in the
// temp directory. A failed start is tried again after 300, 600 and then 900 ms.
JackServer::JackServer(std::string name, int captureChannels) : serverName(std::move(name)) {
    silenceJackErrors();
    // Its own log: other tests' servers, in this run or in another on the machine, may run
    // under the same name (each test has a /dev/shm of its own).
    logPath = fs::temp_directory_path() / (serverName + "-" + std::to_string(getpid()) + "-" +
                                           std::to_string(++g_serverStarts) + ".log");
    // A server that dies while it starts (seen on a machine busy with other servers) is started
    // again; one that does not come up in 20 s is not.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // start also returns true when the server did not come up within 20 s; only a death counts
        // as a failure here.
        if (start(captureChannels)) break;
        // deadStarts holds the output of every dead start so far, not just this one.
        std::fprintf(stderr, "jackd -n %s died while starting (attempt %d of 3). It said:\n%s\n",
                     serverName.c_str(), attempt, deadStarts.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(300 * attempt));
    }
}

// Starts jackd and waits until a client can connect: true once it is up, or when it did not come
// up in time (it is then left to the destructor); false when it died.
bool JackServer::start(int captureChannels) {
    // Runs jackd with no realtime scheduling on the dummy driver at 48 kHz with 256-frame periods
    // and captureChannels capture ports.
    pid = fork();
    if (pid == 0) {
        childDiesWithTestAndWritesTo(logPath.c_str());
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const std::string capture = std::to_string(captureChannels);
        execlp("jackd", "jackd", "-n", serverName.c_str(), "--no-realtime", "-d", "dummy", "-r",
               "48000", "-p", "256", "-C", capture.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails (jackd not found); exit code 127 then reads as a dead
        // start.
        _exit(127);
    }
    // A failed fork counts as a dead start and is retried.
    if (pid < 0) return false;
    bool exited = false;
    // Each poll opens a real client; when that fails, a non-blocking waitpid checks whether jackd
    // has exited and reaps it so it leaves no zombie.
    waitFor(
        [&] {
            if (jack_client_t* c = openClient(serverName, "probe")) {
                jack_client_close(c);
                up = true;
            } else if (int status = 0; waitpid(pid, &status, WNOHANG) == pid) {
                exited = true; // refused to start, or died while starting
            }
            return up || exited;
        },
        20s);
    // pid stays set on both success and timeout, so stop and the destructor still end the process.
    if (!exited) return true;
    pid = -1;
    // log() prepends the earlier deadStarts to the freshly truncated log, so output accumulates
    // across attempts.
    deadStarts = log();
    // What a dead server leaves in /dev/shm would keep the next one from starting.
    std::error_code ec;
    // JACK's shared-memory entries carry "_<name>_" in their file names; if /dev/shm cannot be
    // listed, ec is set and the loop does nothing.
    for (const auto& e : fs::directory_iterator("/dev/shm", ec))
        if (e.path().filename().string().find("_" + serverName + "_") != std::string::npos)
            fs::remove(e.path(), ec);
    return false;
}

// Slots 0 to 3 give the four names JackNameClaim tries.
std::string appJackName(int slot) {
    return "vellomire-app-" + std::to_string(slot);
}

// Takes the first of four names whose lock file in /dev/shm no other process holds, trying every
// 20 ms for up to 60 s; claimed stays empty if none frees. The lock lasts as long as fd is open,
// and the kernel drops it if this process dies.
JackNameClaim::JackNameClaim() {
    waitFor(
        [&] {
            for (int slot = 0; slot < 4 && claimed.empty(); ++slot) {
                const std::string name = appJackName(slot);
                const std::string file = "/dev/shm/" + name + ".claim";
                // O_CLOEXEC keeps exec'd children such as jackd or the application from inheriting
                // the descriptor and holding the lock after this process ends.
                const int f = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                // A file that cannot be opened skips to the next slot.
                if (f < 0) continue;
                if (flock(f, LOCK_EX | LOCK_NB) == 0) {
                    fd = f;
                    claimed = name;
                } else {
                    close(f);
                }
            }
            return !claimed.empty();
        },
        60s);
}

JackNameClaim::~JackNameClaim() {
    if (fd >= 0) close(fd); // closing the file ends the lock
}

// Earlier dead starts come first, then the current log file.
std::string JackServer::log() const {
    std::ifstream in(logPath);
    std::stringstream s;
    s << deadStarts << in.rdbuf();
    return s.str();
}

void JackServer::signal(int sig) {
    // No signal goes out when no server pid is known, such as after every start died.
    if (pid > 0) kill(pid, sig);
}

JackServer::~JackServer() {
    std::error_code ec;
    fs::remove(logPath, ec);
    stop(SIGTERM);
}

// Reaps the server and clears its state, then removes its shared-memory leftovers so a new server
// under the same name, as restartServer makes, can start. A second call returns at once.
void JackServer::stop(int sig) {
    if (pid <= 0) return;
    stopChild(pid, sig);
    pid = -1;
    up = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev/shm", ec))
        if (e.path().filename().string().find("_" + serverName + "_") != std::string::npos)
            fs::remove(e.path(), ec);
}

// --- XServer ---

XServer::XServer(int width, int height) {
    // Both pipe ends are close-on-exec; only the copy placed on fd 3 survives exec into Xvfb.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // Depth 24 gives the 32-bit Z-format pixels grab expects; example: 1280, 800 gives
    // "1280x800x24".
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid = fork();
    if (pid == 0) {
        childDiesWithTestAndWritesTo("/dev/null");
        // If the write end already is fd 3, dup2 onto itself would leave close-on-exec set, so the
        // flag is cleared directly.
        if (fds[1] == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(fds[1], 3); // the copy is not closed on exec
        // -displayfd makes Xvfb choose a free display number and write it to fd 3; -noreset keeps
        // it from resetting when its last client leaves.
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy of the write end closed, the read below sees end of file if Xvfb dies
    // before writing.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // Example: "99\n" gives ":99"; if Xvfb wrote nothing, displayName stays empty.
    if (!number.empty()) displayName = ":" + number;
}

XServer::~XServer() {
    if (pid <= 0) return;
    stopChild(pid, SIGTERM);
}

// --- OwnDesktop ---

OwnDesktop::OwnDesktop(int width, int height) : server(width, height) {
    // Points DISPLAY at the private server for this process and every child it forks afterwards;
    // the old value is kept to be put back.
    if (!ok()) return;
    if (const char* d = std::getenv("DISPLAY")) sessionDisplay = d;
    ::setenv("DISPLAY", server.name().c_str(), 1);
}

// Restores the session's DISPLAY, or removes it when there was none.
OwnDesktop::~OwnDesktop() {
    if (!ok()) return;
    if (sessionDisplay)
        ::setenv("DISPLAY", sessionDisplay->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

// --- JackTestClient ---

JackTestClient::JackTestClient(const std::string& serverName) {
    // Registers two audio outputs, two audio inputs and a MIDI output; the process callback is set
    // before activation, as JACK requires. A failed activation leaves client null, which every
    // other method checks.
    silenceJackErrors();
    client = openClient(serverName, "apptest");
    if (!client) return;
    const char* outNames[2] = {"out_1", "out_2"};
    const char* inNames[2] = {"in_1", "in_2"};
    for (int i = 0; i < 2; ++i) {
        outs[i] =
            jack_port_register(client, outNames[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        ins[i] =
            jack_port_register(client, inNames[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, process, this);
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        client = nullptr;
    }
}

JackTestClient::~JackTestClient() {
    if (client) jack_client_close(client);
}

// Runs on JACK's process thread each period. When playing, both outputs carry a 440 Hz sine at
// amplitude 0.5; otherwise silence, but the phase keeps advancing. At 48 kHz the phase grows by
// 2π·440/48000, about 0.0576 rad per frame, and is wrapped per frame so it never runs far past 2π.
int JackTestClient::process(jack_nframes_t frames, void* data) {
    auto* self = static_cast<JackTestClient*>(data);
    const bool on = self->playing.load();
    const jack_nframes_t rate = jack_get_sample_rate(self->client);
    auto* left = static_cast<float*>(jack_port_get_buffer(self->outs[0], frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(self->outs[1], frames));
    for (jack_nframes_t i = 0; i < frames; ++i) {
        const float s = on ? 0.5f * static_cast<float>(std::sin(self->phase)) : 0.0f;
        self->phase += 2.0 * M_PI * 440.0 / rate;
        if (self->phase > 2.0 * M_PI) self->phase -= 2.0 * M_PI;
        left[i] = s;
        right[i] = s;
    }
    // The loudest absolute sample over both inputs in this period.
    float peak = 0.0f;
    for (jack_port_t* in : self->ins) {
        const auto* b = static_cast<const float*>(jack_port_get_buffer(in, frames));
        for (jack_nframes_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(b[i]));
    }
    // Non-negative floats order like their bit patterns.
    uint32_t old = self->peakBits.load();
    const uint32_t bits = std::bit_cast<uint32_t>(peak);
    // Raises the stored peak only: compare_exchange_weak reloads old on failure, and the loop ends
    // once this peak is stored or a larger one is already there. Example: 0.5f's bit pattern is
    // greater than 0.25f's, as the values are.
    while (bits > old && !self->peakBits.compare_exchange_weak(old, bits)) {
    }

    void* midi = jack_port_get_buffer(self->midiOut, frames);
    jack_midi_clear_buffer(midi);
    // A single-producer, single-consumer ring: sendMidi advances midiWrite, this callback advances
    // midiRead. Both are free-running counters, and a slot is counter modulo the queue size.
    uint32_t r = self->midiRead.load(std::memory_order_relaxed);
    // Acquire pairs with sendMidi's release store, so the three bytes of each queued event are
    // visible here.
    const uint32_t w = self->midiWrite.load(std::memory_order_acquire);
    // Every pending event goes out at frame 0 of this period.
    for (; r != w; ++r)
        jack_midi_event_write(midi, 0, self->midiQueue[r % self->midiQueue.size()].data(), 3);
    // Release lets sendMidi see that the slots read here are free.
    self->midiRead.store(r, std::memory_order_release);
    return 0;
}

// Audio ports matching JACK's pattern and flags, minus this client's "apptest:" ports and the
// server's "system:" ports; the prefix lengths 8 and 7 match those names.
std::vector<std::string> JackTestClient::ports(const char* pattern, unsigned long flags) const {
    std::vector<std::string> names;
    if (!client) return names;
    if (const char** list = jack_get_ports(client, pattern, JACK_DEFAULT_AUDIO_TYPE, flags)) {
        for (const char** p = list; *p; ++p)
            if (std::strncmp(*p, "apptest:", 8) != 0 && std::strncmp(*p, "system:", 7) != 0)
                names.emplace_back(*p);
        jack_free(list);
    }
    return names;
}

// Works for any port on the server, not just this client's; empty when there is no client or no
// such port.
std::vector<std::string> JackTestClient::connections(const std::string& port) const {
    std::vector<std::string> names;
    const jack_port_t* p = client ? jack_port_by_name(client, port.c_str()) : nullptr;
    if (!p) return names;
    if (const char** list = jack_port_get_all_connections(client, p)) {
        for (const char** c = list; *c; ++c) names.emplace_back(*c);
        jack_free(list);
    }
    return names;
}

// Distinct owner names of audio ports with the given flags, in JACK's port order, skipping
// `except`. Example: "system:playback_1", "system:playback_2" and "latent:in" give {"system",
// "latent"}.
std::vector<std::string> JackTestClient::audioClients(unsigned long flags,
                                                      const std::string& except) const {
    std::vector<std::string> names;
    if (!client) return names;
    if (const char** list = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags)) {
        for (const char** p = list; *p; ++p) {
            const std::string full = *p;
            const std::string owner = full.substr(0, full.find(':'));
            if (owner != except && std::find(names.begin(), names.end(), owner) == names.end())
                names.push_back(owner);
        }
        jack_free(list);
    }
    return names;
}

// Matching on "device:" at the start keeps "latent" from matching "latent2:in".
bool JackTestClient::connectedToClient(const std::string& port, const std::string& device) const {
    for (const std::string& other : connections(port))
        if (other.rfind(device + ":", 0) == 0) return true;
    return false;
}

// Pairs out_i with theirInputs[i] and theirOutputs[i] with in_i for at most two of each; every
// pair is tried even after one fails, and the result is true only if all are connected.
bool JackTestClient::connectTo(const std::vector<std::string>& theirInputs,
                               const std::vector<std::string>& theirOutputs) {
    // A connection made by an earlier call counts: a caller may retry until the other client
    // is active (ports of a client that is not active yet refuse connections).
    auto connected = [](int result) { return result == 0 || result == EEXIST; };
    bool ok = true;
    for (size_t i = 0; i < theirInputs.size() && i < 2; ++i)
        ok &= connected(jack_connect(client, jack_port_name(outs[i]), theirInputs[i].c_str()));
    for (size_t i = 0; i < theirOutputs.size() && i < 2; ++i)
        ok &= connected(jack_connect(client, theirOutputs[i].c_str(), jack_port_name(ins[i])));
    return ok;
}

// The period size is server-wide; success waits until this client sees the new size.
bool JackTestClient::setPeriod(jack_nframes_t frames) {
    if (!client || jack_set_buffer_size(client, frames) != 0) return false;
    return waitFor([&] { return jack_get_buffer_size(client) == frames; }, 20s);
}

// The largest absolute input sample the process callback has stored.
float JackTestClient::peak() const {
    return std::bit_cast<float>(peakBits.load());
}

// Only this thread writes midiWrite, so its own load can be relaxed; it waits up to 5 s for the
// callback to free a slot, then writes the event and publishes it with the release store.
void JackTestClient::sendMidi(uint8_t status, uint8_t data1, uint8_t data2) {
    const uint32_t w = midiWrite.load(std::memory_order_relaxed);
    waitFor([&] { return w - midiRead.load(std::memory_order_acquire) < midiQueue.size(); }, 5s);
    midiQueue[w % midiQueue.size()] = {status, data1, data2};
    midiWrite.store(w + 1, std::memory_order_release);
}

// --- JackProgram ---

JackProgram::JackProgram(const std::string& serverName, const std::vector<std::string>& argv) {
    // The child finds argv[0] on PATH and talks only to the named server; its output is discarded.
    // The constructor does not wait for the program to join the server.
    pid = fork();
    if (pid == 0) {
        childDiesWithTestAndWritesTo("/dev/null");
        setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
}

JackProgram::~JackProgram() {
    stop();
}

// Idempotent: pid is cleared once the child is reaped.
void JackProgram::stop() {
    if (pid <= 0) return;
    stopChild(pid, SIGTERM);
    pid = -1;
}

// --- AppProcess ---

fs::path AppProcess::settingsFolder(const fs::path& home) {
    // Matches the XDG_DATA_HOME that AppProcess sets, so the test can find the application's
    // settings files under its own home.
    return home / "data" / "tarnwell-standalone" / "com.corvantispedals.vellomire";
}

// The config and data folders exist before the application starts. The child's HOME and XDG
// folders all point into the test's home, so what the application saves is where userDefaultsFile
// and settingsFolder look.
AppProcess::AppProcess(const Options& options, const std::string& launcher) {
    logPath = options.home / "app.log";
    fs::create_directories(options.home / "config");
    fs::create_directories(options.home / "data");
    pid = fork();
    if (pid == 0) {
        childDiesWithTestAndWritesTo(logPath.c_str());
        setenv("HOME", options.home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (options.home / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (options.home / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (options.home / "cache").c_str(), 1);
        // With no server name, JACK_DEFAULT_SERVER is removed and the JACK library's default name
        // applies.
        if (options.jackServer.empty())
            unsetenv("JACK_DEFAULT_SERVER");
        else
            setenv("JACK_DEFAULT_SERVER", options.jackServer.c_str(), 1);
        // The application may not start a server itself, so runs without a server stay that way.
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("NO_AT_BRIDGE", "1", 1); // no accessibility bus in a test session
        setenv("GTK_THEME", "Adwaita", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1); // the file chooser's settings stay in memory
        // GTK and fontconfig keep process-lifetime caches that a leak check would list; every
        // other AddressSanitizer check stays on.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        if (!options.withDisplay) unsetenv("DISPLAY");
        // Applied last so they override the settings above. Example: "FOO=a=b" sets FOO to "a=b",
        // since the first '=' splits; an entry without '=' sets that name to an empty value.
        for (const std::string& e : options.environment) {
            const auto eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), eq == std::string::npos ? "" : e.c_str() + eq + 1, 1);
        }
        // A launcher is looked up on PATH and given the application's path as its only argument.
        if (!launcher.empty())
            execlp(launcher.c_str(), launcher.c_str(), VELLOMIRE_APP, static_cast<char*>(nullptr));
        else
            execl(VELLOMIRE_APP, VELLOMIRE_APP, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Registered only when fork succeeded; the destructor unregisters it.
    if (pid > 0) watchdog().started(pid, logPath);
}

// SIGTERM with 20 s to exit, then SIGKILL with 10 s more.
AppProcess::~AppProcess() {
    if (running()) {
        signal(SIGTERM);
        if (!waitExit(20s)) {
            signal(SIGKILL);
            waitExit(10s);
        }
    }
    if (pid > 0) watchdog().ended(pid);
}

// Once reaped, status is kept and waitpid is not called again, since the pid belongs to no child
// of this process any more.
bool AppProcess::running() {
    if (pid <= 0 || status) return false;
    int s = 0;
    if (waitpid(pid, &s, WNOHANG) == pid) {
        status = s;
        return false;
    }
    return true;
}

void AppProcess::signal(int sig) {
    // Only while running, so a reaped pid, which the system may give to another process, is never
    // signalled.
    if (running()) kill(pid, sig);
}

// Returns nullopt when the application is still running after the timeout.
std::optional<int> AppProcess::waitExit(std::chrono::milliseconds timeout) {
    waitFor([&] { return !running(); }, timeout);
    return status;
}

std::string AppProcess::threadStacks() const {
    if (pid <= 0) return "(no process)\n";
    // gdb gets up to 60 s; its output file sits next to the log and is removed after reading.
    return stacksOf(pid, logPath.string() + ".stacks", 60);
}

std::string AppProcess::log() const {
    std::ifstream in(logPath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// --- Image ---

bool Image::savePng(const fs::path& file) const {
    // RGB24 stores each pixel as 32 bits, 0x00RRGGBB, the same layout as pixels; rows are copied
    // one by one because the stride may exceed width × 4.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // The flush before writing the data directly and mark_dirty after are the order cairo asks for
    // around direct access.
    cairo_surface_flush(s);
    auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
        std::memcpy(data + size_t(y) * stride, &pixels[size_t(y) * width], size_t(width) * 4);
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// The mean of (R+G+B)/3 over the square around (cx, cy), clipped to the image; 0 when the square
// lies wholly outside. Example: radius 2 at (0, 0) covers x and y 0..2, 9 pixels rather than 25.
double Image::meanLevel(int cx, int cy, int radius) const {
    double sum = 0;
    int n = 0;
    for (int y = std::max(0, cy - radius); y <= std::min(height - 1, cy + radius); ++y)
        for (int x = std::max(0, cx - radius); x <= std::min(width - 1, cx + radius); ++x) {
            const uint32_t p = at(x, y);
            sum += (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3.0;
            ++n;
        }
    return n ? sum / n : 0;
}

// Counts exact pixel mismatches in the clipped square; pixels outside the other image's size are
// not counted.
int Image::differences(const Image& other, int cx, int cy, int radius) const {
    int n = 0;
    for (int y = std::max(0, cy - radius); y <= std::min(height - 1, cy + radius); ++y)
        for (int x = std::max(0, cx - radius); x <= std::min(width - 1, cx + radius); ++x)
            if (y < other.height && x < other.width && at(x, y) != other.at(x, y)) ++n;
    return n;
}

// --- XDisplay ---

XDisplay::XDisplay() {
    // Connects to the display named by DISPLAY; without it, conn stays null and the object reports
    // not ok.
    if (!std::getenv("DISPLAY")) return;
    // An X server without -noreset resets itself when its last client leaves, and refuses
    // connections meanwhile: the previous test's application may just have been that client.
    int screenNumber = 0;
    waitFor(
        [&] {
            // xcb_connect returns a connection object even on failure, and that object still has
            // to be disconnected.
            conn = xcb_connect(nullptr, &screenNumber);
            if (!xcb_connection_has_error(conn)) return true;
            xcb_disconnect(conn);
            conn = nullptr;
            return false;
        },
        10s);
    if (!conn) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // Steps to the screen that the display name selects, to find its root window.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    root = it.data->root;
}

XDisplay::~XDisplay() {
    if (conn) xcb_disconnect(conn);
}

// Names are cached together with the result, so a failed lookup is cached as XCB_ATOM_NONE too.
// only_if_exists is 0, so a missing atom is created.
xcb_atom_t XDisplay::atom(const char* name) {
    const auto found = atoms.find(name);
    if (found != atoms.end()) return found->second;
    auto* r = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    atoms[name] = a;
    return a;
}

std::string XDisplay::title(xcb_window_t w) {
    std::string t;
    // _NET_WM_NAME is tried first, then WM_NAME; the first non-empty one wins. The length of 256
    // is in 32-bit units, so up to 1024 bytes are read.
    for (const xcb_atom_t property : {atom("_NET_WM_NAME"), xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        auto* r = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        if (r && xcb_get_property_value_length(r) > 0)
            t.assign(static_cast<const char*>(xcb_get_property_value(r)),
                     size_t(xcb_get_property_value_length(r)));
        free(r);
        if (!t.empty()) break;
    }
    return t;
}

// Reads _NET_WM_PID as one CARDINAL; a window without it gives 0 and never matches a real pid.
uint32_t XDisplay::pidOf(xcb_window_t w) {
    uint32_t pid = 0;
    auto* r = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (r && xcb_get_property_value_length(r) == 4) std::memcpy(&pid, xcb_get_property_value(r), 4);
    free(r);
    return pid;
}

std::optional<xcb_window_t> XDisplay::findTopLevel(pid_t pid, const std::string& wanted,
                                                   bool mapped) {
    const std::vector<xcb_window_t> found = topLevels(pid, wanted, mapped);
    if (found.empty()) return std::nullopt;
    // The first match in the X server's stacking order of the root's children, bottom first.
    return found.front();
}

// Looks only at direct children of the root, keeping those whose _NET_WM_PID and title match
// exactly; with `mapped`, unmapped windows are skipped too.
std::vector<xcb_window_t> XDisplay::topLevels(pid_t pid, const std::string& wanted, bool mapped) {
    std::vector<xcb_window_t> found;
    if (!conn) return found;
    auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr);
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        const xcb_window_t w = children[i];
        if (pidOf(w) != uint32_t(pid) || title(w) != wanted) continue;
        if (mapped) {
            auto* a =
                xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            free(a);
            if (!viewable) continue;
        }
        found.push_back(w);
    }
    free(tree);
    return found;
}

std::optional<xcb_window_t> XDisplay::waitTopLevel(pid_t pid, const std::string& wanted,
                                                   std::chrono::milliseconds timeout) {
    std::optional<xcb_window_t> w;
    // The assignment inside the condition keeps the last lookup's result for the return.
    waitFor([&] { return (w = findTopLevel(pid, wanted)).has_value(); }, timeout);
    return w;
}

// Depth-first over viewable windows only, children in stacking order; the first viewable window of
// exactly width × height wins, and unmapped subtrees are never entered.
std::optional<xcb_window_t> XDisplay::findDescendantOfSize(xcb_window_t top, int width,
                                                           int height) {
    auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, top), nullptr);
    if (!tree) return std::nullopt;
    std::optional<xcb_window_t> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        const xcb_window_t w = children[i];
        auto* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr);
        auto* a =
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        if (viewable && g && g->width == width && g->height == height) found = w;
        free(g);
        free(a);
        if (!found && viewable) found = findDescendantOfSize(w, width, height);
    }
    free(tree);
    return found;
}

// The size comes from the window's geometry and the position from translating its origin to root
// coordinates; if either request fails, r stays as constructed.
Rect XDisplay::rootRect(xcb_window_t w) {
    Rect r;
    auto* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w, root, 0, 0),
                                              nullptr);
    if (g && t) r = {t->dst_x, t->dst_y, g->width, g->height};
    free(g);
    free(t);
    return r;
}

// Sends WM_DELETE_WINDOW as a window manager would when the user closes the window; an event mask
// of 0 delivers it to the window's owner. The flush sends it at once.
void XDisplay::closeWindow(xcb_window_t w) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(conn, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(conn);
}

// Reads from the root with all planes; the rectangle is narrowed to the 16-bit fields the request
// carries.
Image XDisplay::grab(const Rect& area) {
    Image img;
    auto* r = xcb_get_image_reply(
        conn,
        xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(area.x),
                      static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                      static_cast<uint16_t>(area.height), ~0u),
        nullptr);
    if (!r) return img;
    // A 24-bit screen in Z format: 32 bits per pixel, 0x00RRGGBB in the client's byte order.
    const int n = area.width * area.height;
    // A reply shorter than width × height pixels leaves the image empty.
    if (xcb_get_image_data_length(r) >= n * 4) {
        img.width = area.width;
        img.height = area.height;
        img.pixels.resize(size_t(n));
        std::memcpy(img.pixels.data(), xcb_get_image_data(r), size_t(n) * 4);
        // The top byte is masked off so pixels compare as 0x00RRGGBB.
        for (auto& p : img.pixels) p &= 0xffffff;
    }
    free(r);
    return img;
}

// Returns std::system's status; xdotool's output is discarded.
int xdotool(const std::string& args) {
    const std::string command = "xdotool " + args + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

// Reads a little-endian header (magic, version, count) and then count entries, each an id followed
// by a double split into low and high 32-bit halves. A wrong magic, a count above 1000 or any
// short read gives an empty map; the version is read but not checked, and a repeated id keeps its
// last value.
std::map<uint32_t, double> stateParameters(const fs::path& file) {
    std::map<uint32_t, double> params;
    std::ifstream in(file, std::ios::binary);
    auto u32 = [&](uint32_t& v) {
        uint8_t b[4];
        if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
        // Assembled byte by byte so the result does not depend on host byte order; b[3] is widened
        // first so shifting it by 24 stays unsigned.
        v = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
        return true;
    };
    uint32_t magic = 0, version = 0, count = 0;
    if (!u32(magic) || magic != 0x31435846 || !u32(version) || !u32(count) || count > 1000)
        return {};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, lo = 0, hi = 0;
        if (!u32(id) || !u32(lo) || !u32(hi)) return {};
        params[id] = std::bit_cast<double>(uint64_t(hi) << 32 | lo);
    }
    return params;
}

// Keeps the lines that begin with "Error Reported: " (16 characters) and strips that prefix.
std::vector<std::string> reportedErrors(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Error Reported: ", 0) == 0) lines.push_back(line.substr(16));
    return lines;
}

// The first line in the file that begins with "key=", whatever its section; a missing file or key
// gives nullopt. Example: key "rate" and line "rate=44100" give "44100", while "rates=1" does not
// match.
std::optional<std::string> keyFileValue(const fs::path& file, const std::string& key) {
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return std::nullopt;
}

AppFixture::AppFixture(int desktopWidth, int desktopHeight)
    : desktop(desktopWidth, desktopHeight) {}

// Checked in this order: a JACK name was claimed, Xvfb is running, xcb could connect.
void AppFixture::SetUp() {
    ASSERT_FALSE(jackName.empty()) << "no JACK server name came free within a minute";
    ASSERT_TRUE(desktop.ok()) << "Xvfb did not start (scripts/install-deps test installs it)";
    ASSERT_TRUE(x.ok()) << "cannot open the X display";
}

void AppFixture::startServer(int captureChannels) {
    // The new server is built before the assignment destroys the old one, so an old server still
    // running would share the name with it; tests stop it first.
    jack = std::make_unique<JackServer>(jackName, captureChannels);
    ASSERT_TRUE(jack->ready()) << "jackd did not start:\n" << jack->log();
}

void AppFixture::startClient() {
    client = std::make_unique<JackTestClient>(jackName);
    ASSERT_TRUE(client->ok());
}

void AppFixture::startJack() {
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startClient());
}

void AppFixture::restartServer() {
    // Uses the default capture channels; as in startServer, the old server is destroyed only after
    // the new one has started.
    jack = std::make_unique<JackServer>(jackName);
    ASSERT_TRUE(jack->ready()) << jack->log();
}

void AppFixture::restartJack() {
    ASSERT_NO_FATAL_FAILURE(restartServer());
    ASSERT_NO_FATAL_FAILURE(startClient());
}

// Always with a display, the claimed JACK name and the fixture's extra environment.
void AppFixture::startApp() {
    app = std::make_unique<AppProcess>(
        AppProcess::Options{home.path(), jackName, true, appEnvironment});
}

void AppFixture::launch() {
    startApp();
    // Waits for the main window by its title and the application's pid.
    const auto top = x.waitTopLevel(app->id(), "Vellomire", 30s);
    ASSERT_TRUE(top) << "no main window; log:\n" << app->log();
    mainWindow = *top;
}

void AppFixture::quitBy(int sig, Exit expected) {
    app->signal(sig);
    ASSERT_NO_FATAL_FAILURE(expectExit(expected));
}

void AppFixture::expectCleanExit() {
    ASSERT_NO_FATAL_FAILURE(expectExit(Exit::clean));
}

// Exit::any asks only that the application ends within 30 s; other values also require exit code
// 0, and Exit::clean further requires no GTK criticals but the known one.
void AppFixture::expectExit(Exit expected) {
    const auto status = app->waitExit(30s);
    ASSERT_TRUE(status) << "did not quit; log:\n" << app->log();
    if (expected == Exit::any) return;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "status " << *status << "; log:\n"
        << app->log();
    if (expected != Exit::clean) return;
    // GTK reports misuse of its widgets as criticals and carries on. One comes from GTK's own
    // file chooser when a typed key opens its location field: the key's release reaches the
    // field before it is realized.
    std::string criticals;
    for (const std::string& line : logLinesWith("CRITICAL"))
        if (line.find("gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT") ==
            std::string::npos)
            criticals += line + "\n";
    EXPECT_EQ(criticals, "");
}

void AppFixture::focus(xcb_window_t w) {
    xdotool("windowfocus " + std::to_string(w));
    // The pause lets the focus change land before keys are sent.
    std::this_thread::sleep_for(300ms);
}

void AppFixture::key(const std::string& keys) {
    // --clearmodifiers keeps modifiers still held on the display from changing the keys.
    xdotool("key --clearmodifiers " + keys);
}

// Return activates the focused alert's default button; the alert must then disappear within 10 s.
void AppFixture::answerAlert(const std::string& title) {
    const auto alert = x.waitTopLevel(app->id(), title, 30s);
    ASSERT_TRUE(alert) << "no \"" << title << "\" alert; log:\n"
                       << app->log() << "threads:\n"
                       << app->threadStacks();
    focus(*alert);
    key("Return");
    ASSERT_TRUE(waitFor([&] { return !x.findTopLevel(app->id(), title); }, 10s));
}

void AppFixture::dismissAudioAlert() {
    ASSERT_NO_FATAL_FAILURE(answerAlert(kAudioAlertTitle));
}

void AppFixture::openAudioSettings(xcb_window_t& settings, Rect& area) {
    focus(mainWindow);
    // Opens the settings window through its keyboard shortcut; the 500 ms pause lets it finish
    // laying out before rootRect.
    key("ctrl+comma");
    const auto window = x.waitTopLevel(app->id(), kSettingsTitle, 20s);
    ASSERT_TRUE(window) << "no settings window; log:\n" << app->log();
    std::this_thread::sleep_for(500ms);
    settings = *window;
    area = x.rootRect(settings);
}

// Only out_1's connections are checked, through the test's client, which must exist.
bool AppFixture::playsInto(const std::string& device) {
    return client->connectedToClient("Vellomire:out_1", device);
}

bool AppFixture::listensTo(const std::string& device) {
    return client->connectedToClient("Vellomire:in_1", device);
}

// Items are the clients with audio input ports, apart from the application, in JACK's port order;
// -1 when the device is absent.
int AppFixture::outputItemOf(const std::string& device) {
    const std::vector<std::string> devices = client->audioClients(JackPortIsInput, "Vellomire");
    const auto it = std::find(devices.begin(), devices.end(), device);
    return it == devices.end() ? -1 : static_cast<int>(it - devices.begin());
}

void AppFixture::startLatentClient(std::unique_ptr<JackProgram>& latent) {
    latent =
        std::make_unique<JackProgram>(jackName, std::vector<std::string>{"jack_latent_client"});
    // Waits up to 20 s for the program's audio inputs to appear.
    ASSERT_TRUE(waitFor([&] { return outputItemOf("latent") >= 0; }, 20s));
}

std::vector<std::string> AppFixture::reportedErrors() {
    return apptest::reportedErrors(app->log());
}

std::vector<std::string> AppFixture::logLinesWith(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream log(app->log());
    for (std::string line; std::getline(log, line);)
        if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
}

// Matches the XDG_CONFIG_HOME that AppProcess sets.
fs::path AppFixture::userDefaultsFile() const {
    return home.path() / "config" / "tarnwell-standalone" / "user-defaults.ini";
}

std::optional<std::string> AppFixture::userDefault(const std::string& key) const {
    return keyFileValue(userDefaultsFile(), key);
}

// Replaces the whole file with one section holding the three keys; to take effect it must be
// written before startApp.
void AppFixture::saveDeviceChoice(const std::string& input, const std::string& output, int rate) {
    fs::create_directories(userDefaultsFile().parent_path());
    std::ofstream(userDefaultsFile(), std::ios::binary) << "[UserDefaults]\n"
                                                        << kInputKey << "=" << input << "\n"
                                                        << kOutputKey << "=" << output << "\n"
                                                        << kRateKey << "=" << rate << "\n";
}

fs::path AppFixture::settingsFile() const {
    return AppProcess::settingsFolder(home.path()) / "settings.tarnwell";
}

fs::path AppFixture::defaultsFile() const {
    return AppProcess::settingsFolder(home.path()) / "defaults.tarnwell";
}

} // namespace apptest
