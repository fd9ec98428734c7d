// The host core end to end, as a user runs it: the real plugin through a private JACK server on
// its dummy driver, MIDI from two JACK MIDI ports, state and devices remembered between runs,
// and the audio server going away while the pedal plays.

#include "allocation_counter.h"
#include "headless_driver.h"
#include "jack_fixture.h"
#include "stderr_capture.h"

#include <device_prefs.h>

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace tarnwell_test;
using sa::RtAudio;

constexpr clap_id kParamPot0 = 100;

double paramValue(const std::shared_ptr<Clap::Plugin>& p, clap_id id) {
    double v = -1.0;
    p->paramsExt->get_value(p->clapPlugin, id, &v);
    return v;
}

// The user's saved choice of devices at 48 kHz, so that the stream connects to them.
void chooseDevices(const char* input, const char* output) {
    fxcore::standalone::UserDefaults d;
    d.inputDevice = input;
    d.outputDevice = output;
    d.sampleRate = 48000;
    ASSERT_TRUE(fxcore::standalone::writeUserDefaults(d));
}

void chooseTesterDevices() {
    chooseDevices("tester", "tester");
}

// Starts the stream and waits (at most 10 s) until it runs.
bool audioStarts(HeadlessDriver& driver) {
    driver.startAudio();
    sa::StandaloneHost* host = sa::findStandaloneHost();
    return driver.loop.runUntil([&] { return host->isAudioRunning(); }, 10000);
}

class JackEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // jackd is part of what the tests need installed: a server that does not start fails.
        ASSERT_TRUE(server_.ready()) << "jackd did not start; see " << server_.logPath();
        ASSERT_TRUE(tester_.ok());
    }
    // The host core on the tester's devices (the user's saved choice), its stream running and
    // the tester's sine going in.
    void playOnTester(HeadlessDriver& driver) {
        chooseTesterDevices();
        ASSERT_TRUE(driver.create(RtAudio::UNIX_JACK));
        ASSERT_TRUE(audioStarts(driver));
        tester_.setSine(true);
    }

    TempHome home_;
    JackServer server_{"e2e"};
    JackTester tester_;
};

TEST_F(JackEndToEnd, PlaysFollowsMidiAndRemembersBetweenRuns) {
    chooseTesterDevices();
    {
        HeadlessDriver driver;
        auto plugin = driver.create(RtAudio::UNIX_JACK);
        ASSERT_TRUE(plugin && plugin->clapPlugin);
        EXPECT_EQ(std::filesystem::file_size(home_.pluginFolder() / "defaults.tarnwell"), 252u);
        EXPECT_FALSE(std::filesystem::exists(home_.pluginFolder() / "settings.tarnwell"));
        sa::StandaloneHost* host = sa::findStandaloneHost();
        ASSERT_TRUE(host->hasDevicePrefs) << "the saved devices were found";
        ASSERT_TRUE(audioStarts(driver));
        for (const auto& e : driver.errors()) ADD_FAILURE() << "audio error: " << e;
        EXPECT_EQ(host->streamSampleRate, 48000);
        EXPECT_EQ(host->midiInputs.size(), 2u);

        // A control change on each MIDI port moves its knob. The pair is sent again every half
        // second until it has arrived: JACK may still be settling the new MIDI connections in
        // the first periods after the stream started on a busy machine.
        const auto knobsMoved = [&] {
            return paramValue(plugin, kParamPot0) > 0.99 &&
                   paramValue(plugin, kParamPot0 + 1) < 0.01;
        };
        for (int attempt = 0; attempt < 20 && !knobsMoved(); ++attempt) {
            tester_.sendCC(0, 50, 127);
            tester_.sendCC(1, 51, 0);
            driver.loop.runUntil(knobsMoved, 500);
        }
        EXPECT_TRUE(knobsMoved()) << paramValue(plugin, kParamPot0) << " "
                                  << paramValue(plugin, kParamPot0 + 1);

        // A sine sent in comes back out.
        tester_.setSine(true);
        driver.loop.runFor(500);
        tester_.takePeak();
        driver.loop.runFor(300);
        EXPECT_GT(tester_.takePeak(), 0.05f);
        tester_.setSine(false);
        driver.loop.runFor(500);
        tester_.takePeak();
        driver.loop.runFor(300);
        const float dryAfter = tester_.takePeak();

        // With the reverb switched on by MIDI (a pulse of SW4: each one toggles it), the sound
        // rings on after the sine stops. A loaded server skips a late client's cycle, and a
        // pulse in it is gone: without a tail, the pulse goes again (a pulse that did arrive
        // and a tail too short would switch the reverb off, and the next try on again).
        float wetTail = 0.0f;
        for (int attempt = 0; attempt < 3 && !(wetTail > 0.005f); ++attempt) {
            tester_.sendCC(0, 119, 127);
            driver.loop.runFor(300);
            tester_.setSine(true);
            driver.loop.runFor(1000);
            tester_.setSine(false);
            driver.loop.runFor(60);
            tester_.takePeak();
            driver.loop.runFor(300);
            wetTail = tester_.takePeak();
        }
        EXPECT_GT(wetTail, 0.005f);
        EXPECT_GT(wetTail, 10 * dryAfter);
        for (const auto& e : driver.errors()) ADD_FAILURE() << "audio error: " << e;
        plugin.reset();
        driver.finish();
    }
    ASSERT_TRUE(std::filesystem::exists(home_.pluginFolder() / "settings.tarnwell"));
    {
        // The next start restores the knobs.
        HeadlessDriver driver;
        auto plugin = driver.create(RtAudio::UNIX_JACK);
        ASSERT_TRUE(plugin && plugin->clapPlugin);
        EXPECT_GT(paramValue(plugin, kParamPot0), 0.99);
        EXPECT_LT(paramValue(plugin, kParamPot0 + 1), 0.01);
        plugin.reset();
        driver.finish();
    }
}

// The standalone entry with the plugin's process wrapped to mark the audio thread.
struct MarkingEntry {
    static inline const clap_plugin* real = nullptr;
    static inline clap_plugin wrapped{};
    static inline clap_plugin_factory factory{};
    static inline clap_plugin_entry entry{};

    static const clap_plugin_entry* get() {
        factory.get_plugin_count = [](const clap_plugin_factory*) -> uint32_t { return 1; };
        factory.get_plugin_descriptor = [](const clap_plugin_factory*, uint32_t i) {
            auto* f = static_cast<const clap_plugin_factory*>(
                clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
            return f->get_plugin_descriptor(f, i);
        };
        factory.create_plugin = [](const clap_plugin_factory*, const clap_host* host,
                                   const char* id) -> const clap_plugin* {
            auto* f = static_cast<const clap_plugin_factory*>(
                clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
            real = f->create_plugin(f, host, id);
            if (!real) return nullptr;
            wrapped = *real;
            // The thread that runs the plugin's process is marked at its first block: every
            // later block's whole callback (host and plugin) is counted.
            wrapped.process = [](const clap_plugin*, const clap_process* p) {
                allocationcount::thisThread = true;
                return real->process(real, p);
            };
            return &wrapped;
        };
        entry = clap_entry;
        entry.get_factory = [](const char* id) -> const void* {
            return std::string(id) == CLAP_PLUGIN_FACTORY_ID ? &factory : nullptr;
        };
        return &entry;
    }
};

TEST_F(JackEndToEnd, AudioCallbackAllocatesNothing) {
    chooseTesterDevices();
    HeadlessDriver driver;
    auto plugin = driver.create(RtAudio::UNIX_JACK, MarkingEntry::get());
    ASSERT_TRUE(plugin && plugin->clapPlugin);
    ASSERT_TRUE(audioStarts(driver));
    tester_.setSine(true);
    driver.loop.runFor(300);
    allocationcount::count.store(0);
    const long periods = tester_.periods();
    // Knobs, switches and the reverb from both MIDI ports while audio runs.
    for (int i = 0; i < 20; ++i) {
        tester_.sendCC(i % 2, 50 + i % 6, (i * 13) % 128);
        tester_.sendCC(1 - i % 2, 119, 127);
        driver.loop.runFor(25);
    }
    // Periods longer than the stream was opened with are cut into slices, shorter ones pass.
    ASSERT_TRUE(setPeriod(1024));
    driver.loop.runFor(300);
    ASSERT_TRUE(setPeriod(128));
    driver.loop.runFor(300);
    EXPECT_GT(tester_.periods() - periods, 50) << "audio ran while counting";
    EXPECT_EQ(allocationcount::count.load(), 0);
    plugin.reset();
    driver.finish();
}

TEST_F(JackEndToEnd, ServerDeathIsReportedOnceAndQuitStaysClean) {
    HeadlessDriver driver;
    ASSERT_NO_FATAL_FAILURE(playOnTester(driver));
    sa::StandaloneHost* host = sa::findStandaloneHost();
    driver.loop.runFor(300);

    tester_.close();
    server_.kill(SIGKILL);
    EXPECT_TRUE(driver.loop.runUntil([&] { return !driver.errors().empty(); }, 10000));
    // Later service ticks must not report the same loss again.
    driver.loop.runFor(500);
    EXPECT_EQ(driver.errors().size(), 1u);
    EXPECT_FALSE(host->isAudioRunning());

    const auto before = std::chrono::steady_clock::now();
    driver.finish();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::seconds(5)) << "quit waited for blocks that never come";
    EXPECT_TRUE(std::filesystem::exists(home_.pluginFolder() / "settings.tarnwell"));
}

// What the user does right after the server died with the pedal playing and both MIDI inputs
// open, before the host's service noticed: each must leave no client of the dead server to be
// closed after libjack freed it (an AddressSanitizer report), and a later server brings the
// audio and the MIDI inputs back.
enum class AfterServerDeath { OpenAudioSettings, PressOk, Recovery, Quit };

class JackServerDiesWithMidi : public ::testing::TestWithParam<AfterServerDeath> {
protected:
    TempHome home_;
    JackServer server_{"clients"};
};

TEST_P(JackServerDiesWithMidi, NoClientOfTheDeadServerIsClosedLateAndAudioAndMidiComeBack) {
    ASSERT_TRUE(server_.ready()) << "jackd did not start; see " << server_.logPath();
    chooseTesterDevices();
    HeadlessDriver driver;
    auto plugin = driver.create(RtAudio::UNIX_JACK);
    sa::StandaloneHost* host = sa::findStandaloneHost();
    {
        JackTester tester;
        ASSERT_TRUE(tester.ok());
        ASSERT_TRUE(audioStarts(driver));
        ASSERT_EQ(host->midiInputs.size(), 2u);
        tester.close();
    }
    server_.kill(SIGKILL);
    // libjack's shutdown notification has arrived; the host's service has not run since.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (host->rtAudio->isStreamOpen() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(host->rtAudio->isStreamOpen());
    switch (GetParam()) {
    case AfterServerDeath::OpenAudioSettings:
        host->reprobeAudioSystems();
        EXPECT_TRUE(host->getOutputAudioDevices().empty());
        break;
    case AfterServerDeath::PressOk:
        host->chooseAudioDevices(std::nullopt, std::nullopt, 48000);
        break;
    case AfterServerDeath::Recovery:
        // The 2 s device watcher's tick.
        if (host->audioNeedsRecovery()) host->tryRecoverAudio();
        break;
    case AfterServerDeath::Quit:
        driver.finish();
        return;
    }
    driver.loop.runFor(500);
    // The loss is told, whoever came to the dead stream first.
    if (GetParam() != AfterServerDeath::PressOk) {
        const auto errors = driver.errors();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), std::string(sa::kServerWentAwayText)), 1)
            << "told: " << ::testing::PrintToString(errors);
    }

    ASSERT_TRUE(server_.restart()) << "jackd did not start again; see " << server_.logPath();
    JackTester tester;
    ASSERT_TRUE(tester.ok());
    // The 2 s device watcher's work, done here: a driver made where an earlier test's stood
    // shares its loop's address, which the watcher takes for the loop it already runs on.
    const auto back = [&] { return host->isAudioRunning() && host->midiInputs.size() == 2; };
    for (int tick = 0; tick < 40 && !back(); ++tick) {
        driver.loop.runFor(500);
        if (host->audioNeedsRecovery()) host->tryRecoverAudio();
    }
    EXPECT_TRUE(back()) << "audio and MIDI back on the new server";
    const auto knobMoved = [&] { return paramValue(plugin, kParamPot0) > 0.99; };
    for (int attempt = 0; attempt < 20 && !knobMoved(); ++attempt) {
        tester.sendCC(0, 50, 127);
        driver.loop.runUntil(knobMoved, 500);
    }
    EXPECT_TRUE(knobMoved()) << "a control change reaches the pedal";
    tester.close();
    driver.finish();
}

INSTANTIATE_TEST_SUITE_P(Actions, JackServerDiesWithMidi,
                         ::testing::Values(AfterServerDeath::OpenAudioSettings,
                                           AfterServerDeath::PressOk, AfterServerDeath::Recovery,
                                           AfterServerDeath::Quit),
                         [](const ::testing::TestParamInfo<AfterServerDeath>& info) {
                             switch (info.param) {
                             case AfterServerDeath::OpenAudioSettings:
                                 return std::string("OpenAudioSettings");
                             case AfterServerDeath::PressOk:
                                 return std::string("PressOk");
                             case AfterServerDeath::Recovery:
                                 return std::string("Recovery");
                             case AfterServerDeath::Quit:
                                 return std::string("Quit");
                             }
                             return std::string();
                         });

// The chosen device (a bridge client of its own process) leaves while the pedal plays and
// comes back: the user is told once which device left, the stream is not torn down for it, and
// the stream's ports are connected to the device again when it returns.
TEST(JackDeviceLeaves, TheUserIsToldOnceAndTheStreamIsConnectedAgainWhenItReturns) {
    TempHome home;
    JackServer server("device");
    ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
    RegistrationWatch watch;
    ASSERT_TRUE(watch.ok());
    pid_t device = startDeviceProcess();
    ASSERT_GT(device, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (watch.ports("usbdev:.*").size() < 4 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(watch.ports("usbdev:.*").size(), 4u);
    chooseDevices("usbdev", "usbdev");
    HeadlessDriver driver;
    ASSERT_TRUE(driver.create(RtAudio::UNIX_JACK));
    ASSERT_TRUE(audioStarts(driver));
    sa::StandaloneHost* host = sa::findStandaloneHost();
    const auto connected = [&] {
        return watch.connected("Vellomire:out_1", "usbdev:playback_1") &&
               watch.connected("usbdev:capture_1", "Vellomire:in_1");
    };
    ASSERT_TRUE(connected()) << "playing on " << host->runningOutputName << " from "
                             << host->runningInputName
                             << "; told: " << (driver.errors().empty() ? "" : driver.errors()[0]);
    driver.loop.runFor(500);
    EXPECT_TRUE(driver.errors().empty());

    ::kill(device, SIGKILL);
    ::waitpid(device, nullptr, 0);
    EXPECT_TRUE(driver.loop.runUntil([&] { return !driver.errors().empty(); }, 10000));
    // Two device watcher ticks: the stream stays as it is.
    driver.loop.runFor(4500);
    ASSERT_EQ(driver.errors().size(), 1u);
    EXPECT_NE(driver.errors().front().find("usbdev"), std::string::npos) << driver.errors().front();
    EXPECT_TRUE(host->isAudioRunning());

    device = startDeviceProcess();
    ASSERT_GT(device, 0);
    EXPECT_TRUE(driver.loop.runUntil(connected, 10000)) << "connected again";
    EXPECT_EQ(driver.errors().size(), 1u);
    driver.finish();
    ::kill(device, SIGKILL);
    ::waitpid(device, nullptr, 0);
}

// Waits until the tester hears the sine it sends come back (a peak over 0.05 within 300 ms),
// for at most timeoutMs.
bool toneComesBack(HeadlessDriver& driver, JackTester& tester, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    tester.takePeak();
    while (std::chrono::steady_clock::now() < end) {
        driver.loop.runFor(300);
        if (tester.takePeak() > 0.05f) return true;
    }
    return false;
}

TEST_F(JackEndToEnd, PeriodSizeChangesKeepTheToneAndQuitStaysQuick) {
    HeadlessDriver driver;
    ASSERT_NO_FATAL_FAILURE(playOnTester(driver));
    sa::StandaloneHost* host = sa::findStandaloneHost();
    ASSERT_TRUE(toneComesBack(driver, tester_));
    for (jack_nframes_t frames : {512u, 128u, 1024u, 256u}) {
        ASSERT_TRUE(setPeriod(frames)) << frames;
        EXPECT_TRUE(toneComesBack(driver, tester_)) << "silent after the period became " << frames;
        EXPECT_TRUE(host->isAudioRunning()) << frames;
    }
    for (const auto& e : driver.errors()) ADD_FAILURE() << "audio error: " << e;
    // Quit right after a change: nothing waits for a period that does not come.
    ASSERT_TRUE(setPeriod(512));
    const auto before = std::chrono::steady_clock::now();
    driver.finish();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_TRUE(std::filesystem::exists(home_.pluginFolder() / "settings.tarnwell"));
}

// The impulse's way through the host takes as long as through a client that copies its input
// to its output: the host plays this period's input in this period's output.
TEST(JackLatency, ThroughTheHostEqualsAPassThroughClient) {
    TempHome home;
    JackServer server("latency");
    ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
    ImpulseProbe probe;
    ASSERT_TRUE(probe.ok());
    long plain = -1;
    {
        PassThrough through;
        ASSERT_TRUE(through.ok() && through.wire(probe));
        plain = probe.shortest(3);
    }
    ASSERT_GE(plain, 0) << "the impulse did not come through the pass-through client";
    RecordProperty("frames_through_pass_through", int(plain));

    ASSERT_NO_FATAL_FAILURE(chooseDevices("impulse_src", "impulse_rec"));
    HeadlessDriver driver;
    ASSERT_TRUE(driver.create(RtAudio::UNIX_JACK));
    ASSERT_TRUE(audioStarts(driver));
    driver.loop.runFor(300);
    // The audio runs on the server's thread; the main loop has nothing to do meanwhile.
    const long through = probe.shortest(5);
    RecordProperty("frames_through_host", int(through));
    EXPECT_EQ(through, plain) << "frames through the host; a pass-through client takes " << plain;
    for (const auto& e : driver.errors()) ADD_FAILURE() << "audio error: " << e;
    driver.finish();
}

// A server that stops a few milliseconds after the quit began (as at logout) costs the quit a
// few seconds at most, and the state is still saved.
class JackServerGoesAtQuit : public ::testing::TestWithParam<int> {};

TEST_P(JackServerGoesAtQuit, QuitReturnsWithinSecondsAndSaves) {
    TempHome home;
    JackServer server("logout");
    ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
    JackTester tester;
    ASSERT_TRUE(tester.ok());
    chooseTesterDevices();
    HeadlessDriver driver;
    ASSERT_TRUE(driver.create(RtAudio::UNIX_JACK));
    ASSERT_TRUE(audioStarts(driver));
    tester.setSine(true);
    driver.loop.runFor(300);

    tester.close();
    // The quit's own bound would end this process: the test measures the quit without it.
    sa::setQuitBound(std::chrono::seconds(60), 42);
    const auto before = std::chrono::steady_clock::now();
    std::thread logout([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        server.kill(GetParam());
    });
    driver.finish();
    const auto took = std::chrono::steady_clock::now() - before;
    logout.join();
    EXPECT_LT(took, std::chrono::seconds(8)) << "quit waited on a server that went away";
    RecordProperty("quit_ms",
                   int(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_TRUE(std::filesystem::exists(home.pluginFolder() / "settings.tarnwell"));
}

INSTANTIATE_TEST_SUITE_P(Signals, JackServerGoesAtQuit, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Term" : "Kill");
                         });

// Other clients come and go (every application's stream under PipeWire) while the device lists
// are read: the lists never touch the stream.
// With VELLOMIRE_JACK_CHURN=N in its environment this program is another application instead
// of a test: before any test runs, it opens a client with two ports on the JACK server, activates
// and closes it, N times, and exits 0 when every round went through.
const bool kChurnChild = [] {
    const char* rounds = std::getenv("VELLOMIRE_JACK_CHURN");
    if (!rounds) return false;
    const int n = std::atoi(rounds);
    int done = 0;
    for (int i = 0; i < n; ++i) {
        jack_status_t status{};
        jack_client_t* c = jack_client_open("churn", JackNoStartServer, &status);
        if (!c) continue;
        jack_port_register(c, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_port_register(c, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_activate(c);
        jack_client_close(c);
        ++done;
    }
    std::_Exit(done == n ? 0 : 1);
}();

// Starts this program as a churning client (see kChurnChild); its pid, or -1.
pid_t startChurnProcess(int rounds) {
    return startSelfAs("churn", "VELLOMIRE_JACK_CHURN=" + std::to_string(rounds));
}

TEST_F(JackEndToEnd, ClientsComingAndGoingWhileListingLeaveTheStreamRunning) {
    HeadlessDriver driver;
    ASSERT_NO_FATAL_FAILURE(playOnTester(driver));
    sa::StandaloneHost* host = sa::findStandaloneHost();
    ASSERT_TRUE(toneComesBack(driver, tester_));

    // Other applications are other processes: this program again, as the churning client.
    const pid_t churn = startChurnProcess(50);
    ASSERT_GT(churn, 0);
    size_t lists = 0;
    int wstatus = 0;
    while (::waitpid(churn, &wstatus, WNOHANG) == 0) {
        (void)host->getOutputAudioDevices();
        (void)host->getInputAudioDevices();
        ++lists;
        driver.loop.runFor(1);
    }
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0)
        << "the churning client did not come and go 50 times (status " << wstatus << ")";
    EXPECT_TRUE(host->isAudioRunning());
    EXPECT_TRUE(toneComesBack(driver, tester_)) << "after " << lists << " listings";
    for (const auto& e : driver.errors()) ADD_FAILURE() << "audio error: " << e;
    driver.finish();
}

std::vector<std::string> namesOf(const std::vector<RtAudio::DeviceInfo>& devices) {
    std::vector<std::string> names;
    for (const auto& d : devices) names.push_back(d.name);
    return names;
}

// Start-up opens one JACK client for audio (the MIDI inputs keep their own), and the device
// lists offer the other clients, each where it has ports for that direction, never the
// application itself. The same when JACK is the first audio system found (the application's
// own choice) as when it is asked for.
class JackDevices : public ::testing::TestWithParam<RtAudio::Api> {};

TEST_P(JackDevices, OneClientForAudioAndTheListsOfferOnlyOtherClients) {
    TempHome home;
    JackServer server("devices");
    ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
    JackTester tester;
    ASSERT_TRUE(tester.ok());
    // A client that only plays and one that only records.
    jack_status_t status{};
    jack_client_t* sink = jack_client_open("sink_only", JackNoStartServer, &status);
    jack_client_t* source = jack_client_open("source_only", JackNoStartServer, &status);
    ASSERT_TRUE(sink && source);
    jack_port_register(sink, "playback_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_port_register(source, "capture_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // From here on every client that registers is the application's.
    RegistrationWatch watch;
    ASSERT_TRUE(watch.ok());
    size_t namesAtStart = 0;

    {
        HeadlessDriver driver;
        ASSERT_TRUE(driver.create(GetParam()));
        ASSERT_TRUE(audioStarts(driver));
        sa::StandaloneHost* host = sa::findStandaloneHost();
        EXPECT_EQ(host->audio()->getCurrentApi(), RtAudio::UNIX_JACK);
        // The first start takes the server's own ports.
        EXPECT_EQ(host->audio()->getDeviceInfo(host->outputDeviceId).name, "system");
        EXPECT_EQ(host->audio()->getDeviceInfo(host->inputDeviceId).name, "system");
        EXPECT_EQ(host->streamSampleRate, 48000);

        std::vector<std::string> audioClients;
        namesAtStart = watch.names().size();
        for (const std::string& name : watch.names())
            if (name.rfind("RtMidi", 0) != 0 && name != "probe") audioClients.push_back(name);
        EXPECT_EQ(audioClients, std::vector<std::string>{"Vellomire"});
        // Its ports, named as users expect, on the server's own.
        EXPECT_EQ(watch.ports("^Vellomire:"),
                  (std::vector<std::string>{"Vellomire:in_1", "Vellomire:in_2", "Vellomire:out_1",
                                            "Vellomire:out_2"}));
        // The server shows new connections to its clients from its next cycle on.
        const auto linked = [&](const char* from, const char* to) {
            return waitFor([&] { return watch.connected(from, to); });
        };
        EXPECT_TRUE(linked("system:capture_1", "Vellomire:in_1"));
        EXPECT_TRUE(linked("system:capture_2", "Vellomire:in_2"));
        EXPECT_TRUE(linked("Vellomire:out_1", "system:playback_1"));
        EXPECT_TRUE(linked("Vellomire:out_2", "system:playback_2"));

        // An output-only stream (the user's "No Input") has no input ports; the client stays.
        host->startAudioThreadOn(0, 2, false, host->outputDeviceId, 2, true, 48000);
        ASSERT_TRUE(host->isAudioRunning());
        EXPECT_EQ(watch.ports("^Vellomire:"),
                  (std::vector<std::string>{"Vellomire:out_1", "Vellomire:out_2"}));

        const std::vector<std::string> outputs = namesOf(host->getOutputAudioDevices());
        const std::vector<std::string> inputs = namesOf(host->getInputAudioDevices());
        EXPECT_EQ(outputs, (std::vector<std::string>{"system", "tester", "sink_only"}));
        EXPECT_EQ(inputs, (std::vector<std::string>{"system", "tester", "source_only"}));
        for (const auto& d : host->getOutputAudioDevices()) {
            EXPECT_EQ(d.currentSampleRate, 48000u) << d.name;
            EXPECT_EQ(d.preferredSampleRate, 48000u) << d.name;
        }
        for (const auto& e : driver.errors()) ADD_FAILURE() << "audio error: " << e;
        driver.finish();
    }
    EXPECT_EQ(watch.names().size(), namesAtStart) << "a later stream opened another client";
    jack_client_close(sink);
    jack_client_close(source);
}

INSTANTIATE_TEST_SUITE_P(Apis, JackDevices,
                         ::testing::Values(RtAudio::UNIX_JACK, RtAudio::UNSPECIFIED),
                         [](const ::testing::TestParamInfo<RtAudio::Api>& info) {
                             return std::string(info.param == RtAudio::UNIX_JACK ? "Jack"
                                                                                 : "FirstFound");
                         });

TEST(JackWithoutServer, DriverKeepsRunningAndReportsTheAudioError) {
    TempHome home;
    // A server name nobody uses.
    ::setenv("JACK_DEFAULT_SERVER", ("vellomire-none-" + std::to_string(::getpid())).c_str(), 1);
    HeadlessDriver driver;
    auto plugin = driver.create(RtAudio::UNIX_JACK);
    ASSERT_TRUE(plugin && plugin->clapPlugin);
    driver.startAudio();
    driver.loop.runFor(300);
    EXPECT_FALSE(driver.errors().empty());
    EXPECT_FALSE(sa::findStandaloneHost()->isAudioRunning());
    // The plugin is still there for the user: the knobs still answer.
    EXPECT_GE(paramValue(plugin, kParamPot0), 0.0);
    plugin.reset();
    driver.finish();
    EXPECT_TRUE(std::filesystem::exists(home.pluginFolder() / "settings.tarnwell"));
}

void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// With no audio system at all (no JACK server, no PulseAudio server, no sound card), the start
// and every later try (the settings window's re-probe every 2 s, the MIDI inputs opened again)
// write each cause once on standard error, not once per try: whether the host asked for JACK or
// took the first system that answers, which probes the installed library's systems too.
TEST(JackWithoutServer, StandardErrorTellsEachCauseOnce) {
    // As the application does at start: alsa-lib's own lines (every configuration it fails to
    // open on a machine without sound cards) go nowhere.
    snd_lib_error_set_handler(quietAlsaError);
    const std::filesystem::path noPulse = std::filesystem::temp_directory_path() /
                                          ("vellomire-no-pulse-" + std::to_string(::getpid())) /
                                          "native";
    ::setenv("PULSE_SERVER", ("unix:" + noPulse.string()).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    for (const RtAudio::Api api : {RtAudio::UNIX_JACK, RtAudio::UNSPECIFIED}) {
        SCOPED_TRACE(api == RtAudio::UNIX_JACK ? "JACK" : "first system that answers");
        TempHome home;
        ::setenv("JACK_DEFAULT_SERVER", ("vellomire-none-" + std::to_string(::getpid())).c_str(),
                 1);
        const std::map<std::string, int> lines = standardErrorLines([&] {
            HeadlessDriver driver;
            auto plugin = driver.create(api);
            driver.startAudio();
            driver.loop.runFor(300);
            sa::StandaloneHost* host = sa::findStandaloneHost();
            for (int i = 0; i < 4; ++i) {
                host->reprobeAudioSystems();
                (void)host->getOutputAudioDevices();
                (void)host->refreshAudioSystemsForLists();
                host->reopenMIDIInputs();
                driver.loop.runFor(100);
            }
            EXPECT_FALSE(host->isAudioRunning());
            plugin.reset();
            driver.finish();
        });
        EXPECT_FALSE(lines.empty()) << "the missing server is told";
        for (const auto& [line, n] : lines) EXPECT_EQ(n, 1) << line;
    }
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("JACK_NO_START_SERVER");
    snd_lib_error_set_handler(nullptr);
}

} // namespace
