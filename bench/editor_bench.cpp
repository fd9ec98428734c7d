// The open editor's cost on the host's main thread: a timer tick with nothing changed (it must
// draw nothing), a tick after one knob moved (it must repaint that knob only), and a full repaint
// of the panel, at zoom 1 and 2. Needs an X server (DISPLAY).
//
// An idle editor ticks every 33 ms, so its share of one core is (idle tick time) / 33 ms.

#include "fxcore_plugin.h"
#include "panel_editor.h"
#include "x11_test_host.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct OpenPanel {
    x11host::X11TestHost host;
    std::unique_ptr<fxcoreplug::FXCorePlugin> plugin;
    bool ok = false;

    explicit OpenPanel(double zoom) {
        if (!host.connected()) return;
        plugin = std::make_unique<fxcoreplug::FXCorePlugin>(&host.host);
        host.attach(&plugin->plugin);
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

void report(benchmark::State& state, OpenPanel& p, const VSTGUI::CFrame::PaintStats& before) {
    const auto& after = p.frame().paintStats();
    state.counters["views_drawn_per_tick"] = benchmark::Counter(
        double(after.viewsDrawn - before.viewsDrawn), benchmark::Counter::kAvgIterations);
    state.counters["repaints_per_tick"] = benchmark::Counter(double(after.paints - before.paints),
                                                             benchmark::Counter::kAvgIterations);
}

void BM_IdleTick(benchmark::State& state) {
    OpenPanel p(double(state.range(0)));
    if (!p.ok) {
        state.SkipWithError("no X display");
        return;
    }
    const auto before = p.frame().paintStats();
    for (auto _ : state) p.host.tickAll();
    report(state, p, before);
}

void BM_TickAfterKnobMoved(benchmark::State& state) {
    OpenPanel p(double(state.range(0)));
    if (!p.ok) {
        state.SkipWithError("no X display");
        return;
    }
    const auto before = p.frame().paintStats();
    bool high = false;
    for (auto _ : state) {
        high = !high;
        p.plugin->setParamFromGui(101, high ? 0.7 : 0.3);
        p.host.tickAll();
    }
    report(state, p, before);
}

void BM_FullRepaint(benchmark::State& state) {
    OpenPanel p(double(state.range(0)));
    if (!p.ok) {
        state.SkipWithError("no X display");
        return;
    }
    const auto before = p.frame().paintStats();
    for (auto _ : state) {
        p.frame().invalidRect(p.frame().getViewSize());
        p.frame().paintDirty();
    }
    report(state, p, before);
}

BENCHMARK(BM_IdleTick)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAfterKnobMoved)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
