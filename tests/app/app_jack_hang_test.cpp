// The built application on a JACK server that stops answering (stopped with SIGSTOP, as a stuck
// driver or a suspended machine does) while it plays with a JACK MIDI input and Audio Settings
// open: the loss is told, and whatever the user does next, the window keeps answering and the
// quit ends within its bound with the state saved.

#include "app_harness.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How a quit comes: a signal from the session, or Ctrl+Q.
class AppJackHang : public AppFixture, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override {
        // A stopped server ends only once it runs again.
        if (jack) jack->signal(SIGCONT);
    }

    // Whether the main window answers: Audio Settings opens from it (Ctrl+comma) and closes
    // again (Escape) within a few seconds. An alert in the way (the OK may tell of no audio
    // system) is answered first.
    bool windowAnswers() {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (const auto alert = x.findTopLevel(app->id(), kAudioAlertTitle)) {
                focus(*alert);
                key("Return");
                waitFor([&] { return !x.findTopLevel(app->id(), kAudioAlertTitle); }, 5s);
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
};

TEST_P(AppJackHang, OkInAudioSettingsKeepsTheWindowAnsweringAndTheQuitEndsInItsBound) {
    // The test's client, with its MIDI output, is there before the application, which opens a
    // JACK MIDI input.
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitFor([&] { return playsInto("system"); }, 20s)) << app->log();
    xcb_window_t settings{};
    Rect area{};
    ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));

    // The loss is told.
    jack->signal(SIGSTOP);
    ASSERT_NO_FATAL_FAILURE(dismissAudioAlert());
    // OK in Audio Settings (Return is OK there): the audio and MIDI are chosen again.
    focus(settings);
    key("Return");
    EXPECT_TRUE(waitFor([&] { return !x.findTopLevel(app->id(), kSettingsTitle); }, 10s))
        << "Audio Settings' OK did not return; log:\n"
        << app->log();
    EXPECT_TRUE(windowAnswers()) << "the window does not answer; log:\n" << app->log();

    fs::remove(settingsFile());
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
    EXPECT_TRUE(fs::exists(settingsFile())) << "the state was not saved";
}

INSTANTIATE_TEST_SUITE_P(Quit, AppJackHang, ::testing::Values(SIGTERM, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "CtrlQ" : "Sigterm");
                         });

} // namespace
} // namespace apptest
