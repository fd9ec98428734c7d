// Fuzz target: loading a saved plugin state, through the plugin's CLAP surface as a host uses it.
//
// Each input is a state stream. The plugin (from the factory of the statically linked plugin
// library) loads it through the state extension, from a stream that hands out the bytes in
// odd-sized pieces, and then processes a block. Whatever was loaded must save again, the saved
// state must load again, and from there on save and load must agree byte for byte.
//
// One plugin serves every input: building one costs far more than a load. Before each input it
// loads a baseline state that names every parameter and carries a custom program, so the plugin
// an input meets is the same whatever ran before it, and a finding replays alone.

#include "plugin_entry.h"

#include <clap/clap.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Piece sizes the streams cycle through: odd, so fields straddle the pieces.
constexpr std::uint64_t kPieces[] = {1, 3, 7, 5, 13, 11, 2049};

struct Reader {
    clap_istream stream{};
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::size_t calls = 0;

    Reader(const std::uint8_t* d, std::size_t n) : data(d), size(n) {
        stream.ctx = this;
        stream.read = [](const clap_istream* s, void* buffer, std::uint64_t want) -> std::int64_t {
            auto* self = static_cast<Reader*>(s->ctx);
            const std::uint64_t piece = kPieces[self->calls++ % std::size(kPieces)];
            const std::uint64_t n = std::min({want, piece, std::uint64_t(self->size - self->pos)});
            if (n) std::memcpy(buffer, self->data + self->pos, n);
            self->pos += n;
            return static_cast<std::int64_t>(n);
        };
    }
};

struct Writer {
    clap_ostream stream{};
    std::vector<std::uint8_t> bytes;
    std::size_t calls = 0;

    Writer() {
        stream.ctx = this;
        stream.write = [](const clap_ostream* s, const void* buffer,
                          std::uint64_t size) -> std::int64_t {
            auto* self = static_cast<Writer*>(s->ctx);
            const std::uint64_t n = std::min(size, kPieces[self->calls++ % std::size(kPieces)]);
            const auto* p = static_cast<const std::uint8_t*>(buffer);
            self->bytes.insert(self->bytes.end(), p, p + n);
            return static_cast<std::int64_t>(n);
        };
    }
};

struct Host {
    clap_host host{};
    bool callbackRequested = false;

    Host() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "vellomire-fuzz";
        host.vendor = "vellomire";
        host.url = "";
        host.version = "1";
        host.get_extension = [](const clap_host*, const char*) -> const void* { return nullptr; };
        host.request_restart = [](const clap_host*) {};
        host.request_process = [](const clap_host*) {};
        host.request_callback = [](const clap_host* h) {
            static_cast<Host*>(h->host_data)->callbackRequested = true;
        };
    }
};

constexpr std::uint32_t kFrames = 16;

// One plugin instance from the factory, activated and processing.
class Instance {
public:
    explicit Instance(const clap_plugin_factory* factory) {
        plugin_ = factory->create_plugin(factory, &host_.host,
                                         factory->get_plugin_descriptor(factory, 0)->id);
        check(plugin_ && plugin_->init(plugin_));
        state_ =
            static_cast<const clap_plugin_state*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
        check(state_ && state_->save && state_->load);
        check(plugin_->activate(plugin_, 48000.0, 1, kFrames));
        check(plugin_->start_processing(plugin_));
    }
    ~Instance() {
        plugin_->stop_processing(plugin_);
        plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap_plugin* plugin() const { return plugin_; }

    bool load(const std::uint8_t* data, std::size_t size) {
        Reader reader(data, size);
        return state_->load(plugin_, &reader.stream);
    }

    std::vector<std::uint8_t> save() {
        Writer writer;
        check(state_->save(plugin_, &writer.stream));
        return std::move(writer.bytes);
    }

    // One block of a sine-ish input through the main ports, then the main-thread callback the
    // plugin may have asked for.
    void processBlock() {
        float in[2][kFrames], out[2][kFrames];
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            in[0][i] = static_cast<float>(i % 16) / 8.0f - 1.0f;
            in[1][i] = -in[0][i];
        }
        float* inPtrs[2] = {in[0], in[1]};
        float* outPtrs[2] = {out[0], out[1]};
        clap_audio_buffer input{};
        input.data32 = inPtrs;
        input.channel_count = 2;
        clap_audio_buffer output{};
        output.data32 = outPtrs;
        output.channel_count = 2;

        clap_input_events inEvents{};
        inEvents.size = [](const clap_input_events*) -> std::uint32_t { return 0; };
        inEvents.get = [](const clap_input_events*, std::uint32_t) -> const clap_event_header* {
            return nullptr;
        };
        clap_output_events outEvents{};
        outEvents.try_push = [](const clap_output_events*, const clap_event_header*) {
            return true;
        };

        clap_process process{};
        process.steady_time = -1;
        process.frames_count = kFrames;
        process.audio_inputs = &input;
        process.audio_outputs = &output;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = &inEvents;
        process.out_events = &outEvents;
        check(plugin_->process(plugin_, &process) != CLAP_PROCESS_ERROR);

        if (host_.callbackRequested) {
            host_.callbackRequested = false;
            plugin_->on_main_thread(plugin_);
        }
    }

private:
    Host host_;
    const clap_plugin* plugin_ = nullptr;
    const clap_plugin_state* state_ = nullptr;
};

const clap_plugin_factory* factory() {
    static const clap_plugin_factory* f = [] {
        check(fxcore_entry_init("/vellomire-fuzz/Vellomire.clap"));
        return static_cast<const clap_plugin_factory*>(
            fxcore_entry_get_factory(CLAP_PLUGIN_FACTORY_ID));
    }();
    check(f != nullptr);
    return f;
}

void putU32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Every parameter at its default and a small custom program in its slot, selected through the
// "(loaded)" bank, as the plugin itself saves it.
std::vector<std::uint8_t> baselineState(Instance& instance) {
    const clap_plugin* p = instance.plugin();
    const auto* params =
        static_cast<const clap_plugin_params*>(p->get_extension(p, CLAP_EXT_PARAMS));
    check(params != nullptr);
    std::vector<std::uint8_t> b;
    putU32(b, 0x31435846); // "FXC1"
    putU32(b, 2);
    const std::uint32_t count = params->count(p);
    putU32(b, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        clap_param_info info{};
        check(params->get_info(p, i, &info));
        putU32(b, info.id);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &info.default_value, sizeof(bits));
        for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    }
    // A program section alone, six instructions: the cheapest image to load again and again.
    const std::string hex = ":1218000000000064040000680100016405000168A4018D\r\n"
                            ":00000001FF\r\n";
    // The custom program plays: applying it and running a block cost little, and an input that
    // names no bank or Program keeps it.
    for (const std::string& s : {std::string("baseline"), hex, std::string("(loaded)")}) {
        putU32(b, static_cast<std::uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    check(instance.load(b.data(), b.size()));
    instance.processBlock();
    return instance.save();
}

struct Shared {
    Instance instance{factory()};
    std::vector<std::uint8_t> baseline = baselineState(instance);

    // Back to the baseline, checked: what an input finds never depends on earlier inputs.
    void restore() {
        check(instance.load(baseline.data(), baseline.size()));
        check(instance.save() == baseline);
    }
};

Shared& shared() {
    static Shared s;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Shared& s = shared();
    Instance& plugin = s.instance;

    s.restore();
    const bool loaded = plugin.load(data, size);
    plugin.processBlock(); // a refused or partial load leaves a working plugin
    if (!loaded) return 0;
    const std::vector<std::uint8_t> first = plugin.save();

    // What was saved loads again; that load's own save is then a fixed point. A saved state
    // names every parameter, a custom program (the baseline's at least) and a bank, so loading
    // it sets the whole plugin whatever the input left behind.
    check(plugin.load(first.data(), first.size()));
    const std::vector<std::uint8_t> second = plugin.save();

    check(plugin.load(second.data(), second.size()));
    check(plugin.save() == second);
    return 0;
}
