// The built application, driven as a guitarist would: in an X server, through a JACK server on
// its dummy driver, with the mouse and keyboard (xdotool), MIDI from a JACK client, and
// temporary XDG folders for its settings and saved state.

#include "app_harness.h"
#include "read_only_folder.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The pedal's editor and the places on its panel (editor coordinates, centres).
constexpr int kEditorWidth = 394;
constexpr int kEditorHeight = 722;
struct Place {
    int x, y;
};
constexpr Place kKnobFall{73, 91};       // POT0, parameter 100
constexpr Place kKnobTone{196, 91};      // POT1, parameter 101, MIDI CC 51
constexpr Place kReverbSwitch{324, 626}; // SW4
constexpr Place kReverbLed{338, 552};
constexpr uint32_t kParamFall = 100;
constexpr uint32_t kParamTone = 101;

std::string artifact(const char* name) {
    return (fs::path(VELLOMIRE_ARTIFACT_DIR) / name).string();
}

std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class AppTest : public AppFixture {
protected:
    using AppFixture::AppFixture;

    // Starts the application and waits for its window with the embedded editor (at the
    // desktop's scale: `scale` screen pixels for each of the editor's points).
    void launch(int scale = 1) {
        ASSERT_NO_FATAL_FAILURE(AppFixture::launch());
        std::optional<xcb_window_t> editorWindow;
        ASSERT_TRUE(waitFor(
            [&] {
                return (editorWindow = x.findDescendantOfSize(mainWindow, kEditorWidth * scale,
                                                              kEditorHeight * scale))
                    .has_value();
            },
            30s))
            << "no editor window; log:\n"
            << app->log();
        editor = x.rootRect(*editorWindow);
        // Give the editor its first paint.
        waitFor([&] { return distinctColours(grabEditor()) > 100; }, 10s);
    }

    Image grabEditor() { return x.grab(editor); }
    // For a failing check: the screen, saved as an artifact, and the application's dialogs.
    std::string scene(const char* png) {
        x.grab(Rect{0, 0, 1280, 1024}).savePng(artifact(png));
        std::string open;
        for (const char* title :
             {"Save State As", "Open State", "Replace File", "Unable to save file", "Vellomire"})
            if (x.findTopLevel(app->id(), title)) open += std::string(" \"") + title + "\"";
        return std::string("windows:") + open + "; home " + home.path().string() + "; screen in " +
               artifact(png);
    }
    static int distinctColours(const Image& img) {
        std::vector<uint32_t> p = img.pixels;
        std::sort(p.begin(), p.end());
        return static_cast<int>(std::unique(p.begin(), p.end()) - p.begin());
    }

    // Waits until the area around `at` differs from `before` in more than a few pixels.
    bool waitChanged(const Image& before, Place at, int radius) {
        return waitFor([&] { return grabEditor().differences(before, at.x, at.y, radius) > 20; },
                       10s);
    }

    void type(const std::string& text) { xdotool("type --delay 20 '" + text + "'"); }
    void mouseTo(Place p) {
        xdotool("mousemove " + std::to_string(editor.x + p.x) + " " +
                std::to_string(editor.y + p.y));
    }

    // Runs a file dialog of the main window: opens it with `accelerator`, types `path` and
    // answers Return.
    void fileDialog(const std::string& accelerator, const char* title, const fs::path& path) {
        focus(mainWindow);
        key(accelerator);
        const auto dialog = x.waitTopLevel(app->id(), title, 20s);
        ASSERT_TRUE(dialog) << title << " did not open";
        // The open dialog types into its location field, which the first typed "/" opens;
        // the save dialog into its name field, whose "Untitled" Ctrl+A selects (a loaded
        // application may not have selected it yet when the typing starts), so typing
        // replaces it. The field completes what is typed as it goes: on a loaded desktop its
        // list may take Return, or typed keys may go astray. Return again, then the whole
        // path again over what the field holds (Ctrl+A), until the dialog closes.
        const bool openDialog = std::string(title) == "Open State";
        bool closed = false;
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            focus(*dialog);
            std::string text = path.string();
            if (openDialog && attempt == 0) {
                type(text.substr(0, 1));
                std::this_thread::sleep_for(700ms);
                text = text.substr(1);
            } else {
                key("ctrl+a");
                std::this_thread::sleep_for(100ms);
            }
            type(text);
            std::this_thread::sleep_for(300ms);
            for (int press = 0; press < 2 && !closed; ++press) {
                if (press > 0) focus(*dialog);
                key("Return");
                closed = waitFor([&] { return !x.findTopLevel(app->id(), title); }, 5s);
            }
        }
        ASSERT_TRUE(closed) << title << " stayed open; " << scene("app-file-dialog-open.png");
    }

    // The application's own audio ports.
    std::vector<std::string> appInputs() { return client->ports("", JackPortIsInput); }
    std::vector<std::string> appOutputs() { return client->ports("", JackPortIsOutput); }

    // Opens Audio Settings and answers OK with nothing changed.
    void okInAudioSettings() {
        xcb_window_t settings{};
        Rect area{};
        ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));
        focus(settings);
        ASSERT_NO_FATAL_FAILURE(pressOk(area));
    }

    // Audio Settings' lists (x 100..390; centres from the window's top).
    static constexpr int kOutputListY = 25;
    static constexpr int kInputListY = 95;

    // Picks item `index` of a list of the open settings window from the keyboard, as a user
    // does: the list is opened and closed again with the mouse, Home goes to its first item and
    // Down to the next.
    void pickItem(xcb_window_t settings, const Rect& area, int listY, int index) {
        focus(settings);
        xdotool("mousemove " + std::to_string(area.x + 245) + " " + std::to_string(area.y + listY));
        xdotool("click 1");
        std::this_thread::sleep_for(500ms);
        key("Escape");
        std::this_thread::sleep_for(200ms);
        key("Home");
        for (int i = 0; i < index; ++i) {
            std::this_thread::sleep_for(100ms);
            key("Down");
        }
        std::this_thread::sleep_for(300ms);
    }
    void pressOk(const Rect& area) {
        xdotool("mousemove " + std::to_string(area.x + 280) + " " + std::to_string(area.y + 345));
        xdotool("click 1");
        ASSERT_TRUE(waitFor([&] { return !x.findTopLevel(app->id(), kSettingsTitle); }, 10s));
    }
    // A server with jack_latent_client among its devices, the application playing into the
    // system device, and the settings window open.
    void openSettingsWithLatentListed(std::unique_ptr<JackProgram>& latent, xcb_window_t& settings,
                                      Rect& area) {
        ASSERT_NO_FATAL_FAILURE(startJack());
        ASSERT_NO_FATAL_FAILURE(startLatentClient(latent));
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(waitFor([&] { return playsInto("system"); }, 20s)) << app->log();
        ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));
    }

    // Connects the test client, plays a tone and waits for it to come back through the pedal.
    // On failure, says which step failed.
    testing::AssertionResult toneComesBack() {
        if (!waitFor([&] { return appInputs().size() >= 2 && appOutputs().size() >= 2; }, 30s))
            return testing::AssertionFailure() << "the application has no duplex JACK stream";
        if (!waitFor([&] { return client->connectTo(appInputs(), appOutputs()); }, 10s))
            return testing::AssertionFailure() << "its ports refuse connections";
        client->resetPeak();
        client->play(true);
        const bool back = waitFor([&] { return client->peak() > 0.05f; }, 20s);
        client->play(false);
        if (!back) return testing::AssertionFailure() << "the tone does not come back";
        return testing::AssertionSuccess();
    }

    // A MIDI control change turns TONE on the panel (CC 51 alternates between the ends).
    bool midiTurnsTone() {
        // The knob is compared with how it looked before, so nothing else may change there
        // meanwhile: a dialog that is still closing over the panel, or the panel redrawn once
        // it is gone, would pass for a turn.
        waitFor(
            [&] {
                for (const char* title : {"Save State As", "Open State", "Replace File"})
                    if (x.findTopLevel(app->id(), title)) return false;
                const Image first = grabEditor();
                std::this_thread::sleep_for(200ms);
                return grabEditor().differences(first, kKnobTone.x, kKnobTone.y, 30) == 0;
            },
            10s);
        const Image before = grabEditor();
        toneUp = !toneUp;
        // What arrives before the application listens, or while JACK is still settling a new MIDI
        // connection, is lost: the value
        // goes again every half second until the knob moves (the same value sets the same place).
        for (int attempt = 0; attempt < 20; ++attempt) {
            client->sendMidi(0xB0, 51, toneUp ? 127 : 0);
            if (waitFor(
                    [&] {
                        return grabEditor().differences(before, kKnobTone.x, kKnobTone.y, 30) > 20;
                    },
                    500ms))
                return true;
        }
        return false;
    }

    Rect editor;
    bool toneUp = false;
};

TEST_F(AppTest, ShowsThePedalPlaysThroughJackAndSavesOnSigterm) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(launch());
    // The menu bar above the editor is GTK's to draw, on its own frame clock.
    const Rect whole = x.rootRect(mainWindow);
    const Rect menuBar{whole.x, whole.y, whole.width, editor.y - whole.y};
    ASSERT_GT(menuBar.height, 0) << "no menu bar above the editor";
    EXPECT_TRUE(waitFor([&] { return distinctColours(x.grab(menuBar)) > 2; }, 10s))
        << "the menu bar is not drawn";
    EXPECT_TRUE(x.grab(whole).savePng(artifact("app-main-window.png")));
    EXPECT_GT(distinctColours(grabEditor()), 1000) << "the editor shows no pedal";

    ASSERT_TRUE(waitFor([&] { return appInputs().size() >= 2 && appOutputs().size() >= 2; }, 20s))
        << "the application opened no duplex JACK stream; log:\n"
        << app->log();
    ASSERT_TRUE(client->connectTo(appInputs(), appOutputs()));
    client->play(true);
    EXPECT_TRUE(waitFor([&] { return client->peak() > 0.05f; }, 20s))
        << "no sound came back through the pedal";
    client->play(false);

    EXPECT_EQ(fs::file_size(defaultsFile()), 252u);
    ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM));
    EXPECT_EQ(fileText(settingsFile()), fileText(defaultsFile()))
        << "nothing changed, so the saved settings are the defaults";
}

// A JACK user's server changes its period now and then (PipeWire whenever another application
// asks): the pedal keeps playing, and SIGTERM right after a change still quits in seconds and
// saves.
TEST_F(AppTest, PeriodSizeChangesKeepTheSoundAndSigtermStillQuitsAndSaves) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitFor([&] { return appInputs().size() >= 2 && appOutputs().size() >= 2; }, 20s))
        << app->log();
    ASSERT_TRUE(client->connectTo(appInputs(), appOutputs()));
    client->play(true);
    ASSERT_TRUE(waitFor([&] { return client->peak() > 0.05f; }, 20s)) << app->log();
    for (jack_nframes_t frames : {512u, 128u}) {
        ASSERT_TRUE(client->setPeriod(frames)) << frames;
        std::this_thread::sleep_for(200ms);
        client->resetPeak();
        EXPECT_TRUE(waitFor([&] { return client->peak() > 0.05f; }, 20s))
            << "silent after the period became " << frames << "; log:\n"
            << app->log();
    }
    ASSERT_TRUE(client->setPeriod(512));
    const auto before = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_TRUE(fs::exists(settingsFile()));
}

// At logout the application gets SIGTERM and the JACK server stops a few milliseconds later:
// the quit still ends in seconds and saves, whatever the audio side was doing when the server
// went (the delays put the server's end at different points of the quit).
class AppLogout : public AppTest, public ::testing::WithParamInterface<int> {};

TEST_P(AppLogout, SigtermWithTheServerStoppingMillisecondsLaterQuitsAndSaves) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitFor([&] { return appInputs().size() >= 2 && appOutputs().size() >= 2; }, 20s))
        << app->log();
    client.reset();
    const auto before = std::chrono::steady_clock::now();
    app->signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
    jack->signal(SIGTERM);
    const auto status = app->waitExit(30s);
    ASSERT_TRUE(status) << "did not quit; log:\n" << app->log();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app->log();
    EXPECT_TRUE(fs::exists(settingsFile()));
}

INSTANTIATE_TEST_SUITE_P(ServerStopsAfter, AppLogout, ::testing::Values(0, 5, 20, 60),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "ms";
                         });

TEST_F(AppTest, PanelFollowsMouseAndMidiAndQuitSavesIt) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(launch());
    const Image before = grabEditor();

    // Drag the FALL knob upwards.
    mouseTo(kKnobFall);
    xdotool("mousedown 1");
    for (int dy = 10; dy <= 80; dy += 10) {
        mouseTo({kKnobFall.x, kKnobFall.y - dy});
        std::this_thread::sleep_for(30ms);
    }
    xdotool("mouseup 1");
    EXPECT_TRUE(waitChanged(before, kKnobFall, 30)) << "the dragged knob did not turn";

    // A control change from a MIDI controller turns TONE.
    EXPECT_TRUE(midiTurnsTone()) << "MIDI CC 51 did not turn the TONE knob";

    // SW4 switches the reverb on; its LED lights.
    const double ledBefore = before.meanLevel(kReverbLed.x, kReverbLed.y, 6);
    mouseTo(kReverbSwitch);
    xdotool("click 1");
    EXPECT_TRUE(waitFor(
        [&] { return grabEditor().meanLevel(kReverbLed.x, kReverbLed.y, 6) > ledBefore + 30; },
        10s))
        << "the REVERB LED did not light";
    grabEditor().savePng(artifact("app-panel-after-input.png"));

    focus(mainWindow);
    key("ctrl+q");
    const auto status = app->waitExit(30s);
    ASSERT_TRUE(status) << "Ctrl+Q did not quit";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const auto defaults = stateParameters(defaultsFile());
    const auto saved = stateParameters(settingsFile());
    ASSERT_FALSE(saved.empty());
    EXPECT_GT(saved.at(kParamFall), defaults.at(kParamFall)) << "the drag was not saved";
    EXPECT_GT(saved.at(kParamTone), defaults.at(kParamTone)) << "the MIDI change was not saved";

    // The next launch restores it: quitting again at once saves the same values.
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(quitBy(SIGINT));
    const auto again = stateParameters(settingsFile());
    EXPECT_EQ(again, saved);
}

TEST_F(AppTest, StateFilesRoundTripThroughTheMenu) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(launch());
    const fs::path one = home.path() / "one.tlstream";

    // Ctrl+S: the typed name gets the state-file extension.
    ASSERT_NO_FATAL_FAILURE(fileDialog("ctrl+s", "Save State As", home.path() / "one"));
    ASSERT_TRUE(waitFor([&] { return fs::exists(one); }, 10s));
    EXPECT_EQ(fileText(one), fileText(defaultsFile()));

    // Turn TONE up and save again under another extension: the final name exists, so the
    // application asks before replacing it.
    ASSERT_TRUE(midiTurnsTone());
    focus(mainWindow);
    key("ctrl+s");
    auto dialog = x.waitTopLevel(app->id(), "Save State As", 20s);
    ASSERT_TRUE(dialog);
    focus(*dialog);
    key("ctrl+a");
    std::this_thread::sleep_for(100ms);
    type((home.path() / "one.state").string());
    std::this_thread::sleep_for(300ms);
    key("Return");
    const auto replace = x.waitTopLevel(app->id(), "Replace File", 20s);
    ASSERT_TRUE(replace) << "an existing state file was about to be overwritten silently";
    // Replace (Alt+R); pressed again should a loaded desktop have given the key to the window
    // before the alert took the focus.
    for (int attempt = 0; attempt < 3 && x.findTopLevel(app->id(), "Replace File"); ++attempt) {
        focus(*replace);
        key("alt+r");
        waitFor([&] { return !x.findTopLevel(app->id(), "Replace File"); }, 3s);
    }
    ASSERT_TRUE(waitFor([&] { return stateParameters(one)[kParamTone] > 0.99; }, 10s))
        << "TONE saved: " << stateParameters(one)[kParamTone]
        << "; one.state: " << fs::exists(home.path() / "one.state") << "; "
        << scene("app-replace-failed.png");
    EXPECT_FALSE(fs::exists(home.path() / "one.state"));

    // Turn TONE down, then open the saved file: TONE comes back up.
    ASSERT_TRUE(midiTurnsTone());
    ASSERT_NO_FATAL_FAILURE(fileDialog("ctrl+o", "Open State", one));

    // A directory under the final name cannot be written: the user is told.
    fs::create_directory(home.path() / "dir.tlstream");
    ASSERT_NO_FATAL_FAILURE(fileDialog("ctrl+s", "Save State As", home.path() / "dir.x"));
    const auto alert = x.waitTopLevel(app->id(), "Unable to save file", 20s);
    ASSERT_TRUE(alert) << "a failed save was not reported";
    focus(*alert);
    key("Return");
    ASSERT_TRUE(waitFor([&] { return !x.findTopLevel(app->id(), "Unable to save file"); }, 10s));
    EXPECT_TRUE(app->running());

    // A state file cut short is refused whole, and the user is told: TONE stays up.
    const std::string defaults = fileText(defaultsFile());
    const fs::path cut = home.path() / "cut.tlstream";
    std::ofstream(cut, std::ios::binary) << defaults.substr(0, 100);
    ASSERT_NO_FATAL_FAILURE(fileDialog("ctrl+o", "Open State", cut));
    const auto refused = x.waitTopLevel(app->id(), "Unable to open file", 20s);
    ASSERT_TRUE(refused) << "a refused state file was not reported";
    focus(*refused);
    key("Return");
    ASSERT_TRUE(waitFor([&] { return !x.findTopLevel(app->id(), "Unable to open file"); }, 10s));

    ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM));
    EXPECT_GT(stateParameters(settingsFile())[kParamTone], 0.99)
        << "the opened state file was not applied, or the refused one was";
}

// A desktop at scale 2 (GDK_SCALE=2), on a screen large enough for the doubled window.
class ScaledAppTest : public AppTest {
protected:
    ScaledAppTest() : AppTest(1700, 1700) { appEnvironment.push_back("GDK_SCALE=2"); }
};

// The pedal fills its window at the desktop's scale, drawn from its double-size pictures: the
// screen shows the panel's own "@2x" picture in every quarter, not a 1x pedal in one corner.
TEST_F(ScaledAppTest, PedalFillsItsWindowAtTheDesktopsScale) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(launch(2));
    const Rect whole = x.rootRect(mainWindow);
    EXPECT_EQ(whole.width, 2 * kEditorWidth) << "the window is not the editor's width";
    EXPECT_EQ(whole.y + whole.height, editor.y + editor.height)
        << "the window ends elsewhere than the editor";
    const Rect menuBar{whole.x, whole.y, whole.width, editor.y - whole.y};
    ASSERT_GT(menuBar.height, 0) << "no menu bar above the editor";
    EXPECT_TRUE(waitFor([&] { return distinctColours(x.grab(menuBar)) > 2; }, 10s))
        << "the menu bar is not drawn";
    const Image shot = grabEditor();
    EXPECT_TRUE(x.grab(whole).savePng(artifact("app-main-window-scale-2.png")));

    cairo_surface_t* panel = cairo_image_surface_create_from_png(
        (fs::path(VELLOMIRE_IMAGE_DIR) / "qv-vellomire@2x.png").c_str());
    ASSERT_EQ(cairo_surface_status(panel), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(panel);
    const int pw = cairo_image_surface_get_width(panel);
    const int ph = cairo_image_surface_get_height(panel);
    const int stride = cairo_image_surface_get_stride(panel);
    const unsigned char* data = cairo_image_surface_get_data(panel);
    auto panelAt = [&](int px, int py) {
        uint32_t v;
        std::memcpy(&v, data + size_t(py) * stride + size_t(px) * 4, 4);
        return v & 0xffffff;
    };
    // 24-pixel cells of each quarter: a cell matches when its mean colour is near the panel's.
    // The knobs, switches and LEDs drawn over the panel differ; most of it is bare panel.
    constexpr int kCell = 24;
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            int cells = 0, matching = 0, black = 0;
            for (int cy = qy * kEditorHeight; cy + kCell <= (qy + 1) * kEditorHeight; cy += kCell)
                for (int cx = qx * kEditorWidth; cx + kCell <= (qx + 1) * kEditorWidth;
                     cx += kCell) {
                    if (cx + kCell > pw || cy + kCell > ph) continue;
                    double shown[3] = {}, drawn[3] = {};
                    for (int y = cy; y < cy + kCell; ++y)
                        for (int xx = cx; xx < cx + kCell; ++xx)
                            for (int ch = 0; ch < 3; ++ch) {
                                shown[ch] += (shot.at(xx, y) >> (8 * ch)) & 0xff;
                                drawn[ch] += (panelAt(xx, y) >> (8 * ch)) & 0xff;
                            }
                    double diff = 0, level = 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        diff += std::abs(shown[ch] - drawn[ch]) / (kCell * kCell);
                        level += shown[ch] / (kCell * kCell);
                    }
                    ++cells;
                    matching += diff / 3 < 24;
                    black += level / 3 < 8;
                }
            EXPECT_GT(matching, cells * 6 / 10) << "quarter " << qx << "," << qy << ": " << matching
                                                << " of " << cells << " cells show the panel";
            EXPECT_LT(black, cells / 10) << "quarter " << qx << "," << qy << " is black";
        }
    cairo_surface_destroy(panel);

    // Clicks land where they are drawn: SW4 at its doubled place lights the REVERB LED.
    const Place led{2 * kReverbLed.x, 2 * kReverbLed.y};
    const double ledBefore = shot.meanLevel(led.x, led.y, 12);
    mouseTo({2 * kReverbSwitch.x, 2 * kReverbSwitch.y});
    xdotool("click 1");
    EXPECT_TRUE(
        waitFor([&] { return grabEditor().meanLevel(led.x, led.y, 12) > ledBefore + 30; }, 10s))
        << "a click on the doubled footswitch did not light the REVERB LED";
    ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM));
}

TEST_F(AppTest, SettingsWindowChoosesNoInputAndTheNextLaunchRemembersIt) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitFor([&] { return appInputs().size() >= 2 && appOutputs().size() >= 2; }, 20s));

    xcb_window_t settings{};
    Rect area{};
    ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));
    EXPECT_TRUE(x.grab(area).savePng(artifact("app-settings-window.png")));

    // Input list (x 100..390, 80..110 from the top): open it, close it again, and pick its
    // first item, "No Input", from the keyboard.
    focus(settings);
    const auto at = [&](int px, int py) {
        xdotool("mousemove " + std::to_string(area.x + px) + " " + std::to_string(area.y + py));
    };
    at(245, 95);
    xdotool("click 1");
    std::this_thread::sleep_for(500ms);
    key("Escape");
    std::this_thread::sleep_for(200ms);
    key("Home");
    std::this_thread::sleep_for(200ms);
    at(280, 345); // OK
    xdotool("click 1");

    ASSERT_TRUE(waitFor([&] { return !x.findTopLevel(app->id(), kSettingsTitle); }, 10s));
    EXPECT_TRUE(waitFor([&] { return appInputs().empty() && appOutputs().size() >= 2; }, 20s))
        << "OK did not re-open the stream without input";
    // The watcher writes the running devices every 2 s.
    std::this_thread::sleep_for(3s);
    ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM));

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitFor([&] { return appOutputs().size() >= 2; }, 20s));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(appInputs().empty()) << "the next launch opened an input again";

    // Closing the main window while a settings window is open leaves the application running;
    // closing that last window quits it.
    focus(mainWindow);
    key("ctrl+comma");
    const auto second = x.waitTopLevel(app->id(), kSettingsTitle, 20s);
    ASSERT_TRUE(second);
    x.closeWindow(mainWindow);
    ASSERT_TRUE(waitFor([&] { return !x.findTopLevel(app->id(), "Vellomire"); }, 10s));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(app->running()) << "closing a window that was not the last one quit";
    fs::remove(settingsFile());
    x.closeWindow(*second);
    const auto status = app->waitExit(30s);
    ASSERT_TRUE(status) << "closing the last window did not quit; log:\n" << app->log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(fs::exists(settingsFile())) << "the quit by closing the last window did not save";
}

TEST_F(AppTest, WithoutAJackServerTheAlertSaysSoInWordsAndALaterServerIsFound) {
    // No server runs under the test's JACK name yet.
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(dismissAudioAlert());
    const std::vector<std::string> reported = reportedErrors();
    ASSERT_EQ(reported.size(), 1u) << app->log();
    EXPECT_NE(reported[0].find("No audio system was found. Start JACK, PipeWire or PulseAudio"),
              std::string::npos)
        << reported[0];
    EXPECT_EQ(reported[0].find("RtApi"), std::string::npos) << "library text in the alert";
    EXPECT_EQ(app->log().find("ALSA lib"), std::string::npos) << "ALSA's probing noise";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(app->running());
    EXPECT_TRUE(x.findTopLevel(app->id(), "Vellomire"));

    // The user starts a server, opens Audio Settings and answers OK: the pedal plays on it.
    ASSERT_NO_FATAL_FAILURE(restartJack());
    ASSERT_NO_FATAL_FAILURE(okInAudioSettings());
    EXPECT_TRUE(toneComesBack()) << "the server started later was not found; log:\n" << app->log();
    EXPECT_TRUE(midiTurnsTone()) << "MIDI was not opened on the new server";
    EXPECT_EQ(reportedErrors().size(), 1u) << app->log();
    ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM));
    EXPECT_TRUE(fs::exists(settingsFile()));
}

TEST_F(AppTest, AfterTheServerDiesAndComesBackAudioAndMidiReturnOnTheirOwn) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(toneComesBack()) << app->log();
    ASSERT_TRUE(midiTurnsTone());
    // The watcher has saved the running devices.
    ASSERT_TRUE(waitFor([&] { return userDefault(kInputKey) == "system"; }, 10s));

    client.reset();
    jack->stop(SIGKILL);
    ASSERT_NO_FATAL_FAILURE(dismissAudioAlert());
    std::vector<std::string> reported = reportedErrors();
    ASSERT_EQ(reported.size(), 1u) << app->log();
    EXPECT_NE(reported[0].find("The audio server went away"), std::string::npos) << reported[0];

    // The server comes back: no OK anywhere, the application finds it within seconds.
    ASSERT_NO_FATAL_FAILURE(restartJack());
    EXPECT_TRUE(toneComesBack()) << "no sound after the server came back; log:\n" << app->log();
    EXPECT_TRUE(midiTurnsTone()) << "MIDI stayed dead after the server came back; log:\n"
                                 << app->log();
    EXPECT_EQ(reportedErrors().size(), 1u) << app->log();
    // The restart did not turn into a choice of "No Input".
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(userDefault(kInputKey), "system");
    ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM));
    EXPECT_EQ(userDefault(kInputKey), "system");
}

TEST_F(AppTest, AnAbsentRememberedInputIsStoodInForToldOnceAndKept) {
    // As the key file holds them: a plain name, and one in Latin-1 (not UTF-8).
    for (const std::string& name : {std::string("Gone Interface"), std::string("Caf\xe9 Box")}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(startJack());
        saveDeviceChoice(name, "system", 48000);
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(dismissAudioAlert());
        const std::vector<std::string> reported = reportedErrors();
        ASSERT_EQ(reported.size(), 1u) << app->log();
        EXPECT_NE(reported[0].find(name), std::string::npos) << reported[0];
        // The system's default input stands in: the guitar still plays.
        EXPECT_TRUE(toneComesBack()) << app->log();
        // The watcher ticks every 2 s: it must not replace the choice with the stand-in.
        std::this_thread::sleep_for(kTwoWatcherTicks);
        EXPECT_EQ(reportedErrors().size(), 1u) << "told more than once";
        EXPECT_EQ(userDefault(kInputKey), name);
        // OK in Audio Settings with the input list untouched keeps the choice too: the list
        // shows the absent device, not "No Input".
        ASSERT_NO_FATAL_FAILURE(okInAudioSettings());
        EXPECT_TRUE(toneComesBack()) << app->log();
        std::this_thread::sleep_for(2500ms);
        EXPECT_EQ(userDefault(kInputKey), name);
        EXPECT_EQ(reportedErrors().size(), 1u) << app->log();
        ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM));
        EXPECT_EQ(userDefault(kInputKey), name);
        client.reset();
        jack.reset();
        fs::remove_all(home.path() / "config");
    }
}

TEST_F(AppTest, SettingsWindowKeptOpenWhileTheServerRestartsConnectsThePickedDevice) {
    std::unique_ptr<JackProgram> latent;
    xcb_window_t settings{};
    Rect area{};
    ASSERT_NO_FATAL_FAILURE(openSettingsWithLatentListed(latent, settings, area));

    // The server dies and comes back with other clients before the one the user will pick: the
    // devices are numbered anew.
    latent.reset();
    client.reset();
    jack->stop(SIGKILL);
    ASSERT_NO_FATAL_FAILURE(dismissAudioAlert());
    ASSERT_NO_FATAL_FAILURE(restartJack());
    const fs::path recording = home.path() / "jackrec.wav";
    JackProgram jackrec(jackName,
                        {"jack_rec", "-f", recording.string(), "-d", "600", "system:capture_1"});
    ASSERT_TRUE(waitFor([&] { return outputItemOf("jackrec") >= 0; }, 20s));
    ASSERT_NO_FATAL_FAILURE(startLatentClient(latent));
    // The automatic recovery, and the window's next look at the lists.
    ASSERT_TRUE(waitFor([&] { return playsInto("system"); }, 30s)) << app->log();
    std::this_thread::sleep_for(kTwoWatcherTicks);

    ASSERT_NO_FATAL_FAILURE(pickItem(settings, area, kOutputListY, outputItemOf("latent")));
    ASSERT_NO_FATAL_FAILURE(pressOk(area));
    EXPECT_TRUE(waitFor([&] { return playsInto("latent"); }, 20s))
        << "Vellomire:out_1 goes to "
        << ::testing::PrintToString(client->connections("Vellomire:out_1")) << "; log:\n"
        << app->log();
    EXPECT_FALSE(playsInto("jackrec"));
    EXPECT_TRUE(waitFor([&] { return userDefault(kOutputKey) == "latent"; }, 10s))
        << userDefault(kOutputKey).value_or("(none)");
    EXPECT_EQ(reportedErrors().size(), 1u) << app->log();
    ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM));
}

TEST_F(AppTest, SettingsWindowListsADeviceThatAppearsWhileItIsOpen) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitFor([&] { return playsInto("system") && listensTo("system"); }, 20s))
        << app->log();
    xcb_window_t settings{};
    Rect area{};
    ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));
    // The user picks "No Input" before the device comes: the refreshed lists keep it.
    ASSERT_NO_FATAL_FAILURE(pickItem(settings, area, kInputListY, 0));

    JackProgram latent(jackName, {"jack_latent_client"});
    ASSERT_TRUE(waitFor([&] { return outputItemOf("latent") >= 0; }, 20s));
    std::this_thread::sleep_for(kTwoWatcherTicks);
    ASSERT_NO_FATAL_FAILURE(pickItem(settings, area, kOutputListY, outputItemOf("latent")));
    ASSERT_NO_FATAL_FAILURE(pressOk(area));
    EXPECT_TRUE(waitFor([&] { return playsInto("latent"); }, 20s))
        << ::testing::PrintToString(client->connections("Vellomire:out_1")) << "; log:\n"
        << app->log();
    EXPECT_TRUE(waitFor([&] { return userDefault(kOutputKey) == "latent"; }, 10s));
    // "No Input", picked before the lists changed, stays the pick.
    EXPECT_TRUE(client->connections("Vellomire:in_1").empty());
    EXPECT_EQ(userDefault(kInputKey), "");
    EXPECT_EQ(reportedErrors().size(), 0u) << app->log();
    ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM));
}

TEST_F(AppTest, APickedDeviceThatJustLeftIsKeptStoodInForAndNamed) {
    std::unique_ptr<JackProgram> latent;
    xcb_window_t settings{};
    Rect area{};
    ASSERT_NO_FATAL_FAILURE(openSettingsWithLatentListed(latent, settings, area));
    // The user picks it; it leaves; the user answers OK (the window has shown it as not
    // connected meanwhile, or still lists it).
    ASSERT_NO_FATAL_FAILURE(pickItem(settings, area, kOutputListY, outputItemOf("latent")));
    latent.reset();
    ASSERT_TRUE(waitFor([&] { return outputItemOf("latent") < 0; }, 20s));
    std::this_thread::sleep_for(kTwoWatcherTicks);
    ASSERT_NO_FATAL_FAILURE(pressOk(area));

    ASSERT_NO_FATAL_FAILURE(dismissAudioAlert());
    const std::vector<std::string> reported = reportedErrors();
    ASSERT_EQ(reported.size(), 1u) << app->log();
    EXPECT_NE(reported[0].find("The output \u201clatent\u201d that you chose is not connected"),
              std::string::npos)
        << reported[0];
    // The system's default stands in for the session; the pick is what is remembered.
    EXPECT_TRUE(waitFor([&] { return playsInto("system") && listensTo("system"); }, 20s))
        << app->log();
    EXPECT_TRUE(waitFor([&] { return userDefault(kOutputKey) == "latent"; }, 10s))
        << userDefault(kOutputKey).value_or("(none)");
    std::this_thread::sleep_for(kTwoWatcherTicks);
    EXPECT_EQ(userDefault(kOutputKey), "latent") << "the stand-in was saved";
    EXPECT_EQ(reportedErrors().size(), 1u) << "told more than once";
    ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM));
    EXPECT_EQ(userDefault(kOutputKey), "latent");
}

TEST_F(AppTest, OkOnAWindowOpenedWithoutAServerKeepsTheInput) {
    // First run: nothing saved. The window opens on empty lists while no server runs, the server
    // starts, OK.
    for (const bool serverAtLaunch : {true, false}) {
        SCOPED_TRACE(serverAtLaunch ? "the server went away" : "no server at launch");
        if (serverAtLaunch) {
            ASSERT_NO_FATAL_FAILURE(startJack());
            ASSERT_NO_FATAL_FAILURE(launch());
            ASSERT_TRUE(waitFor([&] { return playsInto("system") && listensTo("system"); }, 20s))
                << app->log();
            client.reset();
            jack->stop(SIGKILL);
        } else {
            // No server runs under the test's JACK name yet.
            ASSERT_NO_FATAL_FAILURE(launch());
        }
        ASSERT_NO_FATAL_FAILURE(dismissAudioAlert());
        xcb_window_t settings{};
        Rect area{};
        ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));
        ASSERT_NO_FATAL_FAILURE(restartJack());
        std::this_thread::sleep_for(2500ms);
        ASSERT_NO_FATAL_FAILURE(pressOk(area));

        EXPECT_TRUE(waitFor([&] { return playsInto("system") && listensTo("system"); }, 30s))
            << "no sound, or no input; log:\n"
            << app->log();
        std::this_thread::sleep_for(kTwoWatcherTicks);
        EXPECT_TRUE(listensTo("system"));
        EXPECT_EQ(userDefault(kInputKey), "system");
        ASSERT_NO_FATAL_FAILURE(quitBy(SIGTERM));
        EXPECT_EQ(userDefault(kInputKey), "system");
        client.reset();
        jack.reset();
        fs::remove_all(home.path() / "config");
    }
}

TEST_F(AppTest, QuitWhileTheServerGoesAwaySavesAndEndsInSeconds) {
    struct Case {
        const char* name;
        int appSignal;
        int serverSignal;
    };
    const Case cases[] = {
        {"SIGTERM, then the server stops", SIGTERM, SIGTERM},
        {"SIGHUP, then the server is killed", SIGHUP, SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startJack());
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(toneComesBack()) << app->log();
        client->play(true);
        fs::remove(settingsFile());

        const auto start = std::chrono::steady_clock::now();
        app->signal(c.appSignal);
        std::this_thread::sleep_for(5ms);
        jack->stop(c.serverSignal);
        const auto status = app->waitExit(30s);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(status) << "did not quit; log:\n" << app->log();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "status " << *status << "; log:\n"
            << app->log();
        EXPECT_LT(took, 8s) << "the quit waited for the server; log:\n" << app->log();
        EXPECT_TRUE(fs::exists(settingsFile())) << "the state was not saved";
        client.reset();
        jack.reset();
    }
}

// What stands open when the quit comes.
enum class OpenDialog { audioSettings, audioSettingsWithAListOpen, openState };

class AppQuitWithADialog : public AppTest, public ::testing::WithParamInterface<OpenDialog> {
protected:
    // Opens the dialog; `focused` is the window that has the keyboard then.
    void openTheDialog(xcb_window_t& focused) {
        if (GetParam() == OpenDialog::openState) {
            focus(mainWindow);
            key("ctrl+o");
            const auto chooser = x.waitTopLevel(app->id(), "Open State", 20s);
            ASSERT_TRUE(chooser) << "Open State did not open";
            focused = *chooser;
            focus(focused);
            return;
        }
        xcb_window_t settings{};
        Rect area{};
        ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));
        focused = settings;
        focus(settings);
        if (GetParam() == OpenDialog::audioSettingsWithAListOpen) {
            // The output list (x 100..390, 10..40 from the top) pops up its menu, a window of
            // its own.
            xdotool("mousemove " + std::to_string(area.x + 245) + " " +
                    std::to_string(area.y + 25));
            xdotool("click 1");
            std::this_thread::sleep_for(700ms);
        }
    }
};

// Ctrl+Q in the open dialog or a signal from the session: the application saves and ends with
// status 0, and GTK has nothing to complain about (G_DEBUG=fatal-criticals turns a complaint into
// an abort).
TEST_P(AppQuitWithADialog, QuitEndsCleanlyAndSaves) {
    const struct {
        const char* name;
        int signal; // 0: Ctrl+Q
    } ways[] = {{"Ctrl+Q", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    appEnvironment = {"G_DEBUG=fatal-criticals"};
    ASSERT_NO_FATAL_FAILURE(startJack());
    for (const auto& way : ways) {
        // An open list holds the keyboard: its first key closes it.
        if (way.signal == 0 && GetParam() == OpenDialog::audioSettingsWithAListOpen) continue;
        SCOPED_TRACE(way.name);
        ASSERT_NO_FATAL_FAILURE(launch());
        xcb_window_t focused{};
        ASSERT_NO_FATAL_FAILURE(openTheDialog(focused)) << app->log();
        fs::remove(settingsFile());
        if (way.signal != 0) {
            app->signal(way.signal);
        } else {
            focus(focused);
            key("ctrl+q");
        }
        ASSERT_NO_FATAL_FAILURE(expectCleanExit());
        EXPECT_TRUE(fs::exists(settingsFile())) << "the state was not saved";
    }
}

INSTANTIATE_TEST_SUITE_P(Open, AppQuitWithADialog,
                         ::testing::Values(OpenDialog::audioSettings,
                                           OpenDialog::audioSettingsWithAListOpen,
                                           OpenDialog::openState),
                         [](const ::testing::TestParamInfo<OpenDialog>& info) {
                             switch (info.param) {
                             case OpenDialog::audioSettings:
                                 return "AudioSettings";
                             case OpenDialog::audioSettingsWithAListOpen:
                                 return "AudioSettingsWithAListOpen";
                             case OpenDialog::openState:
                                 return "OpenState";
                             }
                             return "";
                         });

// An alert takes the keyboard from the other windows while it is open: Ctrl+Q there quits too.
TEST_F(AppTest, CtrlQInAnAlertQuitsAndSaves) {
    appEnvironment = {"G_DEBUG=fatal-criticals"};
    // No server runs under the test's JACK name: the audio alert opens.
    ASSERT_NO_FATAL_FAILURE(launch());
    const auto alert = x.waitTopLevel(app->id(), kAudioAlertTitle, 30s);
    ASSERT_TRUE(alert) << "no audio alert; log:\n" << app->log();
    focus(*alert);
    fs::remove(settingsFile());
    key("ctrl+q");
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());
    EXPECT_TRUE(fs::exists(settingsFile()));
}

// Audio Settings has the keyboard: the application's shortcuts work there as in the main window,
// Escape is Cancel and Return is OK.
TEST_F(AppTest, ShortcutsWorkWhileAudioSettingsHasTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(startJack());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitFor([&] { return appInputs().size() >= 2 && appOutputs().size() >= 2; }, 20s))
        << app->log();
    xcb_window_t settings{};
    Rect area{};
    ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));

    const struct {
        const char* keys;
        const char* title;
    } fileShortcuts[] = {{"ctrl+o", "Open State"}, {"ctrl+s", "Save State As"}};
    for (const auto& s : fileShortcuts) {
        SCOPED_TRACE(s.keys);
        focus(settings);
        key(s.keys);
        const auto dialog = x.waitTopLevel(app->id(), s.title, 20s);
        ASSERT_TRUE(dialog) << s.keys << " did nothing in Audio Settings";
        focus(*dialog);
        key("Escape");
        ASSERT_TRUE(waitFor([&] { return !x.findTopLevel(app->id(), s.title); }, 10s));
    }

    // Ctrl+comma there keeps the one settings window: no second one opens.
    const auto settingsWindows = [&] { return x.topLevels(app->id(), kSettingsTitle); };
    focus(settings);
    key("ctrl+comma");
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(settingsWindows().size(), 1u) << "Ctrl+comma opened a second Audio Settings";
    EXPECT_EQ(settingsWindows().front(), settings);
    // Escape cancels it; the stream stays.
    focus(settings);
    key("Escape");
    ASSERT_TRUE(waitFor([&] { return settingsWindows().empty(); }, 10s))
        << "Escape did not close Audio Settings";
    EXPECT_TRUE(appInputs().size() >= 2 && appOutputs().size() >= 2) << "Escape changed the stream";
    ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));

    // Return is OK: "No Input" picked from the keyboard in the input list (x 100..390, 80..110
    // from the top) is applied.
    focus(settings);
    xdotool("mousemove " + std::to_string(area.x + 245) + " " + std::to_string(area.y + 95));
    xdotool("click 1");
    std::this_thread::sleep_for(500ms);
    key("Escape"); // closes the list only
    std::this_thread::sleep_for(200ms);
    key("Home");
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(settingsWindows().size(), 1u) << "Escape in an open list closed the window";
    key("Return");
    ASSERT_TRUE(waitFor([&] { return settingsWindows().empty(); }, 10s))
        << "Return did not answer Audio Settings";
    EXPECT_TRUE(waitFor([&] { return appInputs().empty() && appOutputs().size() >= 2; }, 20s))
        << "Return did not apply the choice";

    // Ctrl+Q from Audio Settings quits and saves.
    ASSERT_NO_FATAL_FAILURE(openAudioSettings(settings, area));
    focus(settings);
    fs::remove(settingsFile());
    key("ctrl+q");
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());
    EXPECT_TRUE(fs::exists(settingsFile()));
}

using testsupport::makeReadOnly;
using testsupport::makeWritable;
using testsupport::ownMountNamespace;

// The state cannot be written at quit. Standard error says so with the system's reason, in every
// quit; a Quit from the menu also shows it in an alert before the application ends, while a
// signal (the session ending) waits for nobody.
TEST_F(AppTest, AFailedSaveAtQuitIsToldWithTheSystemsReason) {
    enum class Obstacle { readOnlyFolder, folderInItsPlace };
    const struct {
        const char* name;
        Obstacle obstacle;
        int signal;      // 0: Ctrl+Q
        int sessionEnds; // after Ctrl+Q, the signal that comes while the alert is open; 0: none
    } cases[] = {
        {"read-only folder, Ctrl+Q", Obstacle::readOnlyFolder, 0, 0},
        {"read-only folder, SIGTERM", Obstacle::readOnlyFolder, SIGTERM, 0},
        {"a folder in the file's place, Ctrl+Q", Obstacle::folderInItsPlace, 0, 0},
        {"a folder in the file's place, SIGHUP", Obstacle::folderInItsPlace, SIGHUP, 0},
        {"a folder in the file's place, Ctrl+Q, then the session ends", Obstacle::folderInItsPlace,
         0, SIGTERM},
    };
    if (::geteuid() == 0) {
        ASSERT_TRUE(ownMountNamespace()) << "no mount namespace for the test";
    }
    appEnvironment = {"G_DEBUG=fatal-criticals"};
    ASSERT_NO_FATAL_FAILURE(startJack());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(launch());
        const fs::path folder = settingsFile().parent_path();
        fs::remove_all(settingsFile());
        std::string reason = "Is a directory";
        if (c.obstacle == Obstacle::readOnlyFolder) {
            reason = makeReadOnly(folder);
            if (reason.empty()) {
                ADD_FAILURE() << "no way to make a folder read-only here";
                continue;
            }
        } else {
            fs::create_directory(settingsFile());
        }

        if (c.signal != 0) {
            app->signal(c.signal);
        } else {
            focus(mainWindow);
            key("ctrl+q");
            const auto alert = x.waitTopLevel(app->id(), "Unable to save file", 30s);
            EXPECT_TRUE(alert) << "the failed save was not shown; log:\n" << app->log();
            if (alert) {
                std::this_thread::sleep_for(500ms);
                EXPECT_TRUE(app->running()) << "the application did not wait for the user";
                if (c.sessionEnds != 0) {
                    app->signal(c.sessionEnds);
                } else {
                    focus(*alert);
                    key("Return");
                }
            }
        }
        ASSERT_NO_FATAL_FAILURE(expectCleanExit());
        if (c.obstacle == Obstacle::readOnlyFolder) makeWritable(folder);
        int told = 0;
        for (const std::string& line : logLinesWith(settingsFile().string()))
            told += line.find(reason) != std::string::npos;
        EXPECT_EQ(told, 1) << "standard error does not say it once with the reason \"" << reason
                           << "\"; log:\n"
                           << app->log();
        fs::remove_all(settingsFile());
    }
}

TEST(AppWithoutDisplay, SaysSoInOneLineAndExits) {
    TempDir home;
    AppProcess app(AppProcess::Options{home.path(), "unused", false});
    const auto status = app.waitExit(30s);
    ASSERT_TRUE(status) << "hung without a display";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_NE(WEXITSTATUS(*status), 0);
    const std::string log = app.log();
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

} // namespace
} // namespace apptest
