#pragma once

// A private headless PipeWire session for one test, as a desktop runs it but without hardware: a
// session bus of its own (dbus-daemon), `pipewire` with the test's configuration (a dummy
// driver, a null sink, a loopback source) and WirePlumber, all in a fresh XDG_RUNTIME_DIR that no
// other session shares. JACK clients reach it through PipeWire's libjack (what `pw-jack` puts
// first on the library path).
//
// Every process of the session runs in a process group of its own and dies with the test
// (PR_SET_PDEATHSIG); the destructor stops them, waits for them and removes the folder. The
// session's sockets live in that folder, so it never meets a desktop's PipeWire or another test's
// session, and a jackd of the JACK tests never sees its clients.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pwtest {

// How PipeWire's JACK names the default devices' ports: under the "system" client as jackd does
// (`jack.default-as-system`), or every device under its own description (PipeWire's default).
enum class JackNaming { SystemClient, DeviceNames };

inline void PrintTo(JackNaming naming, std::ostream* os) {
    *os << (naming == JackNaming::SystemClient ? "SystemClient" : "DeviceNames");
}

class PipeWireSession {
public:
    // `config`: the file for `pipewire -c`; `configHome`: the XDG_CONFIG_HOME WirePlumber reads
    // its additions from (`wireplumber/main.lua.d/...`).
    PipeWireSession(std::filesystem::path config, std::filesystem::path configHome)
        : config_(std::move(config)), configHome_(std::move(configHome)) {
        const auto started = std::chrono::steady_clock::now();
        char pattern[] = "/tmp/vellomire-pipewire-XXXXXX";
        if (!::mkdtemp(pattern)) return; // mode 0700, as a runtime folder must be
        dir_ = pattern;
        std::filesystem::create_directories(dir_ / "home");
        start();
        if (ready_)
            startup_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
    }

    ~PipeWireSession() {
        // Clients first, the server next, the bus last: each one is still there for the one
        // that leaves before it.
        stop(wireplumber_);
        stop(pipewire_);
        stop(dbus_);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    PipeWireSession(const PipeWireSession&) = delete;
    PipeWireSession& operator=(const PipeWireSession&) = delete;

    // The bus, PipeWire and WirePlumber run, and a JACK client sees both default devices under
    // "system".
    bool ready() const { return ready_; }
    std::chrono::milliseconds startupTime() const { return startup_; }
    const std::filesystem::path& runtimeDir() const { return dir_; }
    std::string busAddress() const { return "unix:path=" + (dir_ / "bus").string(); }
    std::vector<pid_t> processes() const { return {dbus_, pipewire_, wireplumber_}; }

    // Points this process (and the children it starts from now on) at the session: its runtime
    // folder and bus, the naming its JACK clients see; no remote or JACK server name inherited
    // from the caller's desktop.
    void useInThisProcess(JackNaming naming) const {
        for (const auto& [name, value] : clientEnvironment(naming)) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // `pw-metadata -n settings 0 clock.force-quantum FRAMES` (0 lets the graph choose again).
    bool forceQuantum(unsigned frames) const {
        const auto [status, out] = run(
            {"pw-metadata", "-n", "settings", "0", "clock.force-quantum", std::to_string(frames)},
            environment(std::nullopt), std::chrono::seconds(20));
        return status == 0;
    }

    // What the session's processes printed, for a failing test's message.
    std::string log() const {
        std::string all;
        for (const char* name : {"dbus", "pipewire", "wireplumber"}) {
            std::ifstream in(dir_ / (std::string(name) + ".log"));
            std::stringstream s;
            s << in.rdbuf();
            all += std::string("--- ") + name + "\n" + s.str();
        }
        return all;
    }

private:
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

    Environment clientEnvironment(std::optional<JackNaming> naming) const {
        Environment env{
            {"XDG_RUNTIME_DIR", dir_.string()},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress()},
            {"PIPEWIRE_REMOTE", std::nullopt},
            {"PIPEWIRE_RUNTIME_DIR", std::nullopt},
            // PipeWire's libjack connects to the remote a server name names: a name meant for a
            // jackd of another test would find no server here.
            {"JACK_DEFAULT_SERVER", std::nullopt},
        };
        if (naming == JackNaming::SystemClient)
            env.emplace_back("PIPEWIRE_PROPS", "{ jack.default-as-system = true }");
        else
            env.emplace_back("PIPEWIRE_PROPS", std::nullopt);
        return env;
    }

    // The session's own processes: the test's environment with the session's folders; HOME
    // and the XDG folders private, so WirePlumber neither reads nor stores the user's choices.
    std::vector<std::string> environment(std::optional<JackNaming> naming) const {
        Environment changes = clientEnvironment(naming);
        changes.emplace_back("HOME", (dir_ / "home").string());
        changes.emplace_back("XDG_CONFIG_HOME", configHome_.string());
        changes.emplace_back("XDG_STATE_HOME", (dir_ / "home" / "state").string());
        changes.emplace_back("XDG_DATA_HOME", (dir_ / "home" / "data").string());
        changes.emplace_back("XDG_CACHE_HOME", (dir_ / "home" / "cache").string());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& c : changes) replaced |= c.first == name;
            if (!replaced) env.push_back(entry);
        }
        for (const auto& [name, value] : changes)
            if (value) env.push_back(name + "=" + *value);
        return env;
    }

    // Forks `argv` into a process group of its own with `env`, standard output and error into
    // `out` (an open descriptor, or -1 for /dev/null).
    static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       int out) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            // A test that dies takes the session along; a parent already gone cannot signal.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) _exit(127);
            const int fd = out >= 0 ? out : ::open("/dev/null", O_WRONLY);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, STDIN_FILENO);
            ::execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
        if (pid > 0) ::setpgid(pid, pid); // also here: no signal may reach the group before it
        return pid;
    }

    pid_t spawnLogged(const char* name, const std::vector<std::string>& argv) const {
        const int fd = ::open((dir_ / (std::string(name) + ".log")).c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = spawn(argv, environment(std::nullopt), fd);
        if (fd >= 0) ::close(fd);
        return pid;
    }

    // Runs a short command to its end; its exit status (-1 when it did not end in time) and
    // what it printed.
    static std::pair<int, std::string> run(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& env,
                                           std::chrono::milliseconds timeout) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, {}};
        const pid_t pid = spawn(argv, env, fds[1]);
        ::close(fds[1]);
        std::string out;
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        const auto end = std::chrono::steady_clock::now() + timeout;
        int status = -1;
        for (bool exited = false; !exited;) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
            int wstatus = 0;
            if (pid <= 0 || ::waitpid(pid, &wstatus, WNOHANG) == pid) {
                exited = true;
                if (pid > 0 && WIFEXITED(wstatus)) status = WEXITSTATUS(wstatus);
            } else if (std::chrono::steady_clock::now() > end) {
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &wstatus, 0);
                exited = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
        ::close(fds[0]);
        return {status, out};
    }

    // Polls `cond` every 20 ms, up to `timeout`, while the process `alive` runs; one that
    // ended is reaped and its id cleared.
    template <class Cond>
    static bool poll(Cond cond, pid_t& alive, std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (cond()) return true;
            if (alive <= 0 || ::waitpid(alive, nullptr, WNOHANG) == alive) {
                alive = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return cond();
    }

    void start() {
        namespace fs = std::filesystem;
        // A fresh bus at a known address: dbus-daemon stays in the foreground, in its group.
        dbus_ = spawnLogged("dbus", {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=" + busAddress()});
        if (!poll([&] { return fs::exists(dir_ / "bus"); }, dbus_, std::chrono::seconds(30)))
            return;
        pipewire_ = spawnLogged("pipewire", {"pipewire", "-c", config_.string()});
        if (!poll([&] { return fs::exists(dir_ / "pipewire-0"); }, pipewire_,
                  std::chrono::seconds(30)))
            return;
        wireplumber_ = spawnLogged("wireplumber", {"wireplumber"});
        // Ready when a JACK client sees both defaults under "system": WirePlumber has chosen
        // them, and PipeWire's JACK serves clients.
        const auto probeEnv = environment(JackNaming::SystemClient);
        ready_ = poll(
            [&] {
                const std::string ports =
                    run({"pw-jack", "jack_lsp"}, probeEnv, std::chrono::seconds(10)).second;
                return ports.find("system:playback_1") != std::string::npos &&
                       ports.find("system:capture_1") != std::string::npos;
            },
            wireplumber_, std::chrono::seconds(60));
    }

    // SIGTERM to the process's group, SIGKILL after 10 s.
    static void stop(pid_t& pid) {
        if (pid <= 0) return;
        ::kill(-pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(-pid, SIGKILL); // anything the process started and left behind
        pid = -1;
    }

    std::filesystem::path config_;
    std::filesystem::path configHome_;
    std::filesystem::path dir_;
    pid_t dbus_ = -1;
    pid_t pipewire_ = -1;
    pid_t wireplumber_ = -1;
    bool ready_ = false;
    std::chrono::milliseconds startup_{0};
};

} // namespace pwtest
