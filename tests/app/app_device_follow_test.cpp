// The built application keeps the user's device choice on a real JACK server: a saved device the
// server runs at another rate, a first start without capture ports, a saved device that arrives
// after the start, and a server that starts after the application. The watcher's 2 s look moves
// the stream; nobody opens Audio Settings.

#include "app_harness.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kInputKey = "FXCoreAudioInputDevice";
constexpr const char* kOutputKey = "FXCoreAudioOutputDevice";
constexpr const char* kRateKey = "FXCoreAudioSampleRate";
// The watcher's period is 2 s: two of its looks and a margin.
constexpr auto kTwoWatcherTicks = 4500ms;

class AppDeviceFollow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set";
    }

    void startJack() {
        jack = startJackServer(jackName);
        ASSERT_TRUE(jack->ready()) << "jackd did not start:\n" << jack->log();
        startClient();
    }
    // The test's own JACK client, which looks at the graph.
    void startClient() {
        client = std::make_unique<JackTestClient>(jackName);
        ASSERT_TRUE(client->ok());
    }
    void launch() {
        app = std::make_unique<AppProcess>(AppProcess::Options{home.path(), jackName, true});
    }
    void quit() {
        app->signal(SIGTERM);
        ASSERT_TRUE(app->waitExit(30s)) << "did not quit; log:\n" << app->log();
    }

    fs::path userDefaultsFile() const {
        return home.path() / "config" / "tarnwell-standalone" / "user-defaults.ini";
    }
    void saveChoice(const char* input, const char* output, int rate) {
        fs::create_directories(userDefaultsFile().parent_path());
        std::ofstream(userDefaultsFile()) << "[UserDefaults]\n"
                                          << kInputKey << "=" << input << "\n"
                                          << kOutputKey << "=" << output << "\n"
                                          << kRateKey << "=" << rate << "\n";
    }
    std::optional<std::string> userDefault(const char* key) const {
        return keyFileValue(userDefaultsFile(), key);
    }
    bool playsInto(const std::string& device) {
        return client->connectedToClient("Vellomire:out_1", device);
    }
    bool listensTo(const std::string& device) {
        return client->connectedToClient("Vellomire:in_1", device);
    }
    std::vector<std::string> reported() { return reportedErrors(app->log()); }
    // jack_latent_client: a device of the server that takes audio, named "latent".
    void startLatent() {
        latent =
            std::make_unique<JackProgram>(jackName, std::vector<std::string>{"jack_latent_client"});
        ASSERT_TRUE(waitFor(
            [&] {
                const std::vector<std::string> devices =
                    client->audioClients(JackPortIsInput, "Vellomire");
                return std::find(devices.begin(), devices.end(), "latent") != devices.end();
            },
            20s));
    }

    TempDir home;
    std::string jackName;
    std::unique_ptr<JackServer> jack;
    std::unique_ptr<JackTestClient> client;
    std::unique_ptr<JackProgram> latent;
    std::unique_ptr<AppProcess> app;
};

// Saved at 44.1 kHz; the server runs at 48 kHz, the only rate a JACK device offers. The saved
// device plays at the server's rate, and the choice and its rate stay saved.
TEST_F(AppDeviceFollow, ASavedDeviceTheServerRunsAtAnotherRatePlaysAndStaysSaved) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(startLatent());
    saveChoice("system", "latent", 44100);
    launch();
    EXPECT_TRUE(waitFor([&] { return playsInto("latent") && listensTo("system"); }, 30s))
        << "Vellomire:out_1 goes to "
        << ::testing::PrintToString(client->connections("Vellomire:out_1")) << "; log:\n"
        << app->log();
    std::this_thread::sleep_for(kTwoWatcherTicks);
    EXPECT_TRUE(playsInto("latent"));
    EXPECT_EQ(userDefault(kOutputKey), "latent");
    EXPECT_EQ(userDefault(kInputKey), "system");
    EXPECT_EQ(userDefault(kRateKey), "44100");
    EXPECT_TRUE(reported().empty()) << reported()[0];
    ASSERT_NO_FATAL_FAILURE(quit());
    EXPECT_EQ(userDefault(kOutputKey), "latent");
}

// The first start finds no capture ports: that is no choice of "No Input". The next start, with
// capture ports there, listens to them.
TEST_F(AppDeviceFollow, AFirstStartWithoutCapturePortsLeavesTheInputToTheNextStart) {
    // The test's client, whose outputs would be an input device, joins once the stream runs.
    jack = startJackServer(jackName, 0);
    ASSERT_TRUE(jack->ready()) << "jackd did not start:\n" << jack->log();
    launch();
    ASSERT_TRUE(waitFor([&] { return userDefault(kOutputKey) == "system"; }, 30s)) << app->log();
    ASSERT_NO_FATAL_FAILURE(startClient());
    EXPECT_TRUE(playsInto("system"));
    EXPECT_TRUE(client->connections("Vellomire:in_1").empty());
    std::this_thread::sleep_for(kTwoWatcherTicks);
    EXPECT_EQ(userDefault(kInputKey), std::nullopt) << "saved as the user's \"No Input\"";
    ASSERT_NO_FATAL_FAILURE(quit());

    client.reset();
    jack->stop(SIGTERM);
    jack = std::make_unique<JackServer>(jackName);
    ASSERT_TRUE(jack->ready()) << jack->log();
    ASSERT_NO_FATAL_FAILURE(startClient());
    launch();
    EXPECT_TRUE(waitFor([&] { return playsInto("system") && listensTo("system"); }, 30s))
        << "the capture ports are not listened to; log:\n"
        << app->log();
    EXPECT_TRUE(waitFor([&] { return userDefault(kInputKey) == "system"; }, 10s));
    ASSERT_NO_FATAL_FAILURE(quit());
}

// The saved output is absent at the start: the alert promises it is used once it is back, and
// when it arrives the stream moves to it within a few of the watcher's looks, without a word.
TEST_F(AppDeviceFollow, ASavedDeviceThatArrivesAfterTheStartIsPlayedInto) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    saveChoice("system", "latent", 48000);
    launch();
    ASSERT_TRUE(waitFor([&] { return playsInto("system"); }, 30s)) << app->log();
    ASSERT_TRUE(waitFor([&] { return !reported().empty(); }, 10s)) << app->log();
    EXPECT_NE(reported()[0].find("\u201clatent\u201d"), std::string::npos) << reported()[0];
    EXPECT_NE(reported()[0].find("used again once the device is back"), std::string::npos)
        << reported()[0];

    ASSERT_NO_FATAL_FAILURE(startLatent());
    const auto arrived = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return playsInto("latent"); }, 15s))
        << "Vellomire:out_1 goes to "
        << ::testing::PrintToString(client->connections("Vellomire:out_1")) << "; log:\n"
        << app->log();
    std::printf("[ measured ] the stream moved to the arrived device after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - arrived)
                                           .count()));
    EXPECT_TRUE(waitFor([&] { return listensTo("system"); }, 10s));
    EXPECT_EQ(reported().size(), 1u) << app->log();
    EXPECT_EQ(userDefault(kOutputKey), "latent");
    ASSERT_NO_FATAL_FAILURE(quit());
}

// No server at the start (the alert says so); one started later is played on, found by the
// watcher's look.
TEST_F(AppDeviceFollow, AServerStartedAfterTheApplicationIsPlayedOn) {
    jackName = appJackName(3); // no server runs under this name yet
    launch();
    ASSERT_TRUE(waitFor([&] { return !reported().empty(); }, 30s)) << app->log();
    EXPECT_NE(reported()[0].find("No audio system was found"), std::string::npos) << reported()[0];
    jack = std::make_unique<JackServer>(jackName);
    ASSERT_TRUE(jack->ready()) << jack->log();
    ASSERT_NO_FATAL_FAILURE(startClient());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return playsInto("system") && listensTo("system"); }, 20s))
        << "the server was not used; log:\n"
        << app->log();
    std::printf("[ measured ] the stream ran on the new server after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
    EXPECT_EQ(reported().size(), 1u) << app->log();
    ASSERT_NO_FATAL_FAILURE(quit());
}

} // namespace
} // namespace apptest
