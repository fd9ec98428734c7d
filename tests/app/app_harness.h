#pragma once

// What the application tests drive the built `vellomire` with: a private JACK server on its dummy
// driver, a JACK client that plays into and listens to the application and sends it MIDI, the
// application process with temporary XDG folders, and the X server (window lookup, screenshots,
// input through xdotool).

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <xcb/xcb.h>

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

// Polls cond every 20 ms until it holds or the timeout passes; answers the last poll.
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return dir; }

private:
    std::filesystem::path dir;
};

// `jackd -n <name>` on the dummy driver at 48 kHz, 256 frames, with two playback ports and
// `captureChannels` capture ports; stopped by the destructor.
class JackServer {
public:
    explicit JackServer(std::string name, int captureChannels = 2);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;
    bool ready() const { return up; }
    const std::string& name() const { return serverName; }
    // Sends sig and waits for the server's end (SIGKILL after 10 s); removes what a killed
    // server leaves in /dev/shm, so a server of the same name can start again.
    void stop(int sig);
    std::string log() const; // what jackd printed (each start of it)
    void signal(int sig);    // sends jackd a signal; the destructor still reaps it

private:
    bool start(int captureChannels);

    std::string serverName;
    std::filesystem::path logPath;
    std::string deadStarts; // what the servers that died while starting printed
    pid_t pid = -1;
    bool up = false;
};

// The application tests' fixed JACK server names, "vellomire-app-0" to "-3". The host core's
// JACK tests use names of their own ("vellomire-test-0" to "-3"): the two kinds run side by side.
//
// JACK keeps a machine-wide table of at most eight server names and frees a row only when a
// server of the same name starts after the old one died: the tests reuse a few fixed names (four
// here and four in the host core's JACK tests), so a test that dies with its server running never
// leaves a row behind for good.
std::string appJackName(int slot);

// One of appJackName's names, this process's alone while the claim lives: a lock (flock) on a
// file named after it in /dev/shm, where JACK keeps its table of servers. Each test process
// normally has a /dev/shm of its own (tests/support/own-shm), and the claim is the first name;
// where the machine's is shared, tests that run side by side never start, stop or play on a
// server under each other's name, not even while one of them restarts its server or starts the
// application before any server. Waits up to a minute for a free name; name() is empty when none
// came free.
class JackNameClaim {
public:
    JackNameClaim();
    ~JackNameClaim();
    JackNameClaim(const JackNameClaim&) = delete;
    JackNameClaim& operator=(const JackNameClaim&) = delete;
    const std::string& name() const { return claimed; }

private:
    int fd = -1;
    std::string claimed;
};

// An Xvfb of its own with a screen of the given size, for a test that needs more room than the
// session's X server has; stopped by the destructor. name() is its DISPLAY value, empty when it
// did not start.
class XServer {
public:
    XServer(int width, int height);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& name() const { return displayName; }

private:
    pid_t pid = -1;
    std::string displayName;
};

// An Xvfb of the fixture's own that DISPLAY names while the fixture lives (the test process's
// X connections, xdotool and the application all use it): the test's windows, pointer and
// keyboard focus are its own, whatever else the session's display shows meanwhile. ok() is
// false when Xvfb did not start; DISPLAY is then left as it was.
class OwnDesktop {
public:
    OwnDesktop(int width, int height);
    ~OwnDesktop();
    OwnDesktop(const OwnDesktop&) = delete;
    OwnDesktop& operator=(const OwnDesktop&) = delete;
    bool ok() const { return !server.name().empty(); }

private:
    XServer server;
    std::optional<std::string> sessionDisplay;
};

// A JACK client with two audio outputs (a sine while playing), two audio inputs (their peak since
// the last reset) and one MIDI output that sends queued three-byte messages.
class JackTestClient {
public:
    explicit JackTestClient(const std::string& serverName);
    ~JackTestClient();
    JackTestClient(const JackTestClient&) = delete;
    JackTestClient& operator=(const JackTestClient&) = delete;
    bool ok() const { return client != nullptr; }

    // Audio ports of clients other than this one and "system" whose names match a pattern
    // (JACK's regular expression).
    std::vector<std::string> ports(const char* pattern, unsigned long flags) const;
    // Connects our outputs to the given inputs and the given outputs to our inputs (by order).
    bool connectTo(const std::vector<std::string>& theirInputs,
                   const std::vector<std::string>& theirOutputs);
    // The ports connected to a port (full names).
    std::vector<std::string> connections(const std::string& port) const;
    // Whether `port` (a full name) is connected to a port of the client `device`.
    bool connectedToClient(const std::string& port, const std::string& device) const;
    // The clients with audio ports of a kind (JackPortIsInput: those that take audio, which the
    // application lists as outputs), in the server's port order, as the application lists them;
    // `except` (the application's own client) left out.
    std::vector<std::string> audioClients(unsigned long flags, const std::string& except) const;
    void play(bool on) { playing.store(on); }
    void resetPeak() { peakBits.store(0); }
    float peak() const;
    // Queued from the test thread, sent at the start of the next cycle.
    void sendMidi(uint8_t status, uint8_t data1, uint8_t data2);
    // Asks the server for another period size (what `jack_bufsize` does) and waits until it
    // runs it.
    bool setPeriod(jack_nframes_t frames);

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client = nullptr;
    std::array<jack_port_t*, 2> outs{};
    std::array<jack_port_t*, 2> ins{};
    jack_port_t* midiOut = nullptr;
    std::atomic<bool> playing{false};
    std::atomic<uint32_t> peakBits{0}; // float bits of the peak, only ever growing until reset
    double phase = 0.0;
    // Test thread writes messages then publishes with midiWrite; the process thread consumes.
    std::array<std::array<uint8_t, 3>, 64> midiQueue{};
    std::atomic<uint32_t> midiWrite{0};
    std::atomic<uint32_t> midiRead{0};
};

// A program of JACK's (one of its example clients) run on a server, its output discarded;
// terminated by the destructor if still running.
class JackProgram {
public:
    JackProgram(const std::string& serverName, const std::vector<std::string>& argv);
    ~JackProgram();
    JackProgram(const JackProgram&) = delete;
    JackProgram& operator=(const JackProgram&) = delete;
    void stop(); // SIGTERM, then SIGKILL after a while; waits for the end

private:
    pid_t pid = -1;
};

// The application, started with its own XDG folders and JACK server name; terminated (SIGTERM,
// then SIGKILL after a while) by the destructor if still running.
class AppProcess {
public:
    struct Options {
        std::filesystem::path home; // XDG_CONFIG_HOME and XDG_DATA_HOME live under it
        std::string jackServer;     // JACK_DEFAULT_SERVER; empty: none set
        bool withDisplay = true;
        // More of the application's environment, as NAME=value.
        std::vector<std::string> environment = {};
    };
    // `launcher`: a program that runs the application (e.g. "pw-jack"), or none.
    explicit AppProcess(const Options& options, const std::string& launcher = {});
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    pid_t id() const { return pid; }
    bool running();
    void signal(int sig);
    // Waits for the exit; the wait status, or nullopt when it did not exit in time.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    std::string log() const; // standard output and error so far
    // What each of its threads is doing (gdb's backtraces), for a failing check's message; a
    // line saying why not where gdb is missing or cannot attach.
    std::string threadStacks() const;

    static std::filesystem::path settingsFolder(const std::filesystem::path& home);

private:
    pid_t pid = -1;
    std::optional<int> status;
    std::filesystem::path logPath;
};

// Pixels of a screen area, 0x00RRGGBB, row-major.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    bool savePng(const std::filesystem::path& file) const;
    // Mean of (r + g + b) / 3 over a square around (cx, cy).
    double meanLevel(int cx, int cy, int radius) const;
    // Pixels that differ from other's inside the square around (cx, cy).
    int differences(const Image& other, int cx, int cy, int radius) const;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0; // x and y on the root window
};

class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    bool ok() const { return conn != nullptr; }

    // A top-level window of the process whose title is `title` (mapped only when `mapped`).
    std::optional<xcb_window_t> findTopLevel(pid_t pid, const std::string& title,
                                             bool mapped = true);
    // Every such window, in stacking order (bottom first).
    std::vector<xcb_window_t> topLevels(pid_t pid, const std::string& title, bool mapped = true);
    std::optional<xcb_window_t> waitTopLevel(pid_t pid, const std::string& title,
                                             std::chrono::milliseconds timeout);
    // The first mapped window under `top` (depth first) with exactly this size.
    std::optional<xcb_window_t> findDescendantOfSize(xcb_window_t top, int width, int height);
    Rect rootRect(xcb_window_t window);
    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    void closeWindow(xcb_window_t window);
    Image grab(const Rect& area);

private:
    std::string title(xcb_window_t window);
    uint32_t pidOf(xcb_window_t window);
    xcb_atom_t atom(const char* name);

    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    std::map<std::string, xcb_atom_t> atoms;
};

// Runs xdotool with these arguments; answers its exit status.
int xdotool(const std::string& args);

// The texts of the alerts the application showed, as it logs them ("Error Reported: " lines).
std::vector<std::string> reportedErrors(const std::string& log);
// The value of a key in a key file as written (escapes and all); nullopt when absent.
std::optional<std::string> keyFileValue(const std::filesystem::path& file, const std::string& key);

// The "FXC1" state stream's parameter records: id -> value. Empty when the bytes are not one.
std::map<uint32_t, double> stateParameters(const std::filesystem::path& file);

// What the application tests' fixtures share: an X server of the test's own (OwnDesktop, the
// session's screen size unless a fixture asks for another), temporary XDG folders, a JACK server
// with the test's client on it, and the application, with the steps a test takes on them. A fixture
// with a parameter adds
// ::testing::WithParamInterface.
class AppFixture : public ::testing::Test {
protected:
    // What a quit must show besides the end: nothing more; exit status 0; or status 0 and no
    // GLib critical in the log.
    enum class Exit { any, success, clean };

    // The user's device choice in the defaults file.
    static constexpr const char* kInputKey = "FXCoreAudioInputDevice";
    static constexpr const char* kOutputKey = "FXCoreAudioOutputDevice";
    static constexpr const char* kRateKey = "FXCoreAudioSampleRate";
    // Window titles.
    static constexpr const char* kAudioAlertTitle = "Unable to configure audio";
    static constexpr const char* kSettingsTitle = "Audio/MIDI Settings";

    explicit AppFixture(int desktopWidth = 1280, int desktopHeight = 1024);
    void SetUp() override;

    // Starts jackd under jackName, with `captureChannels` capture ports.
    void startServer(int captureChannels = 2);
    // Starts the test's client on the server (its MIDI output must exist before the application
    // opens its MIDI inputs).
    void startClient();
    // The server and the test's client.
    void startJack();
    // Starts a server under jackName again (or for the first time, after the application).
    void restartServer();
    // That server and the test's client on it.
    void restartJack();

    // Starts the application with appEnvironment, and goes on at once.
    void startApp();
    // Starts the application and waits for its main window.
    void launch();

    // Sends the application a signal and waits for its end, checked as `expected` says.
    void quitBy(int sig, Exit expected = Exit::clean);
    // Waits for the application's end: exit status 0 and no GLib critical in its log.
    void expectCleanExit();

    void focus(xcb_window_t w);
    void key(const std::string& keys);
    // Answers the alert of this title with Return and waits until it is gone.
    void answerAlert(const std::string& title);
    // Answers the audio alert the application shows (title "Unable to configure audio").
    void dismissAudioAlert();
    // Opens Audio Settings from the main window and waits for it to settle: the window and its
    // place on the screen.
    void openAudioSettings(xcb_window_t& settings, Rect& area);

    // Whether the application's first output port feeds a port of `device`.
    bool playsInto(const std::string& device);
    // Whether the application's first input port takes a port of `device`.
    bool listensTo(const std::string& device);
    // Where the application lists a device of the server among its outputs (clients that take
    // audio, in the server's order), or -1.
    int outputItemOf(const std::string& device);
    // Starts jack_latent_client (a device of the server that takes audio, named "latent") and
    // waits until it is one of the outputs.
    void startLatentClient(std::unique_ptr<JackProgram>& latent);
    // The watcher's period is 2 s: two of its ticks and a margin.
    static constexpr auto kTwoWatcherTicks = std::chrono::milliseconds(4500);

    // The texts of the alerts the application showed.
    std::vector<std::string> reportedErrors();
    // Lines of the application's log that contain `text`.
    std::vector<std::string> logLinesWith(const std::string& text);

    std::filesystem::path userDefaultsFile() const;
    // The value of a key in the user's defaults file, as written (escapes and all).
    std::optional<std::string> userDefault(const std::string& key) const;
    // Writes the user's defaults file with a choice of devices and rate, as the application
    // saves it.
    void saveDeviceChoice(const std::string& input, const std::string& output, int rate);
    std::filesystem::path settingsFile() const;
    std::filesystem::path defaultsFile() const;

    OwnDesktop desktop; // first: the members after it connect to its display
    XDisplay x;
    TempDir home;
    JackNameClaim jackClaim;
    // The test's JACK server name: no server runs under it until the test starts one.
    std::string jackName = jackClaim.name();
    std::unique_ptr<JackServer> jack;
    std::unique_ptr<JackTestClient> client;
    std::unique_ptr<AppProcess> app;
    std::vector<std::string> appEnvironment; // NAME=value, for the next start
    xcb_window_t mainWindow = 0;

private:
    void expectExit(Exit expected);
};

} // namespace apptest
