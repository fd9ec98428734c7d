// What the standalone host adds around the plugin per audio block: splitting the device's
// interleaved input into the plugin's channels, draining the MIDI ring into events, and joining
// the plugin's output back into the device buffer.
//   plugin_process/N - the plugin's process alone on an N-frame block, channels ready;
//   host_block/N     - StandaloneHost::clapProcess on the same block from interleaved buffers
//                      (lock, split, MIDI drain, process, join);
//   host_block_midi/N - the same with one control change arriving per block (the plugin then
//                      also handles the event);
//   host_only/N      - the host's work alone: clapProcess around a plugin whose process returns
//                      at once, with one control change per block.
//   jack_period/N     - the JACK back end's own work per period (JackPeriodCore: port buffers
//                      to interleaved slices and back) around a callback that returns at once;
//   jack_period_host/N - one JACK period through the back end into the host's block around a
//                      plugin whose process returns at once (what the application adds per
//                      period with an idle plugin). Goal at 64 frames: under 1 % of the period
//                      (13.3 us at 48 kHz).
// The host's share is host_only / plugin_process (host_block / plugin_process - 1 says the same
// but drowns in run-to-run noise on a busy machine).

#include <plugin_entry.h>
#include <rt_backend_jack.h>
#include <standalone_host.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

namespace sa = pellwick::tarnwell::standalone;

struct Rig {
    explicit Rig(uint32_t frames) : frames(frames) {
        fxcore_entry_init("");
        auto* factory = static_cast<const clap_plugin_factory*>(
            fxcore_entry_get_factory(CLAP_PLUGIN_FACTORY_ID));
        proxy = Clap::Plugin::createInstance(factory, std::string("com.corvantispedals.vellomire"),
                                             &host);
        host.pluginProxy = proxy;
        proxy->initialize();
        host.activatePlugin(48000, 1, int32_t(2 * frames));
        host.streamInputChannels = 2;
        host.streamOutputChannels = 2;
        in.resize(2 * frames);
        out.resize(2 * frames);
        for (uint32_t j = 0; j < frames; ++j) {
            in[2 * j] = 0.3f * std::sin(0.031f * float(j));
            in[2 * j + 1] = 0.2f * std::sin(0.017f * float(j));
        }
    }
    ~Rig() {
        proxy->stop_processing();
        proxy->deactivate();
        host.pluginProxy.reset();
        proxy.reset();
        fxcore_entry_deinit();
    }
    uint32_t frames;
    sa::StandaloneHost host;
    std::shared_ptr<Clap::Plugin> proxy;
    std::vector<float> in, out;
};

void plugin_process(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    Rig rig(frames);
    // The plugin's channels as the host prepares them, reached the same way.
    std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
    for (uint32_t j = 0; j < frames; ++j) {
        inL[j] = rig.in[2 * j];
        inR[j] = rig.in[2 * j + 1];
    }
    float* inPtrs[2] = {inL.data(), inR.data()};
    float* outPtrs[2] = {outL.data(), outR.data()};
    clap_audio_buffer buffers[2] = {};
    buffers[0] = {inPtrs, nullptr, 2, 0, 0};
    buffers[1] = {outPtrs, nullptr, 2, 0, 0};
    rig.host.inputEventCount = 0;
    clap_process process{};
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_inputs = &buffers[0];
    process.audio_outputs = &buffers[1];
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &rig.host.inputEvents;
    process.out_events = &rig.host.outputEvents;
    const clap_plugin* p = rig.proxy->clapPlugin;
    for (auto _ : state) {
        p->process(p, &process);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

void host_block(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    Rig rig(frames);
    for (auto _ : state) {
        rig.host.clapProcess(rig.out.data(), rig.in.data(), frames);
        benchmark::DoNotOptimize(rig.out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

// Queues a control change (its value one more each call) and runs the host's block.
void midiBlock(Rig& rig, unsigned char& value) {
    const unsigned char cc[3] = {0xB0, 50, value};
    value = static_cast<unsigned char>((value + 1) & 127);
    rig.host.queueMidi(cc, 3);
    rig.host.clapProcess(rig.out.data(), rig.in.data(), rig.frames);
    benchmark::DoNotOptimize(rig.out.data());
}

void host_block_midi(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    Rig rig(frames);
    unsigned char value = 0;
    for (auto _ : state) midiBlock(rig, value);
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

// A plugin that does nothing in place of the rig's for as long as it lives: what remains is the
// host's own work.
struct IdlePlugin {
    explicit IdlePlugin(Rig& rig)
        : rig(rig), idle(*rig.proxy->clapPlugin), real(rig.proxy->clapPlugin) {
        idle.process = [](const clap_plugin*, const clap_process* p) -> clap_process_status {
            benchmark::DoNotOptimize(p->in_events->size(p->in_events));
            return CLAP_PROCESS_CONTINUE;
        };
        rig.proxy->clapPlugin = &idle;
    }
    ~IdlePlugin() { rig.proxy->clapPlugin = real; }
    Rig& rig;
    clap_plugin idle;
    const clap_plugin* real;
};

void host_only(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    Rig rig(frames);
    IdlePlugin idle(rig);
    unsigned char value = 0;
    for (auto _ : state) midiBlock(rig, value);
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

int returnAtOnce(void* out, void*, unsigned int, double, sa::RtAudioStreamStatus, void*) {
    benchmark::DoNotOptimize(out);
    return 0;
}

// Port buffers of one JACK period, stereo each way.
struct Ports {
    explicit Ports(uint32_t frames) : l(frames), r(frames), outL(frames), outR(frames) {
        for (uint32_t j = 0; j < frames; ++j) {
            l[j] = 0.3f * std::sin(0.031f * float(j));
            r[j] = 0.2f * std::sin(0.017f * float(j));
        }
    }
    std::vector<float> l, r, outL, outR;
    const float* in[2] = {l.data(), r.data()};
    float* out[2] = {outL.data(), outR.data()};
};

void jack_period(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    sa::JackPeriodCore core;
    core.configure(returnAtOnce, nullptr, 2, 2, frames, 48000);
    Ports ports(frames);
    for (auto _ : state) {
        core.period(ports.in, ports.out, frames);
        benchmark::DoNotOptimize(ports.outL.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

void jack_period_host(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    Rig rig(frames);
    IdlePlugin idle(rig);
    sa::JackPeriodCore core;
    core.configure(sa::rtaCallback, &rig.host, 2, 2, frames, 48000);
    Ports ports(frames);
    for (auto _ : state) {
        core.period(ports.in, ports.out, frames);
        benchmark::DoNotOptimize(ports.outL.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

BENCHMARK(plugin_process)->Arg(64)->Arg(256);
BENCHMARK(host_block)->Arg(64)->Arg(256);
BENCHMARK(host_block_midi)->Arg(64)->Arg(256);
BENCHMARK(host_only)->Arg(64)->Arg(256);
BENCHMARK(jack_period)->Arg(64)->Arg(256);
BENCHMARK(jack_period_host)->Arg(64)->Arg(256);

} // namespace

BENCHMARK_MAIN();
