// The built application keeps the user's device choice on a real JACK server: a saved device the
// server runs at another rate, a first start without capture ports, a saved device that arrives
// after the start, and a server that starts after the application. The watcher's 2 s look moves
// the stream; nobody opens Audio Settings.

#include "app_harness.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace apptest {
namespace {

using namespace std::chrono_literals;

class AppDeviceFollow : public AppFixture {
protected:
    // These tests look at where the stream goes; the end of a quit is all they ask of it.
    void quit() { quitBy(SIGTERM, Exit::any); }

    std::unique_ptr<JackProgram> latent;
};

// Saved at 44.1 kHz; the server runs at 48 kHz, the only rate a JACK device offers. The saved
// device plays at the server's rate, and the choice and its rate stay saved.
TEST_F(AppDeviceFollow, ASavedDeviceTheServerRunsAtAnotherRatePlaysAndStaysSaved) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(startLatentClient(latent));
    saveDeviceChoice("system", "latent", 44100);
    startApp();
    EXPECT_TRUE(waitFor([&] { return playsInto("latent") && listensTo("system"); }, 30s))
        << "Vellomire:out_1 goes to "
        << ::testing::PrintToString(client->connections("Vellomire:out_1")) << "; log:\n"
        << app->log();
    std::this_thread::sleep_for(kTwoWatcherTicks);
    EXPECT_TRUE(playsInto("latent"));
    EXPECT_EQ(userDefault(kOutputKey), "latent");
    EXPECT_EQ(userDefault(kInputKey), "system");
    EXPECT_EQ(userDefault(kRateKey), "44100");
    EXPECT_TRUE(reportedErrors().empty()) << reportedErrors()[0];
    ASSERT_NO_FATAL_FAILURE(quit());
    EXPECT_EQ(userDefault(kOutputKey), "latent");
}

// The first start finds no capture ports: that is no choice of "No Input". The next start, with
// capture ports there, listens to them.
TEST_F(AppDeviceFollow, AFirstStartWithoutCapturePortsLeavesTheInputToTheNextStart) {
    // The test's client, whose outputs would be an input device, joins once the stream runs.
    ASSERT_NO_FATAL_FAILURE(startServer(0));
    startApp();
    ASSERT_TRUE(waitFor([&] { return userDefault(kOutputKey) == "system"; }, 30s)) << app->log();
    ASSERT_NO_FATAL_FAILURE(startClient());
    EXPECT_TRUE(playsInto("system"));
    EXPECT_TRUE(client->connections("Vellomire:in_1").empty());
    std::this_thread::sleep_for(kTwoWatcherTicks);
    EXPECT_EQ(userDefault(kInputKey), std::nullopt) << "saved as the user's \"No Input\"";
    ASSERT_NO_FATAL_FAILURE(quit());

    client.reset();
    jack->stop(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(restartJack());
    startApp();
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
    saveDeviceChoice("system", "latent", 48000);
    startApp();
    ASSERT_TRUE(waitFor([&] { return playsInto("system"); }, 30s)) << app->log();
    ASSERT_TRUE(waitFor([&] { return !reportedErrors().empty(); }, 10s)) << app->log();
    EXPECT_NE(reportedErrors()[0].find("\u201clatent\u201d"), std::string::npos)
        << reportedErrors()[0];
    EXPECT_NE(reportedErrors()[0].find("used again once the device is back"), std::string::npos)
        << reportedErrors()[0];

    ASSERT_NO_FATAL_FAILURE(startLatentClient(latent));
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
    EXPECT_EQ(reportedErrors().size(), 1u) << app->log();
    EXPECT_EQ(userDefault(kOutputKey), "latent");
    ASSERT_NO_FATAL_FAILURE(quit());
}

// No server at the start (the alert says so); one started later is played on, found by the
// watcher's look.
TEST_F(AppDeviceFollow, AServerStartedAfterTheApplicationIsPlayedOn) {
    // No server runs under the test's JACK name yet.
    startApp();
    ASSERT_TRUE(waitFor([&] { return !reportedErrors().empty(); }, 30s)) << app->log();
    EXPECT_NE(reportedErrors()[0].find("No audio system was found"), std::string::npos)
        << reportedErrors()[0];
    ASSERT_NO_FATAL_FAILURE(restartJack());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return playsInto("system") && listensTo("system"); }, 20s))
        << "the server was not used; log:\n"
        << app->log();
    std::printf("[ measured ] the stream ran on the new server after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
    EXPECT_EQ(reportedErrors().size(), 1u) << app->log();
    ASSERT_NO_FATAL_FAILURE(quit());
}

} // namespace
} // namespace apptest
