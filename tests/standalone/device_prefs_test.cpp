// Saved audio-device preferences: what the entry init installs from the user's defaults file or
// the system's defaults, and the watcher that writes the running devices back.

#include "fake_devices.h"
#include "headless_driver.h"
#include "read_only_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace tarnwell_test;
namespace prefs = fxcore::standalone;

struct Installed {
    bool has;
    uint32_t in, out;
    int32_t rate;
    bool operator==(const Installed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Installed& i) {
    return os << (i.has ? "installed " : "none ") << i.in << "/" << i.out << " @" << i.rate;
}

struct PrefsCase {
    const char* name;
    std::vector<sa::RtAudio::DeviceInfo> devices;
    unsigned defaultIn, defaultOut;
    std::optional<prefs::UserDefaults> saved;
    Installed expected;
};

// Runs the entry init through the host core on `sys` and lets the plugin go again: the host
// core stays, with the devices the init installed.
void createPluginOn(HeadlessDriver& driver, const std::shared_ptr<FakeAudioSystem>& sys) {
    hostAudioOn(sys);
    auto plugin = driver.create();
    ASSERT_TRUE(plugin);
}

TEST(DevicePrefs, InstallFollowsTheSavedNamesOrTheSystemDefaults) {
    // Ids are handed out by name in device order: mic 1, speakers 2, usb 3.
    const std::vector<sa::RtAudio::DeviceInfo> devices = {
        device("mic", 0, 2, {44100, 48000}, 44100), device("speakers", 2, 0, {48000, 96000}, 96000),
        device("usb", 2, 2, {44100}, 44100)};
    const std::vector<sa::RtAudio::DeviceInfo> noCommonRate = {
        device("mic", 0, 2, {44100}, 44100), device("speakers", 2, 0, {48000, 96000}, 96000)};
    const PrefsCase cases[] = {
        {"first start: highest common rate", devices, 0, 1, std::nullopt, {true, 1, 2, 48000}},
        {"first start: no common rate runs output only",
         noCommonRate,
         0,
         1,
         std::nullopt,
         {true, 0, 2, 96000}},
        {"first start: no default input",
         {device("speakers", 2, 0, {48000}, 48000)},
         5,
         0,
         std::nullopt,
         {false, 0, 0, 0}},
        {"first start without current rates: the output's preferred rate",
         {device("pulse-mic", 0, 2, {44100, 48000, 96000, 192000}, 0, 44100),
          device("pulse-out", 2, 0, {44100, 48000, 96000, 192000}, 0, 48000)},
         0,
         1,
         std::nullopt,
         {true, 1, 2, 48000}},
        {"first start without current rates: else the input's preferred rate",
         {device("mic", 0, 2, {44100, 48000, 96000}, 0, 44100),
          device("hdmi", 2, 0, {44100, 96000, 192000}, 0, 48000)},
         0,
         1,
         std::nullopt,
         {true, 1, 2, 44100}},
        {"saved pair", devices, 0, 1, saved("usb", "usb", 44100), {true, 3, 3, 44100}},
        {"saved empty input", devices, 0, 1, saved("", "speakers", 96000), {true, 0, 2, 96000}},
        // The saved devices run whatever the rate: at the saved one where they offer it, else
        // at one they offer.
        {"saved devices share no rate: the output plays alone at the saved rate",
         devices,
         0,
         1,
         saved("usb", "speakers", 48000),
         {true, 0, 2, 48000}},
        {"saved rate 0: the devices' own",
         devices,
         0,
         1,
         saved("usb", "usb", 0),
         {true, 3, 3, 44100}},
        {"saved output at a rate it does not run (a JACK server at another rate)",
         {device("system", 2, 2, {48000}, 48000), device("latent", 1, 1, {48000}, 48000)},
         0,
         0,
         saved("system", "latent", 44100),
         {true, 1, 2, 48000}},
        {"no input saved: the system's default input",
         devices,
         0,
         1,
         saved(std::nullopt, "usb", 44100),
         {true, 1, 3, 44100}},
        {"saved names gone: the defaults stand in",
         devices,
         0,
         1,
         saved("old mic", "old speakers", 48000),
         {true, 1, 2, 48000}},
        {"saved input gone: the default input stands in",
         devices,
         0,
         1,
         saved("old mic", "speakers", 48000),
         {true, 1, 2, 48000}},
        {"saved input gone, the default lacks the rate: output only",
         devices,
         0,
         1,
         saved("old mic", "speakers", 96000),
         {true, 0, 2, 96000}},
        {"names are exact: the defaults stand in",
         devices,
         0,
         1,
         saved("USB", "usb ", 44100),
         {true, 1, 2, 48000}},
    };
    for (const PrefsCase& c : cases) {
        TempHome home;
        if (c.saved) {
            ASSERT_TRUE(prefs::writeUserDefaults(*c.saved));
        }
        auto sys = std::make_shared<FakeAudioSystem>();
        sys->devices = c.devices;
        sys->defaultIn = c.defaultIn;
        sys->defaultOut = c.defaultOut;
        sa::StandaloneHost* host = sa::getStandaloneHost();
        hostAudioOn(sys);
        prefs::installAudioDevicePrefs();
        EXPECT_EQ((Installed{host->hasDevicePrefs, host->prefInputDeviceId,
                             host->prefOutputDeviceId, host->prefSampleRate}),
                  c.expected)
            << c.name;
        sa::mainFinish();
    }
}

TEST(DevicePrefs, AnAbsentChosenInputIsToldOnceAndTheWatcherKeepsIt) {
    // As the key file holds them: a plain name and one that is not UTF-8.
    for (const std::string& name : {std::string("Gone Interface"), std::string("Caf\xe9 Box")}) {
        SCOPED_TRACE(name);
        TempHome home;
        ASSERT_TRUE(prefs::writeUserDefaults(saved(name, "speakers", 48000)));
        ASSERT_EQ(prefs::readUserDefaults().inputDevice, name);
        auto sys = micAndSpeakers();
        HeadlessDriver driver;
        ASSERT_NO_FATAL_FAILURE(createPluginOn(driver, sys));
        driver.startAudio();
        sa::StandaloneHost* host = sa::findStandaloneHost();
        EXPECT_TRUE(host->isAudioRunning());
        EXPECT_TRUE(host->useInput) << "the default input stands in";
        ASSERT_EQ(driver.errors().size(), 1u);
        EXPECT_NE(driver.errors()[0].find(name), std::string::npos) << driver.errors()[0];
        // Two watcher ticks: the stand-in is not written over the choice.
        driver.loop.runFor(4500);
        EXPECT_EQ(driver.errors().size(), 1u);
        EXPECT_EQ(prefs::readUserDefaults().inputDevice, name);
        EXPECT_EQ(host->chosenInputName(), name);
        driver.finish();
    }
}

TEST(DevicePrefs, WatcherKnowsTheRunningDevicesByNameAcrossANewAudioObject) {
    TempHome home;
    auto sys = micAndSpeakers();
    HeadlessDriver driver;
    ASSERT_NO_FATAL_FAILURE(createPluginOn(driver, sys));
    driver.startAudio();
    ASSERT_TRUE(driver.loop.runUntil(
        [] { return prefs::readUserDefaults().outputDevice == "speakers"; }, 5000));

    // Another audio object (a recovery, a re-probe) on other devices that get the same ids.
    auto other = std::make_shared<FakeAudioSystem>();
    other->devices = {device("usb mic", 0, 2, {48000}, 48000),
                      device("usb out", 2, 0, {48000}, 48000)};
    other->defaultIn = 0;
    other->defaultOut = 1;
    sa::StandaloneHost* host = sa::findStandaloneHost();
    host->stopAudioThread();
    hostAudioOn(other);
    ASSERT_TRUE(host->startAudioThreadOn(1, 2, true, 2, 2, true, 48000));
    EXPECT_TRUE(driver.loop.runUntil(
        [] { return prefs::readUserDefaults().outputDevice == "usb out"; }, 5000));
    EXPECT_EQ(prefs::readUserDefaults().inputDevice, "usb mic");
    driver.finish();
}

TEST(DevicePrefs, AChoiceByNameRunsOrIsStoodInForAndIsWhatTheWatcherSaves) {
    struct Case {
        const char* name;
        std::optional<std::string> input, output; // nullopt: the user picked nothing there
        const char* runsIn;                       // "": no input
        const char* runsOut;
        std::optional<std::string> savedIn, savedOut;
        const char* told; // the alert, or nullptr for none
    };
    const Case cases[] = {
        {"both listed", "mic", "speakers", "mic", "speakers", "mic", "speakers", nullptr},
        {"No Input picked", "", "speakers", "", "speakers", "", "speakers", nullptr},
        {"nothing picked: the remembered choice (none: the defaults)", std::nullopt, std::nullopt,
         "mic", "speakers", "mic", "speakers", nullptr},
        // The input follows the system's default: nothing is saved for it.
        {"an output that left", std::nullopt, "latent", "mic", "speakers", std::nullopt, "latent",
         "The output \u201clatent\u201d that you chose is not connected; the system's default "
         "output plays instead"},
        {"an input that left", "Gone Interface", "speakers", "mic", "speakers", "Gone Interface",
         "speakers",
         "The input \u201cGone Interface\u201d that you chose is not connected; the system's "
         "default input plays instead"},
    };
    // One driver for all cases: the watcher's timer stays on its loop from the first run on.
    HeadlessDriver driver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        auto sys = micAndSpeakers();
        ASSERT_NO_FATAL_FAILURE(createPluginOn(driver, sys));
        driver.startAudio();
        sa::StandaloneHost* host = sa::findStandaloneHost();
        ASSERT_TRUE(host->isAudioRunning());
        // The settings window's OK, on an audio object made after the window read its lists.
        host->stopAudioThread();
        hostAudioOn(sys);
        host->chooseAudioDevices(c.input, c.output, 48000);
        EXPECT_TRUE(host->isAudioRunning());
        EXPECT_EQ(host->runningInputName, c.runsIn);
        EXPECT_EQ(host->runningOutputName, c.runsOut);
        const std::vector<std::string> errors = driver.errors();
        if (c.told) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(c.told), std::string::npos) << errors[0];
        } else {
            EXPECT_TRUE(errors.empty()) << errors[0];
        }
        // Two watcher ticks: what is saved is the choice, never a stand-in.
        driver.loop.runFor(4500);
        const prefs::UserDefaults d = prefs::readUserDefaults();
        EXPECT_EQ(d.inputDevice, c.savedIn);
        EXPECT_EQ(d.outputDevice, c.savedOut);
        EXPECT_EQ(driver.errors().size(), errors.size()) << "told again";
        driver.finish();
        driver.clearErrors();
    }
}

TEST(DevicePrefs, UserDefaultsFileRoundTripsAndKnowsMissingKeys) {
    TempHome home;
    EXPECT_FALSE(prefs::readUserDefaults().inputDevice) << "no file: nothing saved";
    ASSERT_TRUE(prefs::writeUserDefaults(saved("", "Speakers \"Front\" = [1]", 44100)));
    const prefs::UserDefaults back = prefs::readUserDefaults();
    ASSERT_TRUE(back.inputDevice && back.outputDevice);
    EXPECT_EQ(*back.inputDevice, "");
    EXPECT_EQ(*back.outputDevice, "Speakers \"Front\" = [1]");
    EXPECT_EQ(back.sampleRate, 44100);
    EXPECT_EQ(prefs::userDefaultsPath()->parent_path(),
              home.root() / "config" / "tarnwell-standalone");
}

TEST(DevicePrefs, WatcherSavesTheRunningDevicesOnlyWhenTheyChange) {
    TempHome home;
    auto sys = micAndSpeakers();
    HeadlessDriver driver;
    ASSERT_NO_FATAL_FAILURE(createPluginOn(driver, sys));
    EXPECT_FALSE(prefs::userDefaultsPath() && std::filesystem::exists(*prefs::userDefaultsPath()))
        << "nothing is written before a stream runs";
    driver.startAudio();
    ASSERT_TRUE(driver.loop.runUntil(
        [] { return std::filesystem::exists(*prefs::userDefaultsPath()); }, 5000));
    prefs::UserDefaults d = prefs::readUserDefaults();
    EXPECT_EQ(d.inputDevice, "mic");
    EXPECT_EQ(d.outputDevice, "speakers");
    EXPECT_EQ(d.sampleRate, 48000);

    // The user switches to output only at another rate: written within a tick.
    sa::getStandaloneHost()->chooseAudioDevices(std::string(), std::string("speakers"), 44100);
    ASSERT_TRUE(
        driver.loop.runUntil([] { return prefs::readUserDefaults().sampleRate == 44100; }, 5000));
    EXPECT_EQ(prefs::readUserDefaults().inputDevice, "");
    // Unchanged: not written again.
    std::filesystem::remove(*prefs::userDefaultsPath());
    driver.loop.runFor(2300);
    EXPECT_FALSE(std::filesystem::exists(*prefs::userDefaultsPath()));
    driver.finish();
}

// The user's choice outlives what the session finds: a device at another rate than the saved one,
// a start without an input device. The watcher saves the choice, never what was found instead.
TEST(DevicePrefs, WhatRunsInsteadOfTheSavedChoiceIsNeverSavedOverIt) {
    struct Case {
        const char* name;
        std::optional<prefs::UserDefaults> saved;
        std::vector<sa::RtAudio::DeviceInfo> devices;
        unsigned defaultIn;
        const char* runsIn; // "": no input
        const char* runsOut;
        int32_t runsAt;
        std::optional<std::string> savedIn, savedOut;
        int32_t savedRate;
    };
    const std::vector<sa::RtAudio::DeviceInfo> jackAt48k = {device("system", 2, 2, {48000}, 48000),
                                                            device("latent", 1, 1, {48000}, 48000)};
    const Case cases[] = {
        // A JACK device offers only the server's rate.
        {"saved output at a rate the server does not run", saved("system", "latent", 44100),
         jackAt48k, 0, "system", "latent", 48000, "system", "latent", 44100},
        // Nothing to listen to is not the user's "No Input".
        {"first start without an input device",
         std::nullopt,
         {device("speakers", 2, 0, {48000}, 48000)},
         5,
         "",
         "speakers",
         48000,
         std::nullopt,
         "speakers",
         48000},
    };
    HeadlessDriver driver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        if (c.saved) {
            ASSERT_TRUE(prefs::writeUserDefaults(*c.saved));
        }
        auto sys = std::make_shared<FakeAudioSystem>();
        sys->devices = c.devices;
        sys->defaultIn = c.defaultIn;
        sys->defaultOut = 0;
        ASSERT_NO_FATAL_FAILURE(createPluginOn(driver, sys));
        driver.startAudio();
        sa::StandaloneHost* host = sa::findStandaloneHost();
        ASSERT_TRUE(host->isAudioRunning());
        EXPECT_EQ(host->runningInputName, c.runsIn);
        EXPECT_EQ(host->runningOutputName, c.runsOut);
        EXPECT_EQ(host->streamSampleRate, c.runsAt);
        EXPECT_TRUE(driver.errors().empty()) << driver.errors()[0];
        ASSERT_TRUE(driver.loop.runUntil(
            [] { return std::filesystem::exists(*prefs::userDefaultsPath()); }, 5000));
        driver.loop.runFor(2500);
        const prefs::UserDefaults d = prefs::readUserDefaults();
        EXPECT_EQ(d.inputDevice, c.savedIn);
        EXPECT_EQ(d.outputDevice, c.savedOut);
        EXPECT_EQ(d.sampleRate, c.savedRate);
        driver.finish();

        // The next start, with an input device there: the input plays unless the user chose
        // "No Input".
        auto later = micAndSpeakers();
        ASSERT_NO_FATAL_FAILURE(createPluginOn(driver, later));
        driver.startAudio();
        host = sa::findStandaloneHost();
        ASSERT_TRUE(host->isAudioRunning());
        if (!c.savedIn) {
            EXPECT_EQ(host->runningInputName, "mic");
        }
        driver.finish();
        driver.clearErrors();
    }
}

// A chosen device that is absent at the start is stood in for and told once; when it arrives,
// the watcher moves the stream to it within a few of its looks, without a word.
TEST(DevicePrefs, AChosenDeviceThatArrivesAfterTheStartIsMovedTo) {
    struct Case {
        const char* name;
        prefs::UserDefaults saved;
        sa::RtAudio::DeviceInfo arrives;
        const char* runsIn;
        const char* runsOut;
    };
    const Case cases[] = {
        {"output", saved("mic", "latent", 48000), device("latent", 2, 0, {48000}, 48000), "mic",
         "latent"},
        {"input", saved("usb mic", "speakers", 48000), device("usb mic", 0, 2, {48000}, 48000),
         "usb mic", "speakers"},
    };
    HeadlessDriver driver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ASSERT_TRUE(prefs::writeUserDefaults(c.saved));
        auto sys = micAndSpeakers();
        ASSERT_NO_FATAL_FAILURE(createPluginOn(driver, sys));
        driver.startAudio();
        sa::StandaloneHost* host = sa::findStandaloneHost();
        ASSERT_TRUE(host->isAudioRunning());
        ASSERT_EQ(driver.errors().size(), 1u);
        EXPECT_NE(driver.errors()[0].find("used again once the device is back"), std::string::npos)
            << driver.errors()[0];
        driver.loop.runFor(2500);
        EXPECT_NE(host->runningInputName + host->runningOutputName,
                  std::string(c.runsIn) + c.runsOut)
            << "the device is not there yet";
        {
            std::lock_guard<std::mutex> lock(sys->mutex);
            sys->devices.push_back(c.arrives);
        }
        EXPECT_TRUE(driver.loop.runUntil(
            [&] {
                return host->isAudioRunning() && host->runningInputName == c.runsIn &&
                       host->runningOutputName == c.runsOut;
            },
            7000))
            << "runs on " << host->runningInputName << " / " << host->runningOutputName;
        driver.loop.runFor(2500);
        EXPECT_EQ(host->runningInputName, c.runsIn) << "moved again";
        EXPECT_EQ(driver.errors().size(), 1u) << driver.errors().back();
        const prefs::UserDefaults d = prefs::readUserDefaults();
        EXPECT_EQ(d.inputDevice, c.saved.inputDevice);
        EXPECT_EQ(d.outputDevice, c.saved.outputDevice);
        driver.finish();
        driver.clearErrors();
    }
}

// The chosen device arrives but will not open (another program holds it): the stand-in plays on,
// and the device is tried again once it has left and come back.
TEST(DevicePrefs, AChosenDeviceThatArrivesButWillNotOpenLeavesTheStandInPlaying) {
    TempHome home;
    ASSERT_TRUE(prefs::writeUserDefaults(saved("mic", "latent", 48000)));
    auto sys = micAndSpeakers();
    sys->refusedDevice = "latent";
    HeadlessDriver driver;
    ASSERT_NO_FATAL_FAILURE(createPluginOn(driver, sys));
    driver.startAudio();
    sa::StandaloneHost* host = sa::findStandaloneHost();
    ASSERT_EQ(host->runningOutputName, "speakers");
    const auto devicesWith = [&](bool latent) {
        std::lock_guard<std::mutex> lock(sys->mutex);
        sys->devices = micAndSpeakers()->devices;
        if (latent) sys->devices.push_back(device("latent", 2, 0, {48000}, 48000));
    };
    devicesWith(true);
    const int opens = sys->openCount;
    ASSERT_TRUE(driver.loop.runUntil([&] { return sys->openCount > opens; }, 7000));
    driver.loop.runFor(4500);
    EXPECT_TRUE(host->isAudioRunning());
    EXPECT_EQ(host->runningOutputName, "speakers");
    EXPECT_EQ(sys->openCount, opens + 1) << "the refused device was tried again and again";

    devicesWith(false);
    driver.loop.runFor(2500);
    sys->refusedDevice.clear();
    devicesWith(true);
    EXPECT_TRUE(driver.loop.runUntil([&] { return host->runningOutputName == "latent"; }, 7000));
    EXPECT_EQ(driver.errors().size(), 1u) << driver.errors().back();
    driver.finish();
}

// No audio system at the start (the alert says so); one that comes later is found by the
// watcher's look and played on, the settings window never opened.
TEST(DevicePrefs, AnAudioSystemThatComesAfterTheStartIsUsed) {
    TempHome home;
    auto sys = std::make_shared<FakeAudioSystem>();
    HeadlessDriver driver;
    sa::StandaloneHost* host = sa::getStandaloneHost();
    host->audioFactory = [sys](sa::RtAudio::Api) {
        return std::make_unique<sa::RtAudio>(std::make_unique<FakeBackend>(sys),
                                             sa::rtaErrorCallback);
    };
    ASSERT_NO_FATAL_FAILURE(createPluginOn(driver, sys));
    driver.startAudio();
    EXPECT_FALSE(host->isAudioRunning());
    ASSERT_EQ(driver.errors().size(), 1u);
    EXPECT_EQ(driver.errors()[0], sa::kNoAudioSystemText);
    driver.loop.runFor(2500);
    {
        std::lock_guard<std::mutex> lock(sys->mutex);
        sys->devices = micAndSpeakers()->devices;
        sys->defaultIn = 0;
        sys->defaultOut = 1;
    }
    EXPECT_TRUE(driver.loop.runUntil([&] { return host->isAudioRunning(); }, 9000));
    EXPECT_EQ(host->runningInputName, "mic");
    EXPECT_EQ(host->runningOutputName, "speakers");
    EXPECT_EQ(driver.errors().size(), 1u) << driver.errors().back();
    driver.finish();
}

// The user's OK cannot be written (a read-only config folder, or a folder where the file goes):
// they are told once, with the system's reason; once the file can be written, it is.
TEST(DevicePrefs, AChoiceThatCannotBeRememberedIsToldOnceWithTheSystemsReason) {
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only config folder" : "a folder in the file's place");
        TempHome home;
        auto sys = micAndSpeakers();
        HeadlessDriver driver;
        ASSERT_NO_FATAL_FAILURE(createPluginOn(driver, sys));
        driver.startAudio();
        sa::StandaloneHost* host = sa::findStandaloneHost();
        ASSERT_TRUE(driver.loop.runUntil(
            [] { return std::filesystem::exists(*prefs::userDefaultsPath()); }, 5000));
        const std::filesystem::path file = *prefs::userDefaultsPath();
        std::string reason = "Is a directory";
        if (readOnly) {
            reason = testsupport::makeReadOnly(file.parent_path());
            ASSERT_FALSE(reason.empty()) << "no way to make a folder read-only here";
        } else {
            std::filesystem::remove(file);
            std::filesystem::create_directory(file);
        }

        host->chooseAudioDevices(std::string(), std::string("speakers"), 44100);
        ASSERT_EQ(driver.errors().size(), 1u);
        EXPECT_NE(driver.errors()[0].find("could not be remembered"), std::string::npos)
            << driver.errors()[0];
        EXPECT_NE(driver.errors()[0].find(reason), std::string::npos) << driver.errors()[0];
        host->chooseAudioDevices(std::string("mic"), std::string("speakers"), 48000);
        driver.loop.runFor(2500);
        EXPECT_EQ(driver.errors().size(), 1u) << "told again: " << driver.errors().back();

        if (readOnly)
            testsupport::makeWritable(file.parent_path());
        else
            std::filesystem::remove(file);
        host->chooseAudioDevices(std::string(), std::string("speakers"), 44100);
        EXPECT_EQ(prefs::readUserDefaults().inputDevice, "");
        EXPECT_EQ(prefs::readUserDefaults().sampleRate, 44100);
        EXPECT_EQ(driver.errors().size(), 1u);
        driver.finish();
    }
}

} // namespace
