// The built application on a JACK server that stops answering (stopped with SIGSTOP, as a stuck
// driver or a suspended machine does) while it plays with a JACK MIDI input and Audio Settings
// open: the loss is told, and whatever the user does next, the window keeps answering and the
// quit ends within its bound with the state saved.

#include "app_harness.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kAlertTitle = "Unable to configure audio";
constexpr const char* kSettingsTitle = "Audio/MIDI Settings";

// How a quit comes: a signal from the session, or Ctrl+Q.
class AppJackHang : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set";
        ASSERT_TRUE(x.ok()) << "cannot open the X display";
    }

    void TearDown() override {
        // A stopped server ends only once it runs again.
        if (jack) jack->signal(SIGCONT);
    }

    void focus(xcb_window_t w) {
        xdotool("windowfocus " + std::to_string(w));
        std::this_thread::sleep_for(300ms);
    }
    void key(const std::string& keys) { xdotool("key --clearmodifiers " + keys); }

    // Whether the application's first output feeds the server's system device.
    bool playsIntoSystem() {
        for (const std::string& port : client->connections("Vellomire:out_1"))
            if (port.rfind("system:", 0) == 0) return true;
        return false;
    }

    // Whether the main window answers: Audio Settings opens from it (Ctrl+comma) and closes
    // again (Escape) within a few seconds. An alert in the way (the OK may tell of no audio
    // system) is answered first.
    bool windowAnswers() {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (const auto alert = x.findTopLevel(app->id(), kAlertTitle)) {
                focus(*alert);
                key("Return");
                waitFor([&] { return !x.findTopLevel(app->id(), kAlertTitle); }, 5s);
                continue;
            }
            focus(mainWindow);
            key("ctrl+comma");
            const auto settings = x.waitTopLevel(app->id(), kSettingsTitle, 3s);
            if (!settings) continue;
            focus(*settings);
            key("Escape");
            return waitFor([&] { return !x.findTopLevel(app->id(), kSettingsTitle); }, 5s);
        }
        return false;
    }

    XDisplay x;
    TempDir home;
    std::unique_ptr<JackServer> jack;
    std::unique_ptr<JackTestClient> client;
    std::unique_ptr<AppProcess> app;
    xcb_window_t mainWindow = 0;
};

TEST_P(AppJackHang, OkInAudioSettingsKeepsTheWindowAnsweringAndTheQuitEndsInItsBound) {
    std::string jackName;
    jack = startJackServer(jackName);
    ASSERT_TRUE(jack->ready()) << "jackd did not start:\n" << jack->log();
    // Its MIDI output is there before the application starts: it opens a JACK MIDI input.
    client = std::make_unique<JackTestClient>(jackName);
    ASSERT_TRUE(client->ok());
    app = std::make_unique<AppProcess>(AppProcess::Options{home.path(), jackName, true});
    const auto top = x.waitTopLevel(app->id(), "Vellomire", 30s);
    ASSERT_TRUE(top) << "no main window; log:\n" << app->log();
    mainWindow = *top;
    ASSERT_TRUE(waitFor([&] { return playsIntoSystem(); }, 20s)) << app->log();
    focus(mainWindow);
    key("ctrl+comma");
    const auto settings = x.waitTopLevel(app->id(), kSettingsTitle, 20s);
    ASSERT_TRUE(settings) << "no settings window";
    std::this_thread::sleep_for(500ms);

    jack->signal(SIGSTOP);
    const auto alert = x.waitTopLevel(app->id(), kAlertTitle, 30s);
    ASSERT_TRUE(alert) << "the loss was not told; log:\n" << app->log();
    focus(*alert);
    key("Return");
    ASSERT_TRUE(waitFor([&] { return !x.findTopLevel(app->id(), kAlertTitle); }, 10s));
    // OK in Audio Settings (Return is OK there): the audio and MIDI are chosen again.
    focus(*settings);
    key("Return");
    EXPECT_TRUE(waitFor([&] { return !x.findTopLevel(app->id(), kSettingsTitle); }, 10s))
        << "Audio Settings' OK did not return; log:\n"
        << app->log();
    EXPECT_TRUE(windowAnswers()) << "the window does not answer; log:\n" << app->log();

    fs::remove(AppProcess::settingsFolder(home.path()) / "settings.tarnwell");
    const auto start = std::chrono::steady_clock::now();
    if (GetParam() == 0) {
        focus(mainWindow);
        key("ctrl+q");
    } else {
        app->signal(GetParam());
    }
    const auto status = app->waitExit(20s);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(status) << "did not quit; log:\n" << app->log();
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status << "; log:\n" << app->log();
    // The quit's bound on the audio side is 3 s; Ctrl+Q's keys and the window's end come on top.
    EXPECT_LT(took, 6s) << "log:\n" << app->log();
    EXPECT_TRUE(fs::exists(AppProcess::settingsFolder(home.path()) / "settings.tarnwell"))
        << "the state was not saved";
}

INSTANTIATE_TEST_SUITE_P(Quit, AppJackHang, ::testing::Values(SIGTERM, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "CtrlQ" : "Sigterm");
                         });

} // namespace
} // namespace apptest
