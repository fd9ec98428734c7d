// The editor's cost on the host's main thread: opening it (the first time in the process and
// again), a timer tick with nothing changed (it must draw nothing, in every Mode), a tick after
// one knob moved (it must repaint that knob only), and a full repaint of the panel, at zoom 1
// and 2. Needs an X server (DISPLAY).
//
// An idle editor ticks every 33 ms, so its share of one core is (idle tick time) / 33 ms.

#include "embedded_resources.h"
#include "fxcore_plugin.h"
#include "panel_editor.h"
#include "shared_pictures.h"
#include "x11_test_host.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

namespace {

struct OpenPanel {
    x11host::X11TestHost host;
    std::unique_ptr<fxcoreplug::FXCorePlugin> plugin;
    bool ok = false;

    // mode: the Mode parameter's value before the editor opens, -1 leaves the default; modes:
    // the bank's mode count, 3 the built-in bank, 1 or 2 its first programs alone (a MODE
    // toggle of two positions).
    explicit OpenPanel(double zoom, int mode = -1, int modes = 3) {
        if (!host.connected()) return;
        plugin = modes >= 3 ? std::make_unique<fxcoreplug::FXCorePlugin>(&host.host)
                            : std::make_unique<fxcoreplug::FXCorePlugin>(
                                  &host.host, fxcoreplug::kEmbeddedPrograms, modes);
        host.attach(&plugin->plugin);
        if (mode >= 0) plugin->setParamFromGui(402, mode);
        if (!plugin->guiCreate(CLAP_WINDOW_API_X11, false)) return;
        const clap_window w = host.window();
        if (!plugin->guiSetParent(&w)) return;
        plugin->guiEditor()->setScale(zoom);
        host.tickAll();
        host.pump(50);
        ok = true;
    }
    ~OpenPanel() {
        if (plugin) plugin->guiDestroy();
    }
    VSTGUI::CFrame& frame() { return *plugin->guiEditor()->getFrame(); }
};

// Times `step` on the open panel and reports what each step drew.
template <class Step>
void measure(benchmark::State& state, OpenPanel& p, Step step) {
    if (!p.ok) {
        state.SkipWithError("no X display");
        return;
    }
    const auto before = p.frame().paintStats();
    for (auto _ : state) step();
    const auto& after = p.frame().paintStats();
    state.counters["views_drawn_per_tick"] = benchmark::Counter(
        double(after.viewsDrawn - before.viewsDrawn), benchmark::Counter::kAvgIterations);
    state.counters["repaints_per_tick"] = benchmark::Counter(double(after.paints - before.paints),
                                                             benchmark::Counter::kAvgIterations);
}

void BM_IdleTick(benchmark::State& state) {
    OpenPanel p(double(state.range(0)));
    measure(state, p, [&] { p.host.tickAll(); });
}

void BM_TickAfterKnobMoved(benchmark::State& state) {
    OpenPanel p(double(state.range(0)));
    bool high = false;
    measure(state, p, [&] {
        high = !high;
        p.plugin->setParamFromGui(101, high ? 0.7 : 0.3);
        p.host.tickAll();
    });
}

void BM_FullRepaint(benchmark::State& state) {
    OpenPanel p(double(state.range(0)));
    measure(state, p, [&] {
        p.frame().invalidRect(p.frame().getViewSize());
        p.frame().paintDirty();
    });
}

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// One open as a host does it when its plugin window opens: gui create and set_parent, which
// loads the pictures, builds the controls and paints the panel once. The destroy before the
// next open is not timed. First open: no picture decoded and no frame made yet (the shared ones
// are dropped before each); re-open: what an earlier editor made is there.
void openOnce(benchmark::State& state, bool first) {
    x11host::X11TestHost host;
    if (!host.connected()) {
        state.SkipWithError("no X display");
        return;
    }
    auto plugin = std::make_unique<fxcoreplug::FXCorePlugin>(&host.host);
    host.attach(&plugin->plugin);
    const clap_window w = host.window();
    const double zoom = double(state.range(0));
    auto open = [&] {
        if (!plugin->guiCreate(CLAP_WINDOW_API_X11, false)) return false;
        plugin->guiEditor()->setScale(zoom);
        return plugin->guiSetParent(&w);
    };
    auto close = [&] {
        plugin->guiDestroy();
        host.pump(1);
    };
    // One untimed open first, so that neither case counts the process's own first steps (the
    // X connection's and the drawing libraries' set-up, the heap's growth).
    if (!open()) state.SkipWithError("open failed");
    close();
    fxcoreplug::shared::Counts made;
    long faults = 0;
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            fxcoreplug::shared::forgetAll();
            state.ResumeTiming();
        }
        const auto before = fxcoreplug::shared::counts();
        const long faultsBefore = minorFaults();
        if (!open()) {
            state.SkipWithError("open failed");
            break;
        }
        const auto after = fxcoreplug::shared::counts();
        made.pictures += after.pictures - before.pictures;
        made.frameSets += after.frameSets - before.frameSets;
        faults += minorFaults() - faultsBefore;
        state.PauseTiming();
        close();
        state.ResumeTiming();
    }
    state.counters["pictures_loaded"] =
        benchmark::Counter(double(made.pictures), benchmark::Counter::kAvgIterations);
    state.counters["frame_sets_made"] =
        benchmark::Counter(double(made.frameSets), benchmark::Counter::kAvgIterations);
    // Pages touched for the first time: cheap on bare metal, costly in some virtual machines.
    state.counters["page_faults"] =
        benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}

void BM_FirstOpen(benchmark::State& state) {
    openOnce(state, true);
}
void BM_Reopen(benchmark::State& state) {
    openOnce(state, false);
}

// A tick with nothing changed while Mode (the panel's MODE toggle) is 0, 1 or 2, at zoom 1, in
// a bank of three modes and in one of two.
void BM_IdleTickInMode(benchmark::State& state) {
    OpenPanel p(1.0, int(state.range(0)), int(state.range(1)));
    measure(state, p, [&] { p.host.tickAll(); });
}

BENCHMARK(BM_FirstOpen)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reopen)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleTickInMode)
    ->ArgNames({"mode", "modes"})
    ->Args({0, 3})
    ->Args({1, 3})
    ->Args({2, 3})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleTick)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAfterKnobMoved)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
