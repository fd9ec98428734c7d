// The process's libjack clients when their server dies: libjack frees every client of a dead
// server at the next client opened anywhere in the process, so the audio layer must have closed
// its own (the stream's client and the JACK MIDI inputs') by then, whatever opens next. Run under
// AddressSanitizer, a client closed after libjack freed it is a report. Also: calls that return
// after the back end stopped waiting for them leave no client behind, and libjack's threads may
// be cancelled inside the handler of libjack's texts and inside our callbacks.

#include "jack_fixture.h"
#include "jack_streams.h"

#include <fake_backend.h>
#include <jack_clients.h>
#include <rt_backend.h>

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace tarnwell_test;
using sa::RtAudio;

// JACK MIDI inputs on every MIDI port there is (the tester's two), as the host opens them.
std::vector<std::unique_ptr<sa::RtMidiIn>> openMidiInputs() {
    sa::RtMidiIn::setPreferredMidiApi(RtAudio::UNIX_JACK);
    std::vector<std::unique_ptr<sa::RtMidiIn>> inputs;
    sa::RtMidiIn probe;
    for (unsigned int i = 0; i < probe.getPortCount(); ++i) {
        auto in = std::make_unique<sa::RtMidiIn>();
        in->openPort(i);
        inputs.push_back(std::move(in));
    }
    return inputs;
}

// JACK MIDI inputs on the tester's two MIDI ports, the tester gone afterwards: the inputs'
// clients are the process's only ones on the server.
std::vector<std::unique_ptr<sa::RtMidiIn>> inputsOfAGoneTester() {
    JackTester tester;
    if (!tester.ok()) return {};
    std::vector<std::unique_ptr<sa::RtMidiIn>> inputs = openMidiInputs();
    tester.close();
    return inputs;
}

// What opens the first libjack client after the server died.
enum class NextOpen {
    // Another client of the process (a plain jack_client_open), once the 80 ms service has seen
    // the loss; then the device list.
    OtherClientAfterService,
    // The audio back end itself, listing devices, before any service ran.
    AudioBackEnd,
    // A new JACK MIDI input, before any service ran.
    MidiInput,
};

class LostServerClients : public ::testing::TestWithParam<NextOpen> {};

TEST_P(LostServerClients, AreClosedBeforeTheNextClientOpensAndALaterServerServesAgain) {
    JackServer server("clients");
    ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
    std::vector<std::unique_ptr<sa::RtMidiIn>> inputs = inputsOfAGoneTester();
    ASSERT_EQ(inputs.size(), 2u);
    RtAudio audio(RtAudio::UNIX_JACK, [](sa::RtAudioErrorType, const std::string&) {});
    std::atomic<long> calls{0};
    ASSERT_TRUE(playOn(audio, "system", calls));

    server.kill(SIGKILL);
    // libjack's shutdown notification has reached the stream's client.
    ASSERT_TRUE(waitFor([&] { return !audio.isStreamOpen(); }));
    switch (GetParam()) {
    case NextOpen::OtherClientAfterService: {
        ASSERT_TRUE(waitFor([&] { return audio.checkStreamLost(); }));
        jack_status_t status{};
        jack_client_t* other = jack_client_open("other", JackNoStartServer, &status);
        EXPECT_EQ(other, nullptr);
        EXPECT_TRUE(audio.getDeviceIds().empty());
        break;
    }
    case NextOpen::AudioBackEnd:
        EXPECT_TRUE(audio.getDeviceIds().empty());
        break;
    case NextOpen::MidiInput: {
        sa::RtMidiIn another;
        EXPECT_EQ(another.getPortCount(), 0u);
        break;
    }
    }
    // The inputs of the dead server close without calling into it again.
    inputs.clear();
    (void)audio.checkStreamLost();

    ASSERT_TRUE(server.restart()) << "jackd did not start again; see " << server.logPath();
    JackTester tester;
    ASSERT_TRUE(tester.ok());
    EXPECT_TRUE(waitFor([&] { return idOf(audio, "system") != 0; }));
    audio.closeStream();
    EXPECT_TRUE(playOn(audio, "system", calls)) << "the stream runs on the new server";
    inputs = openMidiInputs();
    EXPECT_EQ(inputs.size(), 2u) << "MIDI inputs open on the new server";
    inputs.clear();
    audio.closeStream();
}

INSTANTIATE_TEST_SUITE_P(Opens, LostServerClients,
                         ::testing::Values(NextOpen::OtherClientAfterService,
                                           NextOpen::AudioBackEnd, NextOpen::MidiInput),
                         [](const ::testing::TestParamInfo<NextOpen>& info) {
                             switch (info.param) {
                             case NextOpen::OtherClientAfterService:
                                 return std::string("OtherClientAfterService");
                             case NextOpen::AudioBackEnd:
                                 return std::string("AudioBackEnd");
                             case NextOpen::MidiInput:
                                 return std::string("MidiInput");
                             }
                             return std::string();
                         });

// JACK MIDI inputs are the process's only libjack clients (the audio runs on another system, or
// is being replaced) when their server dies: the next libjack open anywhere would free them, so
// the loss must be noted through the inputs' own clients and they be closed first.
enum class OpenAfterMidiAlone { AudioSystems, MidiInput };

class LostServerMidiAlone : public ::testing::TestWithParam<OpenAfterMidiAlone> {};

TEST_P(LostServerMidiAlone, IsClosedBeforeTheNextOpenAndItsInputsCloseSafely) {
    JackServer server("midialone");
    ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
    std::vector<std::unique_ptr<sa::RtMidiIn>> inputs = inputsOfAGoneTester();
    ASSERT_EQ(inputs.size(), 2u);
    server.kill(SIGKILL);
    if (GetParam() == OpenAfterMidiAlone::AudioSystems) {
        // A look at the audio systems, JACK first, as the application's re-probe makes.
        RtAudio audio(RtAudio::UNSPECIFIED, [](sa::RtAudioErrorType, const std::string&) {});
        EXPECT_NE(audio.getCurrentApi(), RtAudio::UNIX_JACK);
    } else {
        sa::RtMidiIn another;
        EXPECT_EQ(another.getPortCount(), 0u);
    }
    inputs.clear();

    ASSERT_TRUE(server.restart()) << "jackd did not start again; see " << server.logPath();
    JackTester tester;
    ASSERT_TRUE(tester.ok());
    inputs = openMidiInputs();
    EXPECT_EQ(inputs.size(), 2u) << "MIDI inputs open on the new server";
}

INSTANTIATE_TEST_SUITE_P(Opens, LostServerMidiAlone,
                         ::testing::Values(OpenAfterMidiAlone::AudioSystems,
                                           OpenAfterMidiAlone::MidiInput),
                         [](const ::testing::TestParamInfo<OpenAfterMidiAlone>& info) {
                             return std::string(info.param == OpenAfterMidiAlone::AudioSystems
                                                    ? "AudioSystems"
                                                    : "MidiInput");
                         });

// A server that stops answering for a while (stopped with SIGSTOP) makes a client open or a
// port registration outlast the back end's wait. Once the server answers again, what finished
// late is closed by the thread that waited for it: no client of the application's name stays
// behind, the next client gets that name, and no listing offers the application as a device.
enum class LateCall { ClientOpen, PortRegistration };

class LateCalls : public ::testing::TestWithParam<LateCall> {};

TEST_P(LateCalls, LeaveNoClientBehindAndTheNextClientHasTheApplicationsName) {
    JackServer server("late");
    ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
    jack_status_t status{};
    jack_client_t* raw = jack_client_open("observer", JackNoStartServer, &status);
    ASSERT_NE(raw, nullptr);
    RtAudio audio(RtAudio::UNIX_JACK, [](sa::RtAudioErrorType, const std::string&) {});
    std::atomic<long> calls{0};
    unsigned int system = 0;
    if (GetParam() == LateCall::PortRegistration) {
        system = idOf(audio, "system");
        ASSERT_NE(system, 0u);
    }

    server.signal(SIGSTOP);
    if (GetParam() == LateCall::ClientOpen) {
        EXPECT_TRUE(audio.getDeviceIds().empty()) << "the open is given up";
    } else {
        RtAudio::StreamParameters out{system, 2, 0};
        unsigned int frames = 256;
        EXPECT_NE(
            audio.openStream(&out, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames, silence, &calls),
            sa::RTAUDIO_NO_ERROR)
            << "the registration is given up";
    }
    server.signal(SIGCONT);

    EXPECT_TRUE(waitFor([&] { return !clientExists(raw, "Vellomire"); }, 20000))
        << "the late client was closed";
    EXPECT_TRUE(waitFor([&] { return idOf(audio, "system") != 0; }, 20000));
    const std::vector<std::string> names = audio.getDeviceNames();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind("Vellomire", 0) == 0; }),
              0)
        << "no ghost of the application is listed as a device";
    EXPECT_TRUE(playOn(audio, "system", calls));
    EXPECT_TRUE(clientExists(raw, "Vellomire")) << "the new client has the plain name";
    EXPECT_FALSE(clientExists(raw, "Vellomire-01"));
    audio.closeStream();
    jack_client_close(raw);
}

INSTANTIATE_TEST_SUITE_P(Calls, LateCalls,
                         ::testing::Values(LateCall::ClientOpen, LateCall::PortRegistration),
                         [](const ::testing::TestParamInfo<LateCall>& info) {
                             return std::string(info.param == LateCall::ClientOpen
                                                    ? "ClientOpen"
                                                    : "PortRegistration");
                         });

// The device the stream is connected to leaves (its client dies, as a bridge does when the
// interface is unplugged) and comes back: the departure is reported once, naming the device,
// and the stream's ports are connected to the device again when its ports are back. While the
// device is there, the service reports nothing.
TEST(JackDeviceConnections, ADeviceThatLeavesIsReportedOnceAndConnectedAgainWhenItReturns) {
    JackServer server("device");
    ASSERT_TRUE(server.ready()) << "jackd did not start; see " << server.logPath();
    RegistrationWatch watch;
    ASSERT_TRUE(watch.ok());
    pid_t device = startDeviceProcess();
    ASSERT_GT(device, 0);
    ErrorLog log;
    RtAudio audio(RtAudio::UNIX_JACK, log.callback());
    unsigned int id = 0;
    // Listed from its first port on: it is used once all four are there.
    ASSERT_TRUE(waitFor([&] {
        id = idOf(audio, "usbdev");
        if (id == 0) return false;
        const RtAudio::DeviceInfo info = audio.getDeviceInfo(id);
        return info.outputChannels == 2 && info.inputChannels == 2;
    }));
    RtAudio::StreamParameters out{id, 2, 0}, in{id, 2, 0};
    unsigned int frames = 256;
    std::atomic<long> calls{0};
    const sa::RtAudioCallback count = [](void* o, void*, unsigned int n, double,
                                         sa::RtAudioStreamStatus, void* user) {
        std::fill_n(static_cast<float*>(o), 2 * n, 0.0f);
        static_cast<std::atomic<long>*>(user)->fetch_add(1);
        return 0;
    };
    ASSERT_EQ(audio.openStream(&out, &in, sa::RTAUDIO_FLOAT32, 48000, &frames, count, &calls),
              sa::RTAUDIO_NO_ERROR);
    ASSERT_EQ(audio.startStream(), sa::RTAUDIO_NO_ERROR);
    const auto allConnected = [&] {
        return watch.connected("Vellomire:out_1", "usbdev:playback_1") &&
               watch.connected("Vellomire:out_2", "usbdev:playback_2") &&
               watch.connected("usbdev:capture_1", "Vellomire:in_1") &&
               watch.connected("usbdev:capture_2", "Vellomire:in_2");
    };
    ASSERT_TRUE(allConnected());
    const auto serviceFor = [&](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_FALSE(audio.checkStreamLost());
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
    };
    serviceFor(500);
    EXPECT_EQ(log.count(), 0u) << "nothing to report while the device is there";

    ::kill(device, SIGKILL);
    ::waitpid(device, nullptr, 0);
    EXPECT_TRUE(waitFor([&] {
        EXPECT_FALSE(audio.checkStreamLost());
        return log.countOf(sa::RTAUDIO_DEVICE_DISCONNECT) > 0;
    }));
    serviceFor(500);
    EXPECT_EQ(log.countOf(sa::RTAUDIO_DEVICE_DISCONNECT), 1u) << "reported once";
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        ASSERT_FALSE(log.entries.empty());
        EXPECT_NE(log.entries.front().second.find("usbdev"), std::string::npos)
            << log.entries.front().second;
    }

    device = startDeviceProcess();
    ASSERT_GT(device, 0);
    EXPECT_TRUE(waitFor([&] {
        EXPECT_FALSE(audio.checkStreamLost());
        return allConnected();
    })) << "connected again when the device is back";
    const long before = calls.load();
    EXPECT_TRUE(waitFor([&] { return calls.load() > before + 10; })) << "the stream runs on";
    serviceFor(300);
    EXPECT_EQ(log.countOf(sa::RTAUDIO_DEVICE_DISCONNECT), 1u);
    audio.closeStream();
    ::kill(device, SIGKILL);
    ::waitpid(device, nullptr, 0);
}

} // namespace
