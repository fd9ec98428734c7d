// The desktop application's window-free parts: the name a state file is saved under, the rates
// the settings window offers, and the GLib main loop that carries the plugin's timers and fds.

#include "glib_main_loop.h"
#include "sample_rate_choice.h"
#include "state_file_names.h"

#include <clap/ext/posix-fd-support.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace pellwick::tarnwell::standalone {
namespace {

TEST(StateFileName, ExtensionIsReplacedOrAdded) {
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"a.b", "a.tlstream"},
        {"a", "a.tlstream"},
        {"/home/me/Untitled", "/home/me/Untitled.tlstream"},
        {"/home/me/preset.tlstream", "/home/me/preset.tlstream"},
        {"/home/me/live.set.json", "/home/me/live.set.tlstream"},
        {"/home/me.d/patch", "/home/me.d/patch.tlstream"}, // a dot in a folder is not an extension
        {"/home/me/.hidden", "/home/me/.hidden.tlstream"}, // a leading dot starts the name
        {"/home/me/patch.", "/home/me/patch.tlstream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withTarnwellStreamExtension(c.chosen).string(), c.written) << c.chosen;
}

TEST(SettingsSampleRates, BothDevicesOrTheOutputAlone) {
    using Rates = std::vector<unsigned>;
    const struct {
        const char* name;
        Rates output;
        std::optional<Rates> input;
        std::vector<int> offered;
    } cases[] = {
        {"common rates", {44100, 48000, 96000}, Rates{44100, 48000}, {44100, 48000}},
        {"no input: every output rate", {44100, 48000, 96000}, std::nullopt, {44100, 48000, 96000}},
        {"unordered lists come out ascending", {96000, 44100}, Rates{44100, 96000}, {44100, 96000}},
        {"nothing in common", {48000}, Rates{44100}, {}},
        {"input without rates", {48000}, Rates{}, {}},
        {"no output device", {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto offered = offeredSampleRates(c.output, c.input ? &*c.input : nullptr);
        EXPECT_EQ(offered, c.offered) << c.name;
    }
}

// Runs the default context until done() or about ten seconds have passed.
template <typename Done>
bool iterateUntil(Done done) {
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    return done();
}

TEST(GLibMainLoop, TimersTickUntilRemovedEvenFromTheirOwnTick) {
    GLibMainLoop loop;
    int ticks = 0;
    uint32_t id = 0;
    id = loop.addTimer(1, [&] {
        if (++ticks == 3) loop.removeTimer(id);
    });
    ASSERT_NE(id, 0u);
    EXPECT_EQ(loop.timerCount(), 1u);
    ASSERT_TRUE(iterateUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(loop.timerCount(), 0u);
    // Removed means no more ticks: give a removed 1 ms timer plenty of chances.
    int other = 0;
    const uint32_t guard = loop.addTimer(20, [&] { ++other; });
    ASSERT_TRUE(iterateUntil([&] { return other >= 2; }));
    EXPECT_EQ(ticks, 3);
    loop.removeTimer(guard);
    loop.removeTimer(guard); // unknown ids are ignored
    loop.removeTimer(12345);
}

TEST(GLibMainLoop, FdWatchReportsReadinessInClapFlags) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    GLibMainLoop loop;
    std::vector<uint32_t> seen;
    ASSERT_TRUE(loop.addFdWatch(fds[0], CLAP_POSIX_FD_READ, [&](uint32_t flags) {
        seen.push_back(flags);
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
    }));
    EXPECT_FALSE(loop.addFdWatch(fds[0], CLAP_POSIX_FD_READ, [](uint32_t) {})); // one per fd
    EXPECT_FALSE(loop.addFdWatch(-1, CLAP_POSIX_FD_READ, [](uint32_t) {}));

    ASSERT_EQ(write(fds[1], "x", 1), 1);
    ASSERT_TRUE(iterateUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.front(), uint32_t(CLAP_POSIX_FD_READ));

    // Watching for writability instead: the read end never becomes writable, the write end
    // of the pipe is not watched, so a pending byte no longer wakes the watch.
    seen.clear();
    ASSERT_TRUE(loop.modifyFdWatch(fds[0], CLAP_POSIX_FD_ERROR));
    ASSERT_EQ(write(fds[1], "y", 1), 1);
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(loop.modifyFdWatch(fds[0], CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR));
    ASSERT_TRUE(iterateUntil([&] { return !seen.empty(); }));
    EXPECT_TRUE(seen.front() & CLAP_POSIX_FD_READ);

    // A hang-up is reported as an error.
    seen.clear();
    close(fds[1]);
    loop.removeFdWatch(fds[0]);
    ASSERT_TRUE(loop.addFdWatch(fds[0], CLAP_POSIX_FD_ERROR, [&](uint32_t flags) {
        seen.push_back(flags);
        loop.removeFdWatch(fds[0]); // from inside its own callback
    }));
    ASSERT_TRUE(iterateUntil([&] { return !seen.empty(); }));
    EXPECT_TRUE(seen.front() & CLAP_POSIX_FD_ERROR);
    EXPECT_EQ(loop.fdWatchCount(), 0u);
    EXPECT_FALSE(loop.modifyFdWatch(fds[0], CLAP_POSIX_FD_READ));
    close(fds[0]);
}

TEST(GLibMainLoop, DestroyingTheLoopRemovesEverySource) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int calls = 0;
    {
        GLibMainLoop loop;
        loop.addTimer(1, [&] { ++calls; });
        loop.addFdWatch(fds[0], CLAP_POSIX_FD_READ, [&](uint32_t) { ++calls; });
    }
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    g_usleep(5000);
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(calls, 0);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
} // namespace pellwick::tarnwell::standalone
