// What the built application writes on standard error when there is no audio system at all (no
// JACK server, no PulseAudio server, no sound card): each alert it shows in one line, every other
// cause once, with nothing between the lines, however often the user tries again.

#include "app_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace apptest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNoAudioSystem = "No audio system was found.";

// The application's log as lines: how often each non-empty one came.
std::map<std::string, int> logLines(const std::string& log) {
    std::map<std::string, int> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) ++lines[line];
    return lines;
}

class AppStandardError : public AppFixture {};

// The user starts the application with no audio system, answers the alert, then tries again
// twice (Audio Settings, Return for OK): the alert comes each time, one line on standard error
// for each; the library's own texts come once; and the library is never asked for a stream
// without a device.
TEST_F(AppStandardError, WithoutAnAudioSystemEachAlertIsOneLineAndEachOtherCauseOnce) {
    appEnvironment = {"PULSE_SERVER=unix:" + (home.path() / "no-pulse").string()};
    jackName = "vellomire-none";
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(dismissAudioAlert());
    if (app->log().find(kNoAudioSystem) == std::string::npos)
        GTEST_SKIP() << "an audio system answers here; log:\n" << app->log();
    for (int retry = 0; retry < 2; ++retry) {
        xcb_window_t settings{};
        Rect area{};
        ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));
        // The window looks at the audio systems again every 2 s while it is open.
        std::this_thread::sleep_for(2s);
        focus(settings);
        key("Return");
        ASSERT_NO_FATAL_FAILURE(dismissAudioAlert());
    }
    ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM, Exit::any));

    const std::string log = app->log();
    EXPECT_EQ(log.find("\n\n"), std::string::npos) << "blank lines in:\n" << log;
    EXPECT_EQ(log.find("StreamParameters"), std::string::npos) << log;
    int alertLines = 0;
    for (const auto& [line, n] : logLines(log)) {
        if (line.find(kNoAudioSystem) != std::string::npos)
            alertLines += n;
        else
            EXPECT_EQ(n, 1) << line;
    }
    EXPECT_EQ(alertLines, 3) << "one line for each of the three alerts:\n" << log;
}

} // namespace
} // namespace apptest
