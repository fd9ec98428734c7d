// The host side of CLAP around one plugin: what the plugin finds through the host record, what
// the proxy asks of the plugin, thread checks, log lines, and the main-loop registrations.

#include "fake_plugin.h"
#include "poll_loop.h"

#include <standalone_host.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

using namespace tarnwell_test;
namespace sa = pellwick::tarnwell::standalone;

// One lookup row: an extension id and the exact table address get_extension must return for it,
// with null meaning the host answers nothing.
struct LookupCase {
    const char* id;
    const void* table;
};

TEST(HostExtensionLookup, AnswersExactlyTheHostsOwnIds) {
    // The first eleven rows are compared by address, so each id must resolve to that exact static
    // table. The remaining rows check that matching is exact: draft ids, ids the host does not
    // offer, upper case, a trailing space and the empty string all give null.
    const LookupCase cases[] = {
        {"clap.log", &Clap::HostExt::log},
        {"clap.params", &Clap::HostExt::params},
        {"clap.track-info/1", &Clap::HostExt::trackinfo},
        {"clap.thread-check", &Clap::HostExt::threadcheck},
        {"clap.gui", &Clap::HostExt::hostgui},
        {"clap.timer-support", &Clap::HostExt::hosttimer},
        {"clap.posix-fd-support", &Clap::HostExt::posixfd},
        {"clap.latency", &Clap::HostExt::latency},
        {"clap.tail", &Clap::HostExt::tail},
        {"clap.state", &Clap::HostExt::state},
        {"clap.context-menu/1", &Clap::HostExt::context_menu},
        // No compatibility ids, nothing the host does not offer, exact case.
        {"clap.context-menu.draft/0", nullptr},
        {"clap.track-info.draft/1", nullptr},
        {"clap.audio-ports", nullptr},
        {"CLAP.LOG", nullptr},
        {"clap.log ", nullptr},
        {"", nullptr},
    };
    sa::StandaloneHost host;
    Clap::Plugin proxy(&host);
    for (const LookupCase& c : cases)
        EXPECT_EQ(proxy.hostRecord.get_extension(&proxy.hostRecord, c.id), c.table) << c.id;
    // A null id must give null as well.
    EXPECT_EQ(proxy.hostRecord.get_extension(&proxy.hostRecord, nullptr), nullptr);
}

TEST(HostRecord, NamesTheHost) {
    sa::StandaloneHost host;
    Clap::Plugin proxy(&host);
    EXPECT_STREQ(proxy.hostRecord.name, "Tarnwell-As-Standalone");
    EXPECT_STREQ(proxy.hostRecord.vendor, "The Tarnwell Team");
    EXPECT_STREQ(proxy.hostRecord.version, "0.16.0");
    // host_data holds the proxy's address, not the StandaloneHost's.
    EXPECT_EQ(proxy.hostRecord.host_data, &proxy);
}

class ProxyTest : public ::testing::Test {
protected:
    // Hands the fixture's fake to the factory and creates a proxy by id. The fixture owns fake,
    // factory and host, and all three outlive any proxy a test body creates.
    std::shared_ptr<Clap::Plugin> create() {
        factory.next = &fake;
        return Clap::Plugin::createInstance(&factory.factory, std::string("test.fake"), &host);
    }
    FakePlugin fake;
    FakeFactory factory;
    sa::StandaloneHost host;
};

TEST_F(ProxyTest, AsksForEveryExtensionOnceInOrderWithFallbacks) {
    auto proxy = create();
    ASSERT_TRUE(proxy);
    // This is the expected order of get_extension calls during creation. Each fallback id directly
    // follows the id it backs up: configurable-audio-ports, audio-ports-activation and
    // context-menu. The fallbacks appear only because the fake here answers none of the first ids.
    const std::vector<std::string> expected = {"clap.state",
                                               "clap.params",
                                               "clap.audio-ports",
                                               "clap.configurable-audio-ports/1",
                                               "clap.configurable-audio-ports.draft1",
                                               "clap.audio-ports-activation/2",
                                               "clap.audio-ports-activation/draft-2",
                                               "clap.note-ports",
                                               "clap.latency",
                                               "clap.render",
                                               "clap.tail",
                                               "clap.gui",
                                               "clap.timer-support",
                                               "clap.posix-fd-support",
                                               "clap.track-info/1",
                                               "org.ara-audio.ara.pluginextension/2",
                                               "clap.context-menu/1",
                                               "clap.context-menu.draft/0",
                                               "clap.gain-adjustment-metering/0",
                                               "clap.plugin-auv2-param-ordering/0"};
    EXPECT_EQ(fake.askedExtensions, expected);
}

struct FallbackCase {
    const char* name;
    std::vector<const char*> offered;
    const char* notAsked; // an id the proxy must not ask, or null
    // These three flags say whether the proxy must end with a non-null context-menu,
    // audio-ports-activation and configurable-audio-ports pointer.
    bool expectContextMenu, expectActivation, expectConfigurable;
};

TEST_F(ProxyTest, FallbackIdsAreAskedOnlyWhenTheFirstIdIsMissing) {
    // Every offered id maps to the address of this one int; the cases check only whether each
    // pointer ends up null or not.
    static const int table = 0;
    const FallbackCase cases[] = {
        {"compat context menu only", {"clap.context-menu.draft/0"}, nullptr, true, false, false},
        {"both context-menu ids",
         {"clap.context-menu/1", "clap.context-menu.draft/0"},
         "clap.context-menu.draft/0",
         true,
         false,
         false},
        {"compat activation", {"clap.audio-ports-activation/draft-2"}, nullptr, false, true, false},
        {"compat configurable",
         {"clap.configurable-audio-ports.draft1"},
         nullptr,
         false,
         false,
         true},
    };
    for (const FallbackCase& c : cases) {
        // A fresh FakePlugin per case keeps askedExtensions and the offered ids from carrying
        // over. The proxy is reset at the end of each round, before f is destroyed.
        FakePlugin f;
        for (const char* id : c.offered) f.extensions[id] = &table;
        factory.next = &f;
        auto proxy =
            Clap::Plugin::createInstance(&factory.factory, std::string("test.fake"), &host);
        ASSERT_TRUE(proxy) << c.name;
        EXPECT_EQ(proxy->contextMenuExt != nullptr, c.expectContextMenu) << c.name;
        EXPECT_EQ(proxy->audioPortsActivationExt != nullptr, c.expectActivation) << c.name;
        EXPECT_EQ(proxy->configurableAudioPortsExt != nullptr, c.expectConfigurable) << c.name;
        // When both context-menu ids are offered, the draft id must never be asked, which shows
        // the fallback is tried only after the first id fails.
        if (c.notAsked) {
            EXPECT_EQ(std::count(f.askedExtensions.begin(), f.askedExtensions.end(), c.notAsked), 0)
                << c.name;
        }
        proxy.reset();
    }
}

TEST_F(ProxyTest, KeepsTheEditorOnlyWhenItEmbedsInX11) {
    fake.offerStandardExtensions();
    // With X11 embedding unsupported, guiExt stays null even though the gui extension is offered.
    // A second fake that supports X11 then gets its own gui table kept.
    fake.supportsX11 = false;
    EXPECT_EQ(create()->guiExt, nullptr);
    FakePlugin withX11;
    withX11.offerStandardExtensions();
    factory.next = &withX11;
    auto proxy = Clap::Plugin::createInstance(&factory.factory, std::string("test.fake"), &host);
    EXPECT_EQ(proxy->guiExt, &withX11.gui);
}

TEST_F(ProxyTest, RefusedInitLeavesAProxyWithoutPluginDestroyedOnce) {
    // With init refused, the proxy still exists but its clapPlugin is null, the plugin has been
    // destroyed exactly once, and no extension has been asked.
    fake.initResult = false;
    fake.offerStandardExtensions();
    auto proxy = create();
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->clapPlugin, nullptr);
    EXPECT_EQ(fake.destroyCount, 1);
    EXPECT_TRUE(fake.askedExtensions.empty());
    EXPECT_EQ(proxy->stateExt, nullptr);
    // Lifecycle calls on it do nothing and answer false.
    EXPECT_FALSE(proxy->activate());
    EXPECT_FALSE(proxy->start_processing());
    proxy->stop_processing();
    proxy->deactivate();
    // Dropping the proxy must not destroy the plugin a second time.
    proxy.reset();
    EXPECT_EQ(fake.destroyCount, 1);
}

TEST_F(ProxyTest, FactoryThatCreatesNothingGivesNoProxy) {
    // A factory with no plugin, an unknown id and index 1 all give no proxy. The test requires
    // createCount to stay 0 across these three attempts and reach 1 only with index 0.
    factory.next = nullptr;
    EXPECT_FALSE(Clap::Plugin::createInstance(&factory.factory, std::string("test.fake"), &host));
    factory.next = &fake;
    EXPECT_FALSE(Clap::Plugin::createInstance(&factory.factory, std::string("other.id"), &host));
    EXPECT_FALSE(Clap::Plugin::createInstance(&factory.factory, size_t(1), &host));
    EXPECT_EQ(factory.createCount, 0);
    EXPECT_TRUE(Clap::Plugin::createInstance(&factory.factory, size_t(0), &host));
    EXPECT_EQ(factory.createCount, 1);
}

TEST_F(ProxyTest, DefaultActivationUsesItsStoredRateAndSizes) {
    auto proxy = create();
    proxy->activate();
    // Before any setter, activate passes 44100 and block sizes of 0 and 0. setSampleRate and
    // setBlockSizes change what the next activate passes.
    EXPECT_EQ(fake.activeRate, 44100.0);
    EXPECT_EQ(fake.activeMin, 0u);
    EXPECT_EQ(fake.activeMax, 0u);
    proxy->setSampleRate(96000);
    proxy->setBlockSizes(1, 512);
    proxy->activate();
    EXPECT_EQ(fake.activeRate, 96000.0);
    EXPECT_EQ(fake.activeMax, 512u);
}

TEST_F(ProxyTest, ThreadChecksFollowTheCreatingThreadAndTheMarks) {
    auto proxy = create();
    auto* tc = fake.hostExt<clap_host_thread_check>(CLAP_EXT_THREAD_CHECK);
    // The thread that created the proxy counts as main and not as audio.
    EXPECT_TRUE(tc->is_main_thread(fake.host));
    EXPECT_FALSE(tc->is_audio_thread(fake.host));
    proxy->start_processing();
    EXPECT_TRUE(fake.threadCheckInStart[0]) << "inside start_processing: still main";
    EXPECT_TRUE(fake.threadCheckInStart[1]) << "inside start_processing: also audio";
    EXPECT_FALSE(tc->is_audio_thread(fake.host)) << "the mark is lowered afterwards";
    // Any other thread must report audio and not main. The array starts with the opposite values,
    // so a lambda that never ran would fail the test.
    bool other[2] = {true, false};
    std::thread([&] {
        other[0] = tc->is_main_thread(fake.host);
        other[1] = tc->is_audio_thread(fake.host);
    }).join();
    EXPECT_FALSE(other[0]);
    EXPECT_TRUE(other[1]);
    {
        // AlwaysAudioThread marks the main thread as audio for as long as the returned object
        // lives; the mark drops when its scope ends.
        auto mark = Clap::Plugin::AlwaysAudioThread();
        EXPECT_TRUE(tc->is_audio_thread(fake.host));
    }
    EXPECT_FALSE(tc->is_audio_thread(fake.host));
}

struct LogCase {
    int severity;
    const char* expected;
};

TEST(HostLog, PrefixesEachSeverity) {
    // Severities 0 to 6 each get their own prefix, and 5 also prints the bare message first. 7 and
    // -1, outside that range, print only the message.
    const LogCase cases[] = {
        {0, "PLUGIN: DEBUG: m\n"},
        {1, "PLUGIN: INFO: m\n"},
        {2, "PLUGIN: WARNING: m\n"},
        {3, "PLUGIN: ERROR: m\n"},
        {4, "PLUGIN: FATAL: m\n"},
        {5, "m\nPLUGIN: HOST MISBEHAVING: m\n"},
        {6, "PLUGIN: MISBEHAVING: m\n"},
        {7, "m\n"},
        {-1, "m\n"},
    };
    for (const LogCase& c : cases) {
        ::testing::internal::CaptureStderr();
        // Works for any host record, ours or not.
        Clap::HostExt::log.log(nullptr, c.severity, "m");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected) << c.severity;
    }
}

TEST_F(ProxyTest, RequestsReachTheHostAsFlags) {
    auto proxy = create();
    // request_process is sent as well, but only the restart and callback flags are checked.
    fake.host->request_restart(fake.host);
    fake.host->request_callback(fake.host);
    fake.host->request_process(fake.host);
    EXPECT_TRUE(host.restartRequested.load());
    EXPECT_TRUE(host.callbackRequested.load());
    // The plugin's gui requests: resize goes to the shell's function, hide is always refused.
    auto* gui = fake.hostExt<clap_host_gui>(CLAP_EXT_GUI);
    // With onRequestResize unset, a resize request is refused. Once it is set, the shell receives
    // the width and height and its answer is returned. Resetting it to null restores the refusal.
    // Show is refused as well as hide.
    EXPECT_FALSE(gui->request_resize(fake.host, 10, 20)) << "default answer";
    uint32_t seen[2] = {};
    host.onRequestResize = [&](uint32_t w, uint32_t h) {
        seen[0] = w;
        seen[1] = h;
        return true;
    };
    EXPECT_TRUE(gui->request_resize(fake.host, 10, 20));
    EXPECT_EQ(seen[1], 20u);
    host.onRequestResize = nullptr;
    EXPECT_FALSE(gui->request_resize(fake.host, 10, 20));
    EXPECT_FALSE(gui->request_hide(fake.host));
    EXPECT_FALSE(gui->request_show(fake.host));
    auto* menu = fake.hostExt<clap_host_context_menu>(CLAP_EXT_CONTEXT_MENU);
    // The context menu can never pop up, yet populate with a null builder and target answers true.
    EXPECT_FALSE(menu->can_popup(fake.host));
    EXPECT_TRUE(menu->populate(fake.host, nullptr, nullptr));
}

TEST_F(ProxyTest, TimersAndFdWatchesRunOnTheMainLoopUntilThePluginGoes) {
    PollLoop loop;
    // The main loop is set globally through setMainLoop and cleared at the end so later tests see
    // none.
    sa::setMainLoop(&loop);
    fake.offerStandardExtensions();
    auto proxy = create();
    // The proxy is stored on the host before the plugin registers anything, as in the threads
    // test's SetUp.
    host.pluginProxy = proxy;
    auto* timers = fake.hostExt<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    auto* fds = fake.hostExt<clap_host_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);
    ASSERT_TRUE(timers && fds);

    clap_id first = CLAP_INVALID_ID, second = CLAP_INVALID_ID;
    ASSERT_TRUE(timers->register_timer(fake.host, 5, &first));
    ASSERT_TRUE(timers->register_timer(fake.host, 5, &second));
    // Two timers with the same period must get distinct ids.
    EXPECT_NE(first, second);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_TRUE(fds->register_fd(fake.host, pipeFds[0], CLAP_POSIX_FD_READ));
    EXPECT_FALSE(fds->register_fd(fake.host, pipeFds[0], CLAP_POSIX_FD_READ)) << "already watched";
    // modify_fd on a descriptor already being watched succeeds, and writing one byte then makes
    // the read end readable for poll.
    EXPECT_TRUE(fds->modify_fd(fake.host, pipeFds[0], CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR));
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);

    // Waits up to 5 s for four ticks across both timers and at least one readiness report. With
    // two 5 ms timers this normally takes about 10 ms.
    ASSERT_TRUE(loop.runUntil(
        [&] { return fake.timerTicks.size() >= 4 && !fake.fdReadies.empty(); }, 5000));
    EXPECT_EQ(fake.fdReadies.front().first, pipeFds[0]);
    EXPECT_TRUE(fake.fdReadies.front().second & CLAP_POSIX_FD_READ);
    EXPECT_TRUE(std::count(fake.timerTicks.begin(), fake.timerTicks.end(), first) > 0);

    EXPECT_TRUE(timers->unregister_timer(fake.host, first));
    EXPECT_FALSE(timers->unregister_timer(fake.host, first)) << "already gone";
    // After first is unregistered, only second remains on the loop.
    EXPECT_EQ(loop.timerCount(), 1u);
    // The plugin goes with registrations still open: none may call into it afterwards.
    host.pluginProxy.reset();
    proxy.reset();
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(loop.fdCount(), 0u);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    sa::setMainLoop(nullptr);
}

TEST_F(ProxyTest, WithoutAMainLoopRegistrationsAreRefused) {
    sa::setMainLoop(nullptr);
    fake.offerStandardExtensions();
    auto proxy = create();
    auto* timers = fake.hostExt<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    // id starts at 77 to show that a refused registration leaves the out-parameter untouched.
    clap_id id = 77;
    EXPECT_FALSE(timers->register_timer(fake.host, 5, &id));
    EXPECT_EQ(id, 77u);
    auto* fds = fake.hostExt<clap_host_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);
    EXPECT_FALSE(fds->register_fd(fake.host, 0, CLAP_POSIX_FD_READ));
}

TEST_F(ProxyTest, SetsUpBussesFromThePluginsPorts) {
    fake.offerStandardExtensions();
    // Two input ports on the fake give the host two input busses of two channels each, four input
    // channels in all, with one output bus and port 0 as the main input.
    fake.inputPorts = 2;
    auto proxy = create();
    proxy->initialize();
    EXPECT_EQ(host.numAudioInputs, 2u);
    EXPECT_EQ(host.numAudioOutputs, 1u);
    EXPECT_EQ(host.totalInputChannels, 4u);
    EXPECT_EQ(host.inputPortChannels, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(host.mainInputPort, 0u);
}

} // namespace
