// The editor as a host meets it: Vellomire.clap loaded with dlopen, its gui extension driven
// through the CLAP table, embedded in an X11 window of a small host that serves timer-support
// and posix-fd-support from a poll loop, and real pointer input through XTest.

#include "change_texts.h"
#include "host_harness.h"
#include "probe_program.h"
#include "x11_test_host.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using harness::AnyEvent;
using harness::Block;
using harness::OutputEvents;
using x11host::X11TestHost;

// The plugin id every Instance passes to the factory.
constexpr const char* kPluginId = "com.corvantispedals.vellomire";

// Where the XTest tests put their parent: away from the corner where other tests open windows.
X11TestHost::Options placed(X11TestHost::Options o = {}) {
    o.x = 820;
    o.y = 100;
    return o;
}

// One plugin instance on one test host.
struct Instance {
    // A reference: the loaded module must outlive every Instance made from it.
    harness::ClapModule& module;
    X11TestHost host;
    harness::Plugin plugin;
    const clap_plugin_gui* gui = nullptr;

    // Runs create, init, attach, the gui lookup, activate at 48000 Hz with 1 to 4096 frames, then
    // start_processing; if create returns null the rest is skipped, gui stays null and the
    // destructor does nothing.
    Instance(harness::ClapModule& m, X11TestHost::Options o) : module(m), host(o) {
        plugin.p = m.factory->create_plugin(m.factory, &host.host, kPluginId);
        if (!plugin.p) return;
        plugin.p->init(plugin.p);
        host.attach(plugin.p);
        gui = static_cast<const clap_plugin_gui*>(plugin.p->get_extension(plugin.p, CLAP_EXT_GUI));
        plugin.p->activate(plugin.p, 48000, 1, 4096);
        plugin.p->start_processing(plugin.p);
    }
    // Undoes the constructor in reverse order: stop processing, deactivate, destroy.
    ~Instance() {
        if (!plugin.p) return;
        plugin.p->stop_processing(plugin.p);
        plugin.p->deactivate(plugin.p);
        plugin.p->destroy(plugin.p);
    }
    // create, set_parent, can_resize, get_resize_hints, get_size, show: the order a real DAW
    // uses.
    bool openEditor() {
        // Returns at the first failing step; the EXPECTs in between only record mismatches,
        // including the fixed 394 by 722 size at scale 1.
        if (!gui->create(plugin.p, CLAP_WINDOW_API_X11, false)) return false;
        const clap_window w = host.window();
        if (!gui->set_parent(plugin.p, &w)) return false;
        EXPECT_FALSE(gui->can_resize(plugin.p));
        clap_gui_resize_hints hints{};
        EXPECT_FALSE(gui->get_resize_hints(plugin.p, &hints));
        std::uint32_t width = 0, height = 0;
        EXPECT_TRUE(gui->get_size(plugin.p, &width, &height));
        EXPECT_EQ(width, 394u);
        EXPECT_EQ(height, 722u);
        return gui->show(plugin.p);
    }
    xcb_window_t editorWindow() {
        const auto c = host.children();
        // The first child of the host window, or 0 when there is none, which callers assert
        // against.
        return c.empty() ? 0 : c.front();
    }
    // Runs audio in 10 ms blocks for `ms` while the host's loop runs; collects output events.
    void play(int ms, OutputEvents* out, std::vector<float>* left = nullptr,
              std::vector<AnyEvent> first = {}) {
        // ms is walked in 10 ms steps: 40 gives t = 0, 10, 20, 30, so four blocks of 480 samples,
        // each 10 ms at 48000 Hz; only the first block carries the events in first.
        for (int t = 0; t < ms; t += 10) {
            Block b(480);
            b.run(plugin, t == 0 ? first : std::vector<AnyEvent>{}, out);
            if (left) left->insert(left->end(), b.outL.begin(), b.outL.end());
            // Lets the host's loop serve the editor's timer and fd between blocks.
            host.pump(10);
        }
    }
};

class EditorClap : public ::testing::Test {
protected:
    // A missing factory stops each test here instead of failing at its first call through it.
    void SetUp() override { ASSERT_NE(module.factory, nullptr); }
    harness::ClapModule module;
};

// ---- the gui table without a display ----

TEST_F(EditorClap, EveryGuiSlotIsFilledAndAnswersAsFixed) {
    Instance in(module, X11TestHost::Options{});
    ASSERT_NE(in.gui, nullptr);
    // Reads the gui table as an array of function pointers; its size divided by a pointer's size
    // gives the slot count, and every slot must be non-null.
    const void* const* slots = reinterpret_cast<const void* const*>(in.gui);
    for (std::size_t i = 0; i < sizeof(clap_plugin_gui) / sizeof(void*); ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    const clap_plugin* p = in.plugin.p;
    EXPECT_NE(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT), nullptr);
    EXPECT_NE(p->get_extension(p, CLAP_EXT_POSIX_FD_SUPPORT), nullptr);

    // Only embedded x11 is accepted: floating mode, another API or a null name is refused.
    EXPECT_TRUE(in.gui->is_api_supported(p, "x11", false));
    EXPECT_FALSE(in.gui->is_api_supported(p, "x11", true));
    EXPECT_FALSE(in.gui->is_api_supported(p, "cocoa", false));
    EXPECT_FALSE(in.gui->is_api_supported(p, nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    EXPECT_TRUE(in.gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);

    std::uint32_t w = 1, h = 1;
    EXPECT_TRUE(in.gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 394u);
    EXPECT_EQ(h, 722u);
    // A null out pointer makes get_size fail.
    EXPECT_FALSE(in.gui->get_size(p, nullptr, &h));
    EXPECT_FALSE(in.gui->show(p)) << "no editor yet";
    const clap_window win = in.host.window();
    // set_parent before create fails, which is why openEditor creates first.
    EXPECT_FALSE(in.gui->set_parent(p, &win)) << "before create";

    EXPECT_FALSE(in.gui->create(p, "cocoa", false));
    EXPECT_FALSE(in.gui->create(p, "x11", true));
    EXPECT_FALSE(in.gui->create(p, nullptr, false));
    EXPECT_TRUE(in.gui->create(p, "x11", false));
    // A second create with the same arguments still returns true and keeps the first editor.
    EXPECT_TRUE(in.gui->create(p, "x11", false)) << "the first editor stays";
    // Nothing is registered at create; the display tests see one timer and one fd only after
    // set_parent.
    EXPECT_TRUE(in.host.timers.empty()) << "create opens nothing";
    EXPECT_TRUE(in.host.fds.empty());
    EXPECT_FALSE(in.gui->set_parent(p, nullptr));
    // The desktop's scale zooms the fixed size; nonsense scales change nothing.
    EXPECT_TRUE(in.gui->set_scale(p, 2.0));
    // At scale 2 the fixed size doubles whatever is asked: 800 by 600 comes back as 788 by 1444,
    // i.e. 394 × 2 by 722 × 2.
    w = 800;
    h = 600;
    EXPECT_TRUE(in.gui->adjust_size(p, &w, &h));
    EXPECT_EQ(w, 788u);
    EXPECT_EQ(h, 1444u);
    // Zero, negative, NaN and 100 are refused, and get_size still reports 788 afterwards, so a
    // refused scale keeps the previous one.
    for (const double bad : {0.0, -1.0, std::nan(""), 100.0})
        EXPECT_FALSE(in.gui->set_scale(p, bad)) << bad;
    EXPECT_TRUE(in.gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 788u);
    // Back at scale 1 the same request returns the base 394 by 722.
    EXPECT_TRUE(in.gui->set_scale(p, 1.0));
    w = 800;
    h = 600;
    EXPECT_TRUE(in.gui->adjust_size(p, &w, &h));
    EXPECT_EQ(w, 394u);
    EXPECT_EQ(h, 722u);
    // set_size is refused even at the current size, and set_transient is refused too.
    EXPECT_FALSE(in.gui->set_size(p, 394, 722));
    EXPECT_FALSE(in.gui->set_transient(p, &win));
    in.gui->suggest_title(p, "Vellomire");
    EXPECT_TRUE(in.gui->show(p));
    EXPECT_TRUE(in.gui->hide(p));
    // After destroy, show fails again; the second destroy has no effect.
    in.gui->destroy(p);
    EXPECT_FALSE(in.gui->show(p));
    in.gui->destroy(p); // twice: nothing
}

// ---- on the X server ----

#define SKIP_WITHOUT_DISPLAY()                                                                     \
    do {                                                                                           \
        if (!X11TestHost::displayAvailable()) GTEST_SKIP() << "DISPLAY is not set";                \
    } while (0)

TEST_F(EditorClap, ProbeInstanceWithoutHostExtensionsThenTheRealOne) {
    SKIP_WITHOUT_DISPLAY();
    {
        // A DAW's probe: the host offers nothing at all. The editor cannot run there.
        X11TestHost::Options none;
        // All three host extensions switched off: create still succeeds, but set_parent fails and
        // no child window appears.
        none.timers = none.fds = none.params = false;
        Instance probe(module, none);
        ASSERT_TRUE(probe.host.connected());
        ASSERT_TRUE(probe.gui->create(probe.plugin.p, "x11", false));
        const clap_window w = probe.host.window();
        EXPECT_FALSE(probe.gui->set_parent(probe.plugin.p, &w));
        EXPECT_TRUE(probe.host.children().empty());
        probe.gui->destroy(probe.plugin.p);
    }
    Instance in(module, X11TestHost::Options{});
    ASSERT_TRUE(in.host.connected());
    ASSERT_TRUE(in.openEditor());
    const xcb_window_t child = in.editorWindow();
    ASSERT_NE(child, 0u);
    EXPECT_TRUE(in.host.isViewable(child));
    // An open editor registers one timer with a period of 33 and one fd.
    ASSERT_EQ(in.host.timers.size(), 1u);
    EXPECT_EQ(in.host.timers.begin()->second.period, 33u);
    EXPECT_EQ(in.host.fds.size(), 1u);
    // Drawn: the panel is not the parent's black.
    ASSERT_TRUE(in.host.pumpUntil([&] { return in.host.pixel(child, 196, 300)[0] > 0; }, 5000));

    in.gui->destroy(in.plugin.p);
    // Lets the server catch up with the child's destruction before the children are listed.
    in.host.sync();
    EXPECT_TRUE(in.host.children().empty());
    EXPECT_TRUE(in.host.timers.empty());
    EXPECT_TRUE(in.host.fds.empty());
    EXPECT_TRUE(in.host.faults.empty()) << in.host.faults.front();
}

TEST_F(EditorClap, CreateOpenDestroyThreeTimes) {
    SKIP_WITHOUT_DISPLAY();
    Instance in(module, X11TestHost::Options{});
    // Three open and destroy rounds; the totals of 3 after the loop mean one timer and one fd
    // registration per open and none left over.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(in.openEditor()) << round;
        in.host.pump(80);
        EXPECT_EQ(in.host.children().size(), 1u) << round;
        in.gui->destroy(in.plugin.p);
        in.host.sync();
        EXPECT_TRUE(in.host.children().empty()) << round;
        EXPECT_TRUE(in.host.timers.empty()) << round;
        EXPECT_TRUE(in.host.fds.empty()) << round;
    }
    EXPECT_EQ(in.host.timerRegistrations, 3);
    EXPECT_EQ(in.host.fdRegistrations, 3);
    EXPECT_TRUE(in.host.faults.empty());
}

TEST_F(EditorClap, BadParentLeavesTheEditorClosedAndALaterParentWorks) {
    SKIP_WITHOUT_DISPLAY();
    Instance in(module, X11TestHost::Options{});
    ASSERT_TRUE(in.gui->create(in.plugin.p, "x11", false));
    clap_window bad = in.host.window();
    // set_parent must fail for this id and register nothing, while the editor created above
    // remains usable for the good parent below.
    bad.x11 = 0x7ffffff1; // no such window
    EXPECT_FALSE(in.gui->set_parent(in.plugin.p, &bad));
    EXPECT_TRUE(in.host.timers.empty());
    EXPECT_TRUE(in.host.fds.empty());
    const clap_window good = in.host.window();
    EXPECT_TRUE(in.gui->set_parent(in.plugin.p, &good));
    EXPECT_EQ(in.host.children().size(), 1u);
    in.gui->destroy(in.plugin.p);
    EXPECT_TRUE(in.host.faults.empty());
}

using changetext::label;

TEST_F(EditorClap, ChildTakesAnArgbParentsVisualAndDepth) {
    SKIP_WITHOUT_DISPLAY();
    X11TestHost::Options argb;
    argb.argb = true;
    Instance in(module, argb);
    // Without a 32-bit visual the host does not connect, so the test skips instead of failing.
    if (!in.host.connected()) GTEST_SKIP() << "the X server offers no 32-bit visual";
    ASSERT_TRUE(in.openEditor());
    const xcb_window_t child = in.editorWindow();
    ASSERT_NE(child, 0u);
    // The child must take the parent's visual and depth; the pair's second member is the depth, 32
    // here.
    EXPECT_EQ(in.host.visualOf(child), in.host.visualOf(in.host.parent));
    EXPECT_EQ(in.host.visualOf(child).second, 32);
    ASSERT_TRUE(in.host.pumpUntil([&] { return in.host.pixel(child, 196, 300)[0] > 0; }, 5000));
    in.gui->destroy(in.plugin.p);
    EXPECT_TRUE(in.host.faults.empty());
}

TEST_F(EditorClap, WithoutADisplayTheModuleLoadsAndTheEditorStaysClosed) {
    // DISPLAY is saved and unset for the block, and restored afterwards only if it was set before.
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    {
        Instance in(module, X11TestHost::Options{});
        ASSERT_NE(in.plugin.p, nullptr);
        ASSERT_TRUE(in.gui->create(in.plugin.p, "x11", false));
        clap_window w{};
        w.api = CLAP_WINDOW_API_X11;
        // With DISPLAY unset, set_parent must fail for this id and leave no timer or fd
        // registered.
        w.x11 = 0x400001;
        EXPECT_FALSE(in.gui->set_parent(in.plugin.p, &w));
        EXPECT_TRUE(in.host.timers.empty());
        EXPECT_TRUE(in.host.fds.empty());
        in.gui->destroy(in.plugin.p);
    }
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

TEST_F(EditorClap, TheModuleExportsTheEntryAlone) {
    // Only clap_entry resolves through dlsym; each listed symbol, including the mangled C++ names,
    // must stay hidden.
    EXPECT_NE(dlsym(module.handle, "clap_entry"), nullptr);
    for (const char* hidden : {"_ZN6VSTGUI4initEPv", "_ZN6VSTGUI18getPlatformFactoryEv",
                               "_ZN6VSTGUI6CFrame16kDefaultKnobModeE", "fxcore_entry_init"})
        EXPECT_EQ(dlsym(module.handle, hidden), nullptr) << hidden;
}

using changetext::changes;

TEST_F(EditorClap, ClickOnTheRightFootswitchPulsesSw4) {
    SKIP_WITHOUT_DISPLAY();
    Instance in(module, placed());
    // The probe program shows the chip's pin word on the left output (Monitor 1).
    ASSERT_TRUE(harness::loadState(
        in.plugin, harness::customProgramState(probe::hexImage(probe::probeWords()))));
    // The first 10 ms block sets param 401 to 1.0 before the editor opens.
    OutputEvents ignored;
    in.play(10, &ignored, nullptr, {harness::paramEvent(0, 401, 1.0)});
    ASSERT_TRUE(in.openEditor());
    in.host.pump(50);

    in.host.moveTo(324, 626);
    in.host.press();
    in.host.release();
    // The wait ends once flush requests have grown by four since the click, within a limit of
    // 5000.
    const int flushesBefore = in.host.flushRequests;
    ASSERT_TRUE(in.host.pumpUntil([&] { return in.host.flushRequests >= flushesBefore + 4; }, 5000))
        << "press and release reached the editor";

    OutputEvents out;
    std::vector<float> left;
    // 40 ms is four blocks, 1920 samples; the click appears as one gesture on param 204 with value
    // 1 then 0.
    in.play(40, &out, &left);
    EXPECT_EQ(changes(out), (std::vector<std::string>{"b204", "v204=1", "v204=0", "e204"}));
    ASSERT_GE(left.size(), 1300u);
    // At 48000 Hz, 25 ms is 1200 samples: bit 0x10 stays clear for samples 0 to 1199 and is set at
    // 1200; the size check above keeps left[1200] in range.
    for (std::size_t n = 0; n < 1200; ++n)
        ASSERT_EQ(probe::pinWordOf(left[n]) & 0x10, 0) << "SW4 low at sample " << n;
    EXPECT_EQ(probe::pinWordOf(left[1200]) & 0x10, 0x10) << "and up after 25 ms";
    in.gui->destroy(in.plugin.p);
}

TEST_F(EditorClap, KnobDragAndHostChangesMoveTheKnob) {
    SKIP_WITHOUT_DISPLAY();
    Instance in(module, placed());
    OutputEvents ignored;
    in.play(10, &ignored, nullptr, {harness::paramEvent(0, 101, 0.2)});
    ASSERT_TRUE(in.openEditor());
    in.host.pump(50);
    const xcb_window_t child = in.editorWindow();

    // Drag the TONE knob upwards.
    in.host.moveTo(196, 91);
    in.host.press();
    // Eight upward moves of 8 pixels, from y 91 to 27, each followed by a 5 ms pump so the editor
    // receives separate motion events.
    for (int i = 1; i <= 8; ++i) {
        in.host.moveTo(196, 91 - 8 * i);
        in.host.pump(5);
    }
    in.host.release();
    in.host.pump(60);
    OutputEvents out;
    in.play(20, &out);
    const auto c = changes(out);
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c.front(), "b101");
    EXPECT_EQ(c.back(), "e101");
    double last = 0.2;
    // Every value must be for param 101 and not fall below its predecessor, starting from the 0.2
    // set earlier; the last must exceed 0.4.
    for (const auto& [id, v] : out.values()) {
        EXPECT_EQ(id, 101u);
        EXPECT_GE(v, last) << "values only rise";
        last = v;
    }
    EXPECT_GT(last, 0.4);

    // A value from the host: the knob moves within two ticks.
    auto knobPixels = [&] {
        // Samples every third pixel of a 42 by 42 square, 14 by 14 = 196 points, each packed as R
        // + G·256 + B·65536, so any color change alters the vector.
        std::vector<int> px;
        for (int y = 70; y < 112; y += 3)
            for (int x = 175; x < 217; x += 3) {
                const auto p = in.host.pixel(child, x, y);
                px.push_back(p[0] + p[1] * 256 + p[2] * 65536);
            }
        return px;
    };
    const auto before = knobPixels();
    in.plugin.flush({harness::paramEvent(0, 101, 0.95)});
    // With the 33 period timer, two ticks fit in the 70 pumped here.
    in.host.pump(70);
    EXPECT_NE(knobPixels(), before);
    in.gui->destroy(in.plugin.p);
}

// Writes packed RGB rows as a PNG.
bool savePng(const std::string& path, const std::vector<std::uint8_t>& rgb, int w, int h) {
    // png_image must start zeroed with version set; a row stride of 0 lets libpng derive rows of w
    // × 3 bytes from the RGB format, and a nonzero result means the write succeeded.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

TEST_F(EditorClap, ToneLedFollowsTheFirmwareAndTheScreenshotIsSaved) {
    SKIP_WITHOUT_DISPLAY();
    Instance in(module, placed());
    OutputEvents ignored;
    // 100 ms of audio runs first, so processing has started before the LED is read.
    in.play(100, &ignored);
    ASSERT_TRUE(in.openEditor());
    in.host.pump(80);
    const xcb_window_t child = in.editorWindow();
    auto brightness = [&](int x, int y) {
        const auto p = in.host.pixel(child, x, y);
        return p[0] + p[1] + p[2];
    };
    // Brightness is R + G + B at the LED spot; the lit check below needs that sum to rise by more
    // than 200.
    const int dark = brightness(54, 552);

    // TAP, printed TONE: turns the voice section on, whose LED is the left one.
    in.host.moveTo(72, 626);
    in.host.press();
    // The press is held through 20 ms of host pumping before release; 300 ms of audio then lets
    // the change reach the LED.
    in.host.pump(20);
    in.host.release();
    in.play(300, &ignored);
    in.host.pump(80);
    const int lit = brightness(54, 552);
    EXPECT_GT(lit, dark + 200) << "dark " << dark << ", lit " << lit;
    EXPECT_LT(brightness(338, 552), lit) << "the REVERB LED stays dark";

    // 394 × 722 pixels at 3 bytes each is 853404 bytes; the size check guards savePng, which reads
    // w × h × 3 bytes from rgb.
    const auto rgb = in.host.grab(child, 394, 722);
    ASSERT_EQ(rgb.size(), 394u * 722u * 3u);
    EXPECT_TRUE(
        savePng(std::string(VELLOMIRE_SCREENSHOT_DIR) + "/editor-panel.png", rgb, 394, 722));
    in.gui->destroy(in.plugin.p);
}

} // namespace
