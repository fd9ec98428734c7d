#pragma once

// A private JACK server on the dummy driver for one test, and a JACK client that plays the
// user's instruments: two MIDI outputs, a stereo source and a stereo recorder. The clients'
// callbacks run on libjack's threads, which libjack cancels asynchronously when it closes a
// client: they are given to libjack through uncancelled, as the product's are.

#include <jack_clients.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwell_test {

using pellwick::tarnwell::standalone::jackclients::uncancelled;

// jackd -n NAME -d dummy -r 48000 -p 256, with JACK_DEFAULT_SERVER=NAME for this process.
class JackServer {
public:
    // JACK keeps a machine-wide table of at most eight server names and frees a row only when a
    // server of the same name starts after the old one died (the server-death test kills its
    // server). The JACK tests never run side by side (one CTest resource lock), so they share a
    // few fixed names with the application's tests instead of taking a fresh row each run.
    // driverArgs: more options of the dummy driver (e.g. "-P", "0": no playback ports).
    explicit JackServer(const std::string& tag, std::vector<std::string> driverArgs = {})
        : tag_(tag), driverArgs_(std::move(driverArgs)) {
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        // A server that dies while starting (a machine busy with other servers) is started
        // again under the next name.
        for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
            name_ = "vellomire-test-" + std::to_string(attempt % 4);
            ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
            start();
            if (!ready_)
                std::this_thread::sleep_for(std::chrono::milliseconds(200 * (attempt + 1)));
        }
    }
    ~JackServer() {
        kill(SIGTERM);
        if (ready_) ::unlink(logPath().c_str());
        // A killed server leaves its semaphores and sockets behind.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec))
            if (e.path().filename().string().find("_" + name_ + "_") != std::string::npos)
                std::filesystem::remove(e.path(), ec);
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return ready_; }
    // Where the server's output went, for a failing test's message: a file of this process's own
    // (other tests' servers, in this run or another on the machine, have the same names).
    std::string logPath() const {
        return "/tmp/" + name_ + "-" + tag_ + "-" + std::to_string(::getpid()) + ".log";
    }
    const std::string& name() const { return name_; }

    // Starts the server again under its name (after kill). Readiness is asked of another
    // process (jack_lsp): a client opened by this process would, by libjack's rule, free every
    // client this process still holds on the dead server, which is what the code under test must
    // survive on its own terms.
    bool restart() {
        kill(SIGKILL);
        ready_ = false;
        start(false);
        return ready_;
    }

    // Sends sig and returns at once (SIGSTOP and SIGCONT make a server that does not answer for
    // a while).
    void signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }

    void kill(int sig) {
        if (pid_ <= 0) return;
        ::kill(pid_, sig);
        int wstatus = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid_, &wstatus, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &wstatus, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

private:
    void start(bool probeHere = true) {
        const std::string log = logPath();
        // Made before the fork: the child may only make system calls before exec.
        std::vector<const char*> argv{"jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy",
                                      "-r",    "48000",         "-p", "256"};
        for (const std::string& arg : driverArgs_) argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            // A test that crashes must not leave its server behind.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The server's chatter (xruns of the dummy driver) goes to a log, not the test's
            // output.
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            execvp("jackd", const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        // Ready once a client can connect without starting a server of its own.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (probeHere) {
                jack_status_t status{};
                jack_client_t* c = jack_client_open("probe", JackNoStartServer, &status);
                if (c) {
                    jack_client_close(c);
                    ready_ = true;
                    return;
                }
            } else if (std::system("jack_lsp >/dev/null 2>&1") == 0) {
                ready_ = true;
                return;
            }
            int wstatus = 0;
            if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(SIGKILL);
    }

    std::string tag_;
    std::vector<std::string> driverArgs_;
    std::string name_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// The client "tester": MIDI out "midi_a" and "midi_b", audio out "send_1"/"send_2" (a sine
// while sending), audio in "recv_1"/"recv_2" (peak of what comes back, per period).
class JackTester {
public:
    JackTester() {
        jack_status_t status{};
        client_ = jack_client_open("tester", JackNoStartServer, &status);
        if (!client_) return;
        midi_[0] =
            jack_port_register(client_, "midi_a", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        midi_[1] =
            jack_port_register(client_, "midi_b", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        send_[0] =
            jack_port_register(client_, "send_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        send_[1] =
            jack_port_register(client_, "send_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        recv_[0] =
            jack_port_register(client_, "recv_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        recv_[1] =
            jack_port_register(client_, "recv_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, uncancelled<&JackTester::process>, this);
        jack_activate(client_);
    }
    ~JackTester() { close(); }
    JackTester(const JackTester&) = delete;
    JackTester& operator=(const JackTester&) = delete;

    void close() {
        if (!client_) return;
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }

    bool ok() const { return client_ != nullptr; }

    // Queues a control change on MIDI output port (0 or 1) for the next period.
    void sendCC(int port, int cc, int value) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_[port].push_back(
            {0xB0, static_cast<unsigned char>(cc), static_cast<unsigned char>(value)});
    }

    void setSine(bool on) { sine_.store(on); }
    // Largest absolute sample received since the last call.
    float takePeak() { return peak_.exchange(0.0f); }
    long periods() const { return periods_.load(); }

private:
    static int process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<JackTester*>(arg);
        for (int p = 0; p < 2; ++p) {
            void* buf = jack_port_get_buffer(self->midi_[p], n);
            jack_midi_clear_buffer(buf);
            std::unique_lock<std::mutex> lock(self->mutex_, std::try_to_lock);
            if (lock.owns_lock()) {
                for (const auto& m : self->pending_[p]) jack_midi_event_write(buf, 0, m.data(), 3);
                self->pending_[p].clear();
            }
        }
        const bool sine = self->sine_.load();
        for (int c = 0; c < 2; ++c) {
            auto* out = static_cast<float*>(jack_port_get_buffer(self->send_[c], n));
            for (jack_nframes_t i = 0; i < n; ++i)
                out[i] = sine ? 0.5f * std::sin(6.283185307f * 440.0f * float(self->phase_ + i) /
                                                48000.0f)
                              : 0.0f;
        }
        self->phase_ = (self->phase_ + n) % 48000;
        float peak = 0.0f;
        for (int c = 0; c < 2; ++c) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(self->recv_[c], n));
            for (jack_nframes_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(in[i]));
        }
        float old = self->peak_.load();
        while (peak > old && !self->peak_.compare_exchange_weak(old, peak)) {
        }
        self->periods_.fetch_add(1);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* midi_[2]{};
    jack_port_t* send_[2]{};
    jack_port_t* recv_[2]{};
    std::mutex mutex_;
    std::vector<std::array<unsigned char, 3>> pending_[2];
    std::atomic<bool> sine_{false};
    std::atomic<float> peak_{0.0f};
    std::atomic<long> periods_{0};
    uint32_t phase_ = 0;
};

// Asks the server for another period size (what `jack_bufsize N` does) and waits until the
// server runs it.
inline bool setPeriod(jack_nframes_t frames) {
    jack_status_t status{};
    jack_client_t* c = jack_client_open("bufsize", JackNoStartServer, &status);
    if (!c) return false;
    bool ok = jack_set_buffer_size(c, frames) == 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ok && jack_get_buffer_size(c) != frames && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ok = ok && jack_get_buffer_size(c) == frames;
    jack_client_close(c);
    return ok;
}

// Two clients that measure the delay of a path: "impulse_src" plays an impulse on "send" at the
// start of a period, "impulse_rec" finds it on "recv"; the latency is the difference of the
// two frame times. Two clients, so that the path under test is the only edge between them.
class ImpulseProbe {
public:
    ImpulseProbe() {
        jack_status_t status{};
        src_ = jack_client_open("impulse_src", JackNoStartServer, &status);
        rec_ = jack_client_open("impulse_rec", JackNoStartServer, &status);
        if (!src_ || !rec_) return;
        send_ = jack_port_register(src_, "send", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        recv_ = jack_port_register(rec_, "recv", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(src_, uncancelled<&ImpulseProbe::sendPeriod>, this);
        jack_set_process_callback(rec_, uncancelled<&ImpulseProbe::receivePeriod>, this);
        ok_ = send_ && recv_ && jack_activate(src_) == 0 && jack_activate(rec_) == 0;
    }
    ~ImpulseProbe() {
        for (jack_client_t* c : {src_, rec_})
            if (c) {
                jack_deactivate(c);
                jack_client_close(c);
            }
    }
    ImpulseProbe(const ImpulseProbe&) = delete;
    ImpulseProbe& operator=(const ImpulseProbe&) = delete;

    bool ok() const { return ok_; }
    std::string sendPort() const { return jack_port_name(send_); }
    std::string recvPort() const { return jack_port_name(recv_); }

    // Frames from the impulse's period start to its arrival; -1 when none of the attempts
    // arrived. An impulse is one period's worth: a cycle the server skips for a late client (an
    // xrun on a loaded machine) loses it, which says nothing of the latency, so it is sent again.
    long measure(int attempts = 4, int attemptMs = 1500) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            received_.store(-1);
            sent_.store(-1);
            fire_.store(true);
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(attemptMs);
            while (received_.load() < 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (received_.load() >= 0) return received_.load() - sent_.load();
        }
        return -1;
    }

    // The shortest of `times` measurements; -1 when none arrived. On a loaded machine a client
    // that finishes late now and then hands the impulse on a period later, which says nothing of
    // the latency either: only a delay every measurement shows belongs to the graph.
    long shortest(int times) {
        long best = -1;
        for (int i = 0; i < times; ++i)
            if (const long frames = measure(); frames >= 0 && (best < 0 || frames < best))
                best = frames;
        return best;
    }

private:
    static int sendPeriod(jack_nframes_t n, void* arg) {
        auto* self = static_cast<ImpulseProbe*>(arg);
        auto* out = static_cast<float*>(jack_port_get_buffer(self->send_, n));
        for (jack_nframes_t i = 0; i < n; ++i) out[i] = 0.0f;
        if (self->fire_.exchange(false)) {
            out[0] = 0.5f;
            self->sent_.store(long(jack_last_frame_time(self->src_)));
        }
        return 0;
    }
    static int receivePeriod(jack_nframes_t n, void* arg) {
        auto* self = static_cast<ImpulseProbe*>(arg);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->recv_, n));
        if (self->sent_.load() < 0 || self->received_.load() >= 0) return 0;
        for (jack_nframes_t i = 0; i < n; ++i)
            if (std::fabs(in[i]) > 0.1f) {
                self->received_.store(long(jack_last_frame_time(self->rec_)) + long(i));
                break;
            }
        return 0;
    }

    jack_client_t* src_ = nullptr;
    jack_client_t* rec_ = nullptr;
    jack_port_t* send_ = nullptr;
    jack_port_t* recv_ = nullptr;
    bool ok_ = false;
    std::atomic<bool> fire_{false};
    std::atomic<long> sent_{-1};
    std::atomic<long> received_{-1};
};

// The plainest client there is: "passthru", copying "in" to "out" in its process callback.
class PassThrough {
public:
    PassThrough() {
        jack_status_t status{};
        client_ = jack_client_open("passthru", JackNoStartServer, &status);
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, uncancelled<&PassThrough::process>, this);
        ok_ = in_ && out_ && jack_activate(client_) == 0;
    }
    ~PassThrough() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    PassThrough(const PassThrough&) = delete;
    PassThrough& operator=(const PassThrough&) = delete;

    bool ok() const { return ok_; }
    // Puts the pass-through between the probe's ports.
    bool wire(const ImpulseProbe& probe) {
        return jack_connect(client_, probe.sendPort().c_str(), jack_port_name(in_)) == 0 &&
               jack_connect(client_, jack_port_name(out_), probe.recvPort().c_str()) == 0;
    }

private:
    static int process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<PassThrough*>(arg);
        std::memcpy(jack_port_get_buffer(self->out_, n), jack_port_get_buffer(self->in_, n),
                    sizeof(float) * n);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    bool ok_ = false;
};

// Records the name of every client that registers with the server while it is open.
class RegistrationWatch {
public:
    RegistrationWatch() {
        jack_status_t status{};
        client_ = jack_client_open("watch", JackNoStartServer, &status);
        if (!client_) return;
        jack_set_client_registration_callback(client_, uncancelled<&RegistrationWatch::registered>,
                                              this);
        ok_ = jack_activate(client_) == 0;
    }
    ~RegistrationWatch() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    RegistrationWatch(const RegistrationWatch&) = delete;
    RegistrationWatch& operator=(const RegistrationWatch&) = delete;

    bool ok() const { return ok_; }
    // Full names of the audio ports matching a pattern (JACK's regular expression), and whether
    // two ports are connected.
    std::vector<std::string> ports(const char* pattern) const {
        std::vector<std::string> result;
        if (const char** list = jack_get_ports(client_, pattern, JACK_DEFAULT_AUDIO_TYPE, 0)) {
            for (const char** p = list; *p; ++p) result.emplace_back(*p);
            jack_free(list);
        }
        return result;
    }
    bool connected(const std::string& a, const std::string& b) const {
        const jack_port_t* port = jack_port_by_name(client_, a.c_str());
        return port && jack_port_connected_to(port, b.c_str());
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }

private:
    static void registered(const char* name, int registered, void* arg) {
        auto* self = static_cast<RegistrationWatch*>(arg);
        if (!registered) return;
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->names_.emplace_back(name);
    }

    jack_client_t* client_ = nullptr;
    bool ok_ = false;
    std::mutex mutex_;
    std::vector<std::string> names_;
};

// With VELLOMIRE_JACK_DEVICE in its environment this program is an audio device instead of a
// test, as a USB interface bridged into JACK is: before any test runs it opens the client
// "usbdev" with two capture and two playback ports and stays until it is killed.
inline const bool kDeviceChild = [] {
    if (!std::getenv("VELLOMIRE_JACK_DEVICE")) return false;
    jack_status_t status{};
    jack_client_t* c = jack_client_open("usbdev", JackNoStartServer, &status);
    if (!c) std::_Exit(1);
    for (const char* name : {"capture_1", "capture_2"})
        jack_port_register(c, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    for (const char* name : {"playback_1", "playback_2"})
        jack_port_register(c, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_activate(c);
    for (;;) ::pause();
}();

// Starts this program again as a child named argv0 with one more environment entry
// ("NAME=value") that makes it play a part instead of running the tests; its pid, or -1.
// Everything the child needs is made before the fork: between fork and exec it may only make
// system calls.
inline pid_t startSelfAs(const char* argv0, const std::string& environmentEntry) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(environmentEntry);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execle("/proc/self/exe", argv0, static_cast<char*>(nullptr), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Starts this program as the device (see kDeviceChild); its pid, or -1.
inline pid_t startDeviceProcess() {
    return startSelfAs("usbdev", "VELLOMIRE_JACK_DEVICE=1");
}

// Waits up to timeoutMs for done() to hold, asking every 2 ms; whether it held.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace tarnwell_test
