// The application's shell as a user meets it: an unreadable settings file kept and named in an
// alert, one Audio Settings window, the lost-server alert that goes once the sound is back, and
// the settings window's buttons clear of its edges.

#include "app_harness.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string artifact(const char* name) {
    return (fs::path(VELLOMIRE_ARTIFACT_DIR) / name).string();
}

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The application on a JACK server of its own (dummy driver), its main window up.
class ShellItems : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startServer());
    }

    // Whether the application's audio ports are on the server, as a client of the test sees
    // them.
    bool appPlays() {
        if (!client) client = std::make_unique<JackTestClient>(jackName);
        return client->ok() && client->ports("", JackPortIsInput).size() >= 2;
    }

    // SIGTERM, and the exit status 0.
    void quit() { quitBy(SIGTERM, Exit::success); }
};

// Two starts, each finding a settings file it cannot read (damaged, then empty): each file is
// kept under a name of its own, byte for byte, and an alert after the start names the copy and
// why. The alert's text is the one line the application also writes on standard error.
TEST_F(ShellItems, UnreadableSettingsAtTwoStartsAreBothKeptAndNamedInAnAlert) {
    const fs::path folder = AppProcess::settingsFolder(home.path());
    fs::create_directories(folder);
    const struct {
        std::string bytes;
        const char* reason;
        const char* keptAs;
    } starts[] = {
        {std::string(108, 'Z'), "The file is not a Vellomire state file", "settings.tarnwell.bad"},
        {"", "The file is empty", "settings.tarnwell.bad-2"},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.keptAs);
        { std::ofstream(folder / "settings.tarnwell", std::ios::binary) << start.bytes; }
        ASSERT_NO_FATAL_FAILURE(launch());
        const auto alert = x.waitTopLevel(app->id(), "Unable to load saved settings", 30s);
        EXPECT_TRUE(alert) << "the unreadable file was not told in the window; log:\n"
                           << app->log();
        const std::vector<std::string> told = logLinesWith("settings.tarnwell");
        ASSERT_EQ(told.size(), 1u) << app->log();
        EXPECT_NE(told[0].find(start.reason), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("kept as \u201c" + (folder / start.keptAs).string() + "\u201d"),
                  std::string::npos)
            << told[0];
        if (alert) {
            ASSERT_NO_FATAL_FAILURE(answerAlert("Unable to load saved settings"));
        }
        ASSERT_NO_FATAL_FAILURE(quit());
    }
    EXPECT_EQ(bytesOf(folder / "settings.tarnwell.bad"), starts[0].bytes);
    ASSERT_TRUE(fs::exists(folder / "settings.tarnwell.bad-2"));
    EXPECT_EQ(bytesOf(folder / "settings.tarnwell.bad-2"), starts[1].bytes);
    EXPECT_FALSE(fs::exists(folder / "settings.tarnwell.bad-3"));
}

// Where `window` lies in the X server's stacking order of top-level windows (bottom first).
int stackingPlace(xcb_window_t window) {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    int place = -1;
    if (!xcb_connection_has_error(conn)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        if (xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            const int n = xcb_query_tree_children_length(tree);
            const auto it = std::find(children, children + n, window);
            if (it != children + n) place = static_cast<int>(it - children);
            free(tree);
        }
    }
    xcb_disconnect(conn);
    return place;
}

// Ctrl+comma while Audio Settings is open brings the open window forward: no second window
// with choices the first has changed since.
TEST_F(ShellItems, AudioSettingsAskedForAgainRaisesTheOpenWindow) {
    ASSERT_NO_FATAL_FAILURE(launch());
    xcb_window_t settings{};
    Rect area{};
    ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));
    xdotool("windowraise " + std::to_string(mainWindow));
    ASSERT_TRUE(waitFor([&] { return stackingPlace(mainWindow) > stackingPlace(settings); }, 5s));

    focus(mainWindow);
    key("ctrl+comma");
    EXPECT_TRUE(waitFor([&] { return stackingPlace(settings) > stackingPlace(mainWindow); }, 5s))
        << "the open window was not raised";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(x.topLevels(app->id(), kSettingsTitle).size(), 1u);
    ASSERT_NO_FATAL_FAILURE(quit());
}

// The server goes and comes back: the alert that said the sound has stopped closes by itself
// once the audio runs again, so the menu it points to is free.
TEST_F(ShellItems, TheLostServerAlertClosesItselfOnceTheSoundIsBack) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitFor([&] { return appPlays(); }, 30s)) << app->log();
    client.reset();
    jack->stop(SIGKILL);
    ASSERT_TRUE(x.waitTopLevel(app->id(), kAudioAlertTitle, 30s)) << app->log();
    ASSERT_EQ(logLinesWith("The audio server went away").size(), 1u) << app->log();

    ASSERT_NO_FATAL_FAILURE(restartServer());
    EXPECT_TRUE(waitFor([&] { return !x.findTopLevel(app->id(), kAudioAlertTitle); }, 30s))
        << "the alert stayed up; log:\n"
        << app->log();
    EXPECT_EQ(logLinesWith("the audio runs again").size(), 1u) << app->log();
    EXPECT_TRUE(waitFor([&] { return appPlays(); }, 10s));
    // Nothing modal is left: the shortcut to the settings works.
    focus(mainWindow);
    key("ctrl+comma");
    EXPECT_TRUE(x.waitTopLevel(app->id(), kSettingsTitle, 20s));
    ASSERT_NO_FATAL_FAILURE(quit());
}

// OK and Cancel keep the margin the other controls keep: nothing but the window's background
// (give or take a control's faint shadow) along its right and bottom edges and between the two
// buttons.
TEST_F(ShellItems, SettingsButtonsKeepTheWindowsMargins) {
    ASSERT_NO_FATAL_FAILURE(launch());
    xcb_window_t settings{};
    Rect area{};
    ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));
    // A little more time for its first paint.
    std::this_thread::sleep_for(200ms);
    const Image shot = x.grab(x.rootRect(settings));
    EXPECT_TRUE(shot.savePng(artifact("app-settings-window-buttons.png")));
    ASSERT_GE(shot.width, 400);
    ASSERT_GE(shot.height, 360);
    const int w = shot.width, h = shot.height;
    const uint32_t background = shot.at(4, 4);
    // A control's faint shadow may reach a pixel or two beyond it; its border and face are far
    // darker than the background.
    const auto nearBackground = [&](uint32_t pixel) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = int((pixel >> shift) & 0xff), b = int((background >> shift) & 0xff);
            if (std::abs(a - b) > 6) return false;
        }
        return true;
    };
    struct Strip {
        const char* what;
        int x0, y0, x1, y1; // [x0, x1) x [y0, y1)
    };
    const Strip strips[] = {
        {"right edge", w - 6, 0, w, h},
        {"bottom edge", 0, h - 6, w, h},
        {"between OK and Cancel", 302, h - 38, 308, h - 12},
    };
    for (const Strip& s : strips) {
        int other = 0;
        std::ostringstream first;
        for (int y = s.y0; y < s.y1; ++y)
            for (int px = s.x0; px < s.x1; ++px)
                if (!nearBackground(shot.at(px, y)) && other++ == 0)
                    first << " (first at " << px << ", " << y << ": " << std::hex << shot.at(px, y)
                          << " where the background is " << background << ")";
        EXPECT_EQ(other, 0) << s.what << ": pixels other than the background" << first.str()
                            << "; window " << w << " x " << h;
    }
    ASSERT_NO_FATAL_FAILURE(quit());
}

} // namespace
} // namespace apptest
