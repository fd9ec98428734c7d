// The host core after its audio system failed: a lost stream runs again on the chosen devices
// once they are back, and a quit whose audio shutdown never ends still ends, with the state
// saved.

#include "fake_devices.h"
#include "headless_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace tarnwell_test;
namespace prefs = fxcore::standalone;

TEST(Recovery, ALostStreamRunsAgainOnTheChosenDevicesWithoutTheUser) {
    TempHome home;
    ASSERT_TRUE(prefs::writeUserDefaults(saved("mic", "speakers", 48000)));
    auto sys = micAndSpeakers();
    // Every audio object the host makes (the first one and each retry's) runs on the fake; the
    // test keeps the newest backend to pull the stream away under it.
    FakeBackend* newest = nullptr;
    int made = 0;
    HeadlessDriver driver;
    sa::StandaloneHost* host = sa::getStandaloneHost();
    host->audioFactory = [&](sa::RtAudio::Api) {
        auto backend = std::make_unique<FakeBackend>(sys);
        newest = backend.get();
        ++made;
        return std::make_unique<sa::RtAudio>(std::move(backend), sa::rtaErrorCallback);
    };
    auto plugin = driver.create();
    ASSERT_TRUE(plugin);
    driver.startAudio();
    ASSERT_TRUE(host->isAudioRunning());
    const int madeBefore = made;

    newest->loseStream();
    ASSERT_TRUE(driver.loop.runUntil([&] { return !driver.errors().empty(); }, 5000));
    EXPECT_NE(driver.errors()[0].find("The audio server went away"), std::string::npos)
        << driver.errors()[0];
    // The watcher looks every 2 s and lets a system that is back settle for one look.
    ASSERT_TRUE(driver.loop.runUntil([&] { return host->isAudioRunning(); }, 10000))
        << "the stream did not come back";
    EXPECT_GT(made, madeBefore) << "the retry did not look at the audio system afresh";
    EXPECT_TRUE(host->useInput);
    EXPECT_EQ(sys->lastRate, 48000u);
    const long blocks = newest->blocks.load();
    EXPECT_TRUE(driver.loop.runUntil([&] { return newest->blocks.load() > blocks + 20; }, 5000));
    driver.loop.runFor(2500);
    EXPECT_EQ(driver.errors().size(), 1u) << "the loss was told more than once";
    EXPECT_EQ(prefs::readUserDefaults().inputDevice, "mic");
    plugin.reset();
    driver.finish();
}

TEST(QuitBound, AnAudioStopThatNeverReturnsEndsTheProcessAfterTheStateIsSaved) {
    // No thread runs when the death test forks; the child starts the audio.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempHome home;
    const std::filesystem::path settings = home.pluginFolder() / "settings.tarnwell";
    EXPECT_EXIT(
        {
            auto sys = micAndSpeakers();
            HeadlessDriver driver;
            hostAudioOn(sys);
            auto plugin = driver.create();
            driver.startAudio();
            plugin.reset();
            sys->stopHangs = true;
            sa::setQuitBound(std::chrono::milliseconds(500), 42);
            driver.finish();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(42), "did not stop within 500 ms");
    EXPECT_TRUE(std::filesystem::exists(settings)) << "the state was not saved first";
}

TEST(QuitBound, AnOrdinaryQuitEndsWithoutTheBound) {
    TempHome home;
    auto sys = micAndSpeakers();
    HeadlessDriver driver;
    hostAudioOn(sys);
    auto plugin = driver.create();
    driver.startAudio();
    ASSERT_TRUE(sa::findStandaloneHost()->isAudioRunning());
    plugin.reset();
    sa::setQuitBound(std::chrono::milliseconds(60000), 42);
    const auto start = std::chrono::steady_clock::now();
    driver.finish();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The adapter stops a stream without draining it.
    EXPECT_EQ(sys->abortCount, 1);
    EXPECT_EQ(sys->stopCount, 0);
    EXPECT_TRUE(std::filesystem::exists(home.pluginFolder() / "settings.tarnwell"));
}

} // namespace
