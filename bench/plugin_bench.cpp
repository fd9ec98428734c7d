// What the plugin costs on top of the emulator. Both benchmarks run the built-in program of
// mode 0 on the same stereo input, 256 samples per iteration:
//   engine_run      - the bare core: one run per sample and the two outputs read back;
//   plugin_process  - FXCorePlugin::process on a 256-frame block without events;
//   plugin_process_automated - the same with a pot automation event and a MIDI control change
//                    in every block (control refreshes and host reports).
// Counter per_sample is comparable across the three; the plugin's overhead is the ratio of
// plugin_process to engine_run.

#include "fxcore_core.h"
#include "fxcore_plugin.h"
#include "fxcore_program.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kFrames = 256;

std::vector<float> testSignal(float phaseStep, float level) {
    std::vector<float> v(kFrames);
    for (std::uint32_t n = 0; n < kFrames; ++n) v[n] = level * std::sin(phaseStep * n);
    return v;
}

void perSample(benchmark::State& state) {
    const double samples = static_cast<double>(state.iterations()) * kFrames;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    // Seconds per sample, shown with an SI prefix (n = ns).
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engine_run(benchmark::State& state) {
    fxcore::FXCoreCore core;
    fxcore::FXCoreProgram program;
    if (!program.loadFromText(fxcoreplug::kEmbeddedPrograms[0].hexText).ok) {
        state.SkipWithError("built-in program does not load");
        return;
    }
    program.applyTo(core);
    const float pots[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    core.setPots(pots);
    const auto inL = testSignal(0.031f, 0.3f);
    const auto inR = testSignal(0.017f, 0.2f);
    std::vector<float> outL(kFrames), outR(kFrames);

    for (auto _ : state) {
        for (std::uint32_t n = 0; n < kFrames; ++n) {
            const float in[4] = {inL[n], inR[n], 0.0f, 0.0f};
            core.run(in);
            outL[n] = core.getOutput(0);
            outR[n] = core.getOutput(1);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}

struct EventList {
    std::vector<clap_event_param_value> params;
    std::vector<clap_event_midi> midi;
    std::vector<const clap_event_header*> order;
    clap_input_events list{this, size, get};

    static std::uint32_t size(const clap_input_events* l) {
        return static_cast<std::uint32_t>(static_cast<const EventList*>(l->ctx)->order.size());
    }
    static const clap_event_header* get(const clap_input_events* l, std::uint32_t i) {
        return static_cast<const EventList*>(l->ctx)->order[i];
    }
};

struct NullOutput {
    static bool push(const clap_output_events*, const clap_event_header*) { return true; }
    clap_output_events list{nullptr, push};
};

void runPlugin(benchmark::State& state, bool automated) {
    fxcoreplug::FXCorePlugin plugin(nullptr);
    plugin.activate(48000.0, 1, kFrames);

    auto inL = testSignal(0.031f, 0.3f);
    auto inR = testSignal(0.017f, 0.2f);
    std::vector<float> outL(kFrames), outR(kFrames);
    float* inPtrs[2] = {inL.data(), inR.data()};
    float* outPtrs[2] = {outL.data(), outR.data()};
    clap_audio_buffer in{};
    in.data32 = inPtrs;
    in.channel_count = 2;
    clap_audio_buffer out{};
    out.data32 = outPtrs;
    out.channel_count = 2;

    EventList events;
    if (automated) {
        clap_event_param_value pv{};
        pv.header = {sizeof(pv), 64, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        pv.param_id = fxcoreplug::kParamPot1;
        pv.value = 0.4;
        events.params.push_back(pv);
        clap_event_midi m{};
        m.header = {sizeof(m), 128, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        m.data[0] = 0xB0;
        m.data[1] = 54; // POT4
        m.data[2] = 80;
        events.midi.push_back(m);
        events.order = {&events.params[0].header, &events.midi[0].header};
    }
    NullOutput sink;

    clap_process proc{};
    proc.steady_time = -1;
    proc.frames_count = kFrames;
    proc.audio_inputs = &in;
    proc.audio_inputs_count = 1;
    proc.audio_outputs = &out;
    proc.audio_outputs_count = 1;
    proc.in_events = &events.list;
    proc.out_events = &sink.list;

    plugin.process(&proc); // applies the program
    for (auto _ : state) {
        plugin.process(&proc);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}

void plugin_process(benchmark::State& state) {
    runPlugin(state, false);
}
void plugin_process_automated(benchmark::State& state) {
    runPlugin(state, true);
}

} // namespace

BENCHMARK(engine_run);
BENCHMARK(plugin_process);
BENCHMARK(plugin_process_automated);

BENCHMARK_MAIN();
