// State files: the defaults and settings files at start and quit, and every way a save can fail
// without losing the file that was there before.

#include "fake_backend.h"
#include "fake_plugin.h"
#include "headless_driver.h"

#include <state_file_io.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace tarnwell_test;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes through stream iterators; a path that cannot be opened gives
// an empty vector rather than an error, so a missing file and an empty file compare the same.
std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file and writes the text unchanged; binary mode keeps the bytes exactly
// as given, so an empty string leaves an empty file.
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// Files in a folder other than the ones named.
size_t strayFiles(const fs::path& folder) {
    // Counts the entries whose name begins with a dot, not all the entries: the settings, defaults
    // and .bad copies are never counted, so a nonzero result means a dot-named leftover. The
    // folder must exist, since the directory iterator throws on a missing path.
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().filename().string()[0] == '.';
    return n;
}

// The host core with a device-less fake audio library, so that no real device is probed.
void useFakeAudio() {
    // Replaces the audio object of the host that getStandaloneHost returns; every test calls this
    // after constructing its HeadlessDriver and before create().
    auto sys = std::make_shared<FakeAudioSystem>();
    sa::getStandaloneHost()->rtAudio =
        std::make_unique<sa::RtAudio>(std::make_unique<FakeBackend>(sys), sa::rtaErrorCallback);
}

// Sends one parameter-value event through the plugin's params flush, the path a host uses outside
// processing, so the change applies without running audio.
void setPot(const std::shared_ptr<Clap::Plugin>& p, clap_id id, double value) {
    clap_event_param_value ev{};
    ev.header.size = sizeof ev;
    ev.header.type = CLAP_EVENT_PARAM_VALUE;
    ev.param_id = id;
    ev.note_id = -1;
    // In CLAP, -1 in these fields means the event applies to every port, channel and key rather
    // than to one of them.
    ev.port_index = ev.channel = ev.key = -1;
    ev.value = value;
    // Captureless static functions convert to the plain function pointers clap_input_events needs.
    // The list's ctx carries the event, so get returns it whatever index it is given, and size
    // always reports one event.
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
    // Starts at -1 so that a get_value that leaves v unwritten shows as a value no test expects;
    // its bool result is not checked.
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
        // The defaults file is written during create, before any parameter changes, and must match
        // the stream the plugin saves right after.
        EXPECT_EQ(readFile(home.pluginFolder() / "defaults.tarnwell"), constructorState)
            << "the file holds the plugin's stream byte for byte";
        EXPECT_EQ(constructorState.size(), 252u);
        EXPECT_FALSE(fs::exists(home.pluginFolder() / "settings.tarnwell"));
        // Changing parameter 102 after the start makes the settings file differ from the defaults,
        // so only the quit-time save can carry 0.25 into the second start.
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
    // Two full start-and-quit cycles leave no dot-named entry behind.
    EXPECT_EQ(strayFiles(home.pluginFolder()), 0u);
}

TEST(StateFilesAtStartAndQuit, NoSettingsFolderMeansNoFiles) {
    TempHome home;
    // Copies HOME before unsetenv, since the pointer getenv returns need not stay valid once the
    // variable is removed.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_DATA_HOME", "relative/is/unusable", 1);
    ::unsetenv("HOME");
    // With XDG_DATA_HOME relative and HOME unset, the settings path yields nothing, and the start
    // and quit below must then write no file.
    EXPECT_FALSE(sa::getStandaloneSettingsPath());
    {
        HeadlessDriver driver;
        useFakeAudio();
        EXPECT_TRUE(driver.create());
        driver.finish();
    }
    // An originally empty or unset HOME is left unset; XDG_DATA_HOME keeps the relative value.
    if (!savedHome.empty()) ::setenv("HOME", savedHome.c_str(), 1);
    EXPECT_FALSE(fs::exists(home.root() / "data" / "tarnwell-standalone"));
}

TEST(StateFilesAtStartAndQuit, RefusedPluginTouchesNoFileAndSaysWhyAudioDoesNotStart) {
    TempHome home;
    // Static so the captureless lambdas in the entry can reach the factory, and both outlive the
    // test body for the plugin entry's use.
    static FakePlugin fake;
    static FakeFactory factory;
    // The fake refuses init, so mainCreatePlugin returns a proxy whose clapPlugin is null instead
    // of returning nothing.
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
    // A null-terminated argument vector whose count, 1, is passed alongside it.
    static const char* argv[] = {"Vellomire", nullptr};
    auto proxy = sa::mainCreatePlugin(&entry, "test.fake", 0, 1, argv);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->clapPlugin, nullptr);
    proxy.reset();
    // Starting audio with no plugin records exactly one error sentence and leaves the stream
    // stopped.
    driver.startAudio();
    EXPECT_EQ(driver.errors(), (std::vector<std::string>{"The plugin could not be created."}));
    EXPECT_FALSE(sa::findStandaloneHost()->isAudioRunning());
    driver.finish();
    EXPECT_FALSE(fs::exists(home.root() / "data" / "tarnwell-standalone"));
}

// A settings file the plugin refuses is moved aside before the quit-time save could replace it,
// under a name of its own: copies kept at earlier starts, and every other entry that holds a
// name, stay as they are. Standard error says so in one line, and the host keeps the same text
// for the window.
TEST(StateFilesAtStartAndQuit, RefusedSettingsAreKeptUnderANameOfTheirOwnAndTheQuitSavesAfresh) {
    // A first run in its own temporary home records the first 100 of the 252 state bytes as a
    // stream cut short, and parameter 100's value under the constructor's state.
    std::vector<uint8_t> cut;
    double fallDefault = -1;
    {
        TempHome home;
        HeadlessDriver driver;
        useFakeAudio();
        auto plugin = driver.create();
        Clap::StateMemento memento;
        ASSERT_TRUE(plugin->save(memento.ostream()));
        cut.assign(memento.data().begin(), memento.data().begin() + 100);
        fallDefault = pot(plugin, 100);
        plugin.reset();
        driver.finish();
    }
    // What holds the first names before the start: an older refused file, an empty folder (a
    // folder moved onto it would replace it), a link to nothing.
    enum class Taken { nothing, file, fileAndEmptyFolder, fileFolderAndDanglingLink };
    struct Case {
        const char* what;
        std::string bytes; // empty with `folder`: a folder stands there
        bool folder;
        const char* reason;
        Taken taken;
        const char* keptAs;
    };
    // Worked case: "cut short" with fileAndEmptyFolder finds .bad and .bad-2 taken, so the refused
    // file must land at .bad-3, the first free suffix.
    const Case cases[] = {
        {"text", "not a state", false, "not a Vellomire state file", Taken::nothing,
         "settings.tarnwell.bad"},
        {"empty", "", false, "The file is empty", Taken::file, "settings.tarnwell.bad-2"},
        {"cut short", std::string(cut.begin(), cut.end()), false, "damaged or incomplete",
         Taken::fileAndEmptyFolder, "settings.tarnwell.bad-3"},
        {"a folder", "", true, "Is a directory", Taken::fileFolderAndDanglingLink,
         "settings.tarnwell.bad-4"},
        {"a folder, nothing taken", "", true, "Is a directory", Taken::nothing,
         "settings.tarnwell.bad"},
        {"a folder, a folder taken", "", true, "Is a directory", Taken::fileAndEmptyFolder,
         "settings.tarnwell.bad-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        const fs::path folder = home.pluginFolder();
        const fs::path settings = folder / "settings.tarnwell";
        const fs::path kept = folder / c.keptAs;
        fs::create_directories(folder);
        if (c.folder) {
            // A file inside the folder lets the test check that the whole folder, contents
            // included, moved to the kept name.
            fs::create_directory(settings);
            writeFile(settings / "inside", "what the folder held");
        } else {
            writeFile(settings, c.bytes);
        }
        if (c.taken != Taken::nothing) writeFile(folder / "settings.tarnwell.bad", "older");
        if (c.taken == Taken::fileAndEmptyFolder || c.taken == Taken::fileFolderAndDanglingLink)
            fs::create_directory(folder / "settings.tarnwell.bad-2");
        if (c.taken == Taken::fileFolderAndDanglingLink)
            fs::create_symlink(folder / "nowhere", folder / "settings.tarnwell.bad-3");

        ::testing::internal::CaptureStderr();
        {
            HeadlessDriver driver;
            useFakeAudio();
            auto plugin = driver.create();
            // Only stderr written while create runs is captured, which is when the refused
            // settings are met and moved aside.
            const std::string err = ::testing::internal::GetCapturedStderr();
            std::istringstream lines(err);
            int mentions = 0;
            // Each stderr line naming settings.tarnwell is checked for the reason, the kept path
            // between curly quotes, and equality with the host's settingsNotice; exactly one such
            // line must appear.
            for (std::string line; std::getline(lines, line);)
                if (line.find("settings.tarnwell") != std::string::npos) {
                    ++mentions;
                    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
                    EXPECT_NE(line.find("\u201c" + kept.string() + "\u201d"), std::string::npos)
                        << line;
                    EXPECT_EQ(line, sa::getStandaloneHost()->settingsNotice);
                }
            EXPECT_EQ(mentions, 1) << err;
            // The refused file applied nothing: parameter 100 keeps the constructor's value
            // recorded in the first run.
            EXPECT_EQ(pot(plugin, 100), fallDefault);
            if (c.folder) {
                const std::vector<uint8_t> inside = readFile(kept / "inside");
                EXPECT_EQ(std::string(inside.begin(), inside.end()), "what the folder held")
                    << "the folder was not moved whole";
            } else {
                EXPECT_EQ(readFile(kept), std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
            }
            plugin.reset();
            driver.finish();
        }
        // After the quit, every entry that held a name before the start is still as it was: the
        // older file's bytes, the empty folder and the dangling link.
        if (c.taken != Taken::nothing) {
            const std::vector<uint8_t> older = readFile(folder / "settings.tarnwell.bad");
            EXPECT_EQ(std::string(older.begin(), older.end()), "older");
        }
        if (c.taken == Taken::fileAndEmptyFolder || c.taken == Taken::fileFolderAndDanglingLink) {
            EXPECT_TRUE(fs::is_empty(folder / "settings.tarnwell.bad-2"));
        }
        if (c.taken == Taken::fileFolderAndDanglingLink) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "settings.tarnwell.bad-3")));
        }
        // The quit wrote a fresh settings file where the refused one stood; nothing changed during
        // the run, so it equals the defaults byte for byte.
        EXPECT_EQ(readFile(settings), readFile(folder / "defaults.tarnwell"))
            << "the quit saved the running state";
    }
}

// Two starts, each finding an unreadable settings file: both are kept, byte for byte.
TEST(StateFilesAtStartAndQuit, UnreadableSettingsAtTwoStartsAreBothKept) {
    TempHome home;
    const fs::path folder = home.pluginFolder();
    fs::create_directories(folder);
    // 41 characters of text plus 66 'x' make 107 bytes for the first refused file.
    const std::string firstBytes =
        "FXC1 and then 100 bytes of something else" + std::string(66, 'x');
    const std::string contents[] = {firstBytes, ""};
    // The first start keeps its file as .bad and the quit writes a valid settings file; the loop
    // then overwrites it with an empty file, so the second start finds .bad taken and keeps its
    // empty file as .bad-2.
    for (const std::string& bytes : contents) {
        writeFile(folder / "settings.tarnwell", bytes);
        ::testing::internal::CaptureStderr();
        // The driver and plugin are declared after CaptureStderr so the start's notice is captured
        // and then discarded.
        HeadlessDriver driver;
        useFakeAudio();
        auto plugin = driver.create();
        ::testing::internal::GetCapturedStderr();
        plugin.reset();
        driver.finish();
    }
    const std::vector<uint8_t> first = readFile(folder / "settings.tarnwell.bad");
    EXPECT_EQ(std::string(first.begin(), first.end()), firstBytes);
    ASSERT_TRUE(fs::exists(folder / "settings.tarnwell.bad-2"));
    EXPECT_EQ(fs::file_size(folder / "settings.tarnwell.bad-2"), 0u);
}

// Open State on a file the plugin refuses: nothing changes, and the reason names the fault.
TEST(StateFilesOpenedByTheUser, RefusedFilesChangeNothingAndSayWhy) {
    TempHome home;
    HeadlessDriver driver;
    useFakeAudio();
    auto plugin = driver.create();
    sa::StandaloneHost& host = *sa::getStandaloneHost();
    const fs::path dir = home.root() / "states";
    fs::create_directories(dir);

    setPot(plugin, 102, 0.25);
    // saveStateFile answers an empty string on success and a sentence naming the reason otherwise.
    ASSERT_EQ(sa::saveStateFile(host, dir / "good.tlstream"), "");
    const std::vector<uint8_t> good = readFile(dir / "good.tlstream");
    ASSERT_EQ(good.size(), 252u);
    // After saving at 0.25 the value moves to 0.75, so any refused file that applied even part of
    // itself would show as a change from 0.75.
    setPot(plugin, 102, 0.75);

    std::string newer(good.begin(), good.end());
    // Only byte 4 differs from the valid stream; for it the expected answer is the newer-version
    // sentence.
    newer[4] = 3;
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // A three-byte file is too short to be recognised at all, so it gets the not-a-state-file
    // reason; streams cut at 120 bytes or 3 bytes before the end get the damaged reason.
    const Case cases[] = {
        {"empty.tlstream", "", "The file is empty."},
        {"text.tlstream", "hello, pedal", "The file is not a Vellomire state file."},
        {"short.tlstream", "FXC", "The file is not a Vellomire state file."},
        {"newer.tlstream", newer, "The file was saved by a newer version of Vellomire."},
        {"cut.tlstream", std::string(good.begin(), good.begin() + 120),
         "The file is damaged or incomplete."},
        {"cut-in-bank.tlstream", std::string(good.begin(), good.end() - 3),
         "The file is damaged or incomplete."},
    };
    for (const Case& c : cases) {
        writeFile(dir / c.name, c.bytes);
        EXPECT_EQ(sa::openStateFile(host, dir / c.name), c.reason) << c.name;
        EXPECT_EQ(pot(plugin, 102), 0.75) << c.name << ": nothing of the file was applied";
    }
    fs::create_directory(dir / "folder.tlstream");
    // Faults from the system come back as its own message with a full stop added.
    EXPECT_EQ(sa::openStateFile(host, dir / "folder.tlstream"), "Is a directory.");
    EXPECT_EQ(sa::openStateFile(host, dir / "missing.tlstream"), "No such file or directory.");

    // Opening the good file afterwards restores 0.25, showing the refusals left the host able to
    // load.
    EXPECT_EQ(sa::openStateFile(host, dir / "good.tlstream"), "");
    EXPECT_EQ(pot(plugin, 102), 0.25);
    plugin.reset();
    driver.finish();
}

// ---- saving and loading on a host with a fake plugin ----

class StateFileTest : public ::testing::Test {
public:
    // Besides the framework call, the failure test calls this once per case: it makes a new proxy
    // on the same host, lets the fake save again and hands it the standard extensions.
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
    // A host of the fixture's own, not the one getStandaloneHost returns, so these tests start no
    // audio.
    std::unique_ptr<sa::StandaloneHost> host = std::make_unique<sa::StandaloneHost>();
    std::shared_ptr<Clap::Plugin> proxy;
    fs::path folder;
};

TEST_F(StateFileTest, RoundTripCarriesTheBytesUnchanged) {
    fake.stateBytes.assign(5000, 0);
    // Byte i holds i*7 modulo 256 (byte 37 holds 3), so a dropped, shifted or reordered byte in
    // the 5000 shows up in the comparison.
    for (size_t i = 0; i < fake.stateBytes.size(); ++i) fake.stateBytes[i] = uint8_t(i * 7);
    ASSERT_TRUE(host->saveStandaloneAndPluginSettings(folder, "a.tlstream"));
    EXPECT_EQ(readFile(folder / "a.tlstream"), fake.stateBytes);
    ASSERT_TRUE(host->tryLoadStandaloneAndPluginSettings(folder, "a.tlstream"));
    // Loading hands the plugin exactly the bytes the save wrote.
    EXPECT_EQ(fake.loaded, fake.stateBytes);
    EXPECT_FALSE(host->tryLoadStandaloneAndPluginSettings(folder, "missing.tlstream"));
    EXPECT_EQ(strayFiles(folder), 0u);
}

struct SaveFailureCase {
    const char* name;
    std::function<void(StateFileTest&)> arrange;
    const char* file;
    std::string reason;
    // Default no-op; only a case that changes process-wide state sets it.
    std::function<void()> undo = [] {};
};

// The file-size limit stands in for a full disk: writes then fail part-way, as they do there.
rlimit fileSizeLimit{};
void limitFileSize(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &fileSizeLimit);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default ends the process; ignored, the write
    // instead fails with EFBIG, reported as "File too large".
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = fileSizeLimit;
    // Only the soft limit is lowered, so an unprivileged process can raise it back later.
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
}
void unlimitFileSize() {
    ::setrlimit(RLIMIT_FSIZE, &fileSizeLimit);
    std::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(StateFileTest, EveryFailedSaveSaysWhyAndKeepsTheOldFile) {
    std::vector<SaveFailureCase> cases = {
        {"target is a folder",
         [](StateFileTest& t) { fs::create_directories(t.folder / "dir.tlstream"); },
         "dir.tlstream", "Is a directory."},
        {"disk full",
         [](StateFileTest& t) {
             t.fake.stateBytes.assign(5000, 7);
             // 5000 bytes against a 1000-byte limit makes the write fail part-way through, after
             // some bytes are already on disk.
             limitFileSize(1000);
         },
         "old.tlstream", "File too large.", unlimitFileSize},
        {"plugin refuses to save", [](StateFileTest& t) { t.fake.saveResult = false; },
         "old.tlstream", "The plugin could not save its state."},
        {"plugin without state", [](StateFileTest& t) { t.proxy->stateExt = nullptr; },
         "old.tlstream", "The plugin has no state to save."},
        {"no plugin", [](StateFileTest& t) { t.host->pluginProxy.reset(); }, "old.tlstream",
         "The plugin has no state to save."},
    };
    // The superuser writes into read-only folders all the same.
    if (::geteuid() != 0)
        cases.push_back({"read-only folder",
                         [](StateFileTest& t) {
                             // Without write permission on the folder no file can be created in
                             // it; the superuser is excluded since it ignores this.
                             fs::permissions(t.folder,
                                             fs::perms::owner_read | fs::perms::owner_exec);
                         },
                         "old.tlstream", "Permission denied."});
    for (const SaveFailureCase& c : cases) {
        // Each case starts from a new proxy, undoing a stateExt cleared or a proxy removed by the
        // case before.
        SetUp();
        writeFile(folder / "old.tlstream", "previous state");
        c.arrange(*this);
        // Both save entry points see the same fault: one answers the reason, the other false.
        EXPECT_EQ(sa::saveStateFile(*host, folder / c.file), c.reason) << c.name;
        EXPECT_FALSE(host->saveStandaloneAndPluginSettings(folder, c.file)) << c.name;
        c.undo();
        // Write and list permission come back before reading and removal, which the read-only case
        // would otherwise block; other cases are unaffected.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        // The older file must hold exactly its 14 bytes "previous state", whatever the failed save
        // did.
        EXPECT_EQ(readFile(folder / "old.tlstream"),
                  (std::vector<uint8_t>{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 's', 't', 'a',
                                        't', 'e'}))
            << c.name;
        EXPECT_EQ(strayFiles(folder), 0u) << c.name << ": the temporary file is removed";
        host->pluginProxy = proxy;
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // A missing parent folder gives the system's no-such-file sentence.
    EXPECT_EQ(sa::saveStateFile(*host, home.root() / "no-such-folder" / "x.tlstream"),
              "No such file or directory.");
    EXPECT_FALSE(
        host->saveStandaloneAndPluginSettings(home.root() / "no-such-folder", "x.tlstream"));
}

// The quit cannot write the settings: standard error says so in one line naming the file and the
// system's reason, and mainFinish answers the same sentence for the application to show; a save
// that works says nothing.
TEST(StateFilesAtStartAndQuit, AFailedSaveAtQuitIsToldWithTheSystemsReason) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& settings)> arrange;
        std::string reason; // empty: saved
        std::function<void()> undo = [] {};
    };
    const Case cases[] = {
        {"saved", [](const fs::path&) {}, ""},
        {"a folder in its place", [](const fs::path& s) { fs::create_directory(s); },
         "Is a directory."},
        // Room for the line on standard error, not for the 252 bytes of state.
        {"disk full", [](const fs::path&) { limitFileSize(200); }, "File too large.",
         unlimitFileSize},
    };
    for (const Case& c : cases) {
        TempHome home;
        const fs::path settings = home.pluginFolder() / "settings.tarnwell";
        HeadlessDriver driver;
        useFakeAudio();
        auto plugin = driver.create();
        ASSERT_TRUE(plugin && plugin->clapPlugin) << c.what;
        // The fault is arranged after create, so the start sees no settings file and only the quit
        // meets the fault.
        plugin.reset();
        c.arrange(settings);
        ::testing::internal::CaptureStderr();
        // finish returns the sentence for the application to show, empty when the save worked.
        const std::string told = driver.finish();
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The file-size limit is lifted right after capture, before anything else is written.
        c.undo();
        if (c.reason.empty()) {
            EXPECT_EQ(told, "") << c.what;
            EXPECT_EQ(err, "") << c.what;
            EXPECT_TRUE(fs::is_regular_file(settings)) << c.what;
            continue;
        }
        EXPECT_NE(told.find(settings.string()), std::string::npos) << c.what << ": " << told;
        EXPECT_NE(told.find(c.reason), std::string::npos) << c.what << ": " << told;
        // Standard error holds exactly the returned sentence and one newline.
        EXPECT_EQ(err, told + "\n") << c.what;
        EXPECT_EQ(strayFiles(home.pluginFolder()), 0u) << c.what;
    }
}

} // namespace
