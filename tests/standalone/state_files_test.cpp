// State files: the defaults and settings files at start and quit, and every way a save can fail
// without losing the file that was there before.

#include "fake_backend.h"
#include "fake_plugin.h"
#include "headless_driver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace tarnwell_test;
namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// Files in a folder other than the ones named.
size_t strayFiles(const fs::path& folder) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().filename().string()[0] == '.';
    return n;
}

// The host core with a device-less fake audio library, so that no real device is probed.
void useFakeAudio() {
    auto sys = std::make_shared<FakeAudioSystem>();
    sa::getStandaloneHost()->rtAudio =
        std::make_unique<sa::RtAudio>(std::make_unique<FakeBackend>(sys), sa::rtaErrorCallback);
}

void setPot(const std::shared_ptr<Clap::Plugin>& p, clap_id id, double value) {
    clap_event_param_value ev{};
    ev.header.size = sizeof ev;
    ev.header.type = CLAP_EVENT_PARAM_VALUE;
    ev.param_id = id;
    ev.note_id = -1;
    ev.port_index = ev.channel = ev.key = -1;
    ev.value = value;
    struct List {
        static uint32_t size(const clap_input_events*) { return 1; }
        static const clap_event_header* get(const clap_input_events* l, uint32_t) {
            return static_cast<const clap_event_header*>(l->ctx);
        }
    };
    clap_input_events in{&ev, List::size, List::get};
    clap_output_events out{
        nullptr, [](const clap_output_events*, const clap_event_header*) { return true; }};
    p->paramsExt->flush(p->clapPlugin, &in, &out);
}

double pot(const std::shared_ptr<Clap::Plugin>& p, clap_id id) {
    double v = -1;
    p->paramsExt->get_value(p->clapPlugin, id, &v);
    return v;
}

TEST(StateFilesAtStartAndQuit, DefaultsEveryStartSettingsAtQuitRestoredNextTime) {
    TempHome home;
    std::vector<uint8_t> constructorState;
    {
        HeadlessDriver driver;
        useFakeAudio();
        auto plugin = driver.create();
        ASSERT_TRUE(plugin && plugin->clapPlugin);
        Clap::StateMemento memento;
        ASSERT_TRUE(plugin->save(memento.ostream()));
        constructorState = memento.data();
        EXPECT_EQ(readFile(home.pluginFolder() / "defaults.tarnwell"), constructorState)
            << "the file holds the plugin's stream byte for byte";
        EXPECT_EQ(constructorState.size(), 252u);
        EXPECT_FALSE(fs::exists(home.pluginFolder() / "settings.tarnwell"));
        setPot(plugin, 102, 0.25);
        plugin.reset();
        driver.finish();
    }
    ASSERT_TRUE(fs::exists(home.pluginFolder() / "settings.tarnwell"));
    {
        HeadlessDriver driver;
        useFakeAudio();
        auto plugin = driver.create();
        EXPECT_DOUBLE_EQ(pot(plugin, 102), 0.25);
        EXPECT_EQ(readFile(home.pluginFolder() / "defaults.tarnwell"), constructorState)
            << "rewritten with the constructor's state before the settings were loaded";
        plugin.reset();
        driver.finish();
    }
    EXPECT_EQ(strayFiles(home.pluginFolder()), 0u);
}

TEST(StateFilesAtStartAndQuit, NoSettingsFolderMeansNoFiles) {
    TempHome home;
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_DATA_HOME", "relative/is/unusable", 1);
    ::unsetenv("HOME");
    EXPECT_FALSE(sa::getStandaloneSettingsPath());
    {
        HeadlessDriver driver;
        useFakeAudio();
        EXPECT_TRUE(driver.create());
        driver.finish();
    }
    if (!savedHome.empty()) ::setenv("HOME", savedHome.c_str(), 1);
    EXPECT_FALSE(fs::exists(home.root() / "data" / "tarnwell-standalone"));
}

TEST(StateFilesAtStartAndQuit, RefusedPluginTouchesNoFileAndSaysWhyAudioDoesNotStart) {
    TempHome home;
    static FakePlugin fake;
    static FakeFactory factory;
    fake.initResult = false;
    factory.next = &fake;
    static const clap_plugin_entry entry = {CLAP_VERSION, [](const char*) { return true; }, [] {},
                                            [](const char* id) -> const void* {
                                                return std::string(id) == CLAP_PLUGIN_FACTORY_ID
                                                           ? &factory.factory
                                                           : nullptr;
                                            }};
    HeadlessDriver driver;
    useFakeAudio();
    static const char* argv[] = {"Vellomire", nullptr};
    auto proxy = sa::mainCreatePlugin(&entry, "test.fake", 0, 1, argv);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->clapPlugin, nullptr);
    proxy.reset();
    driver.startAudio();
    EXPECT_EQ(driver.errors(), (std::vector<std::string>{"The plugin could not be created."}));
    EXPECT_FALSE(sa::findStandaloneHost()->isAudioRunning());
    driver.finish();
    EXPECT_FALSE(fs::exists(home.root() / "data" / "tarnwell-standalone"));
}

// ---- saving and loading on a host with a fake plugin ----

class StateFileTest : public ::testing::Test {
public:
    void SetUp() override {
        fake.saveResult = true;
        fake.offerStandardExtensions();
        factory.next = &fake;
        proxy =
            Clap::Plugin::createInstance(&factory.factory, std::string("test.fake"), host.get());
        host->pluginProxy = proxy;
        folder = home.root() / "states";
        fs::create_directories(folder);
    }
    TempHome home;
    FakePlugin fake;
    FakeFactory factory;
    std::unique_ptr<sa::StandaloneHost> host = std::make_unique<sa::StandaloneHost>();
    std::shared_ptr<Clap::Plugin> proxy;
    fs::path folder;
};

TEST_F(StateFileTest, RoundTripCarriesTheBytesUnchanged) {
    fake.stateBytes.assign(5000, 0);
    for (size_t i = 0; i < fake.stateBytes.size(); ++i) fake.stateBytes[i] = uint8_t(i * 7);
    ASSERT_TRUE(host->saveStandaloneAndPluginSettings(folder, "a.tlstream"));
    EXPECT_EQ(readFile(folder / "a.tlstream"), fake.stateBytes);
    ASSERT_TRUE(host->tryLoadStandaloneAndPluginSettings(folder, "a.tlstream"));
    EXPECT_EQ(fake.loaded, fake.stateBytes);
    EXPECT_FALSE(host->tryLoadStandaloneAndPluginSettings(folder, "missing.tlstream"));
    EXPECT_EQ(strayFiles(folder), 0u);
}

struct SaveFailureCase {
    const char* name;
    std::function<void(StateFileTest&)> arrange;
    const char* file;
};

TEST_F(StateFileTest, EveryFailedSaveAnswersFalseAndKeepsTheOldFile) {
    const SaveFailureCase cases[] = {
        {"target is a folder",
         [](StateFileTest& t) { fs::create_directories(t.folder / "dir.tlstream"); },
         "dir.tlstream"},
        {"plugin refuses to save", [](StateFileTest& t) { t.fake.saveResult = false; },
         "old.tlstream"},
        {"plugin without state", [](StateFileTest& t) { t.proxy->stateExt = nullptr; },
         "old.tlstream"},
        {"no plugin", [](StateFileTest& t) { t.host->pluginProxy.reset(); }, "old.tlstream"},
    };
    for (const SaveFailureCase& c : cases) {
        SetUp();
        writeFile(folder / "old.tlstream", "previous state");
        c.arrange(*this);
        EXPECT_FALSE(host->saveStandaloneAndPluginSettings(folder, c.file)) << c.name;
        EXPECT_EQ(readFile(folder / "old.tlstream"),
                  (std::vector<uint8_t>{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 's', 't', 'a',
                                        't', 'e'}))
            << c.name;
        EXPECT_EQ(strayFiles(folder), 0u) << c.name << ": the temporary file is removed";
        host->pluginProxy = proxy;
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    EXPECT_FALSE(
        host->saveStandaloneAndPluginSettings(home.root() / "no-such-folder", "x.tlstream"));
}

} // namespace
