/*
 * Each wrapper holds the C callback table beside the C++ state it serves, and points the table's
 * context field back at itself, which is why none of them can be copied. The captureless lambdas
 * become plain function pointers and reach that state through the context. A test fills a Block
 * and an InputEvents, and Block::run points the process call at them and at an optional
 * OutputEvents that records every pushed event. Plugin::flush does the same for the params flush
 * call. saveState and loadState pass state through OStream and IStream, which move only a few
 * bytes per call, so the plugin has to loop over partial transfers.
 */
#pragma once

// A minimal CLAP host for the plugin tests: loads Vellomire.clap with dlopen (or wraps a plugin
// object linked in statically), answers the plugin's host calls and records them, builds input
// event lists, collects output events, runs process on stereo buffers and moves state through
// streams that transfer odd numbers of bytes per call.

#include <clap/clap.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace harness {

// ---- host ----

struct TestHost {
    // host_data points back at this TestHost, so each callback below can find the counters from
    // the clap_host pointer alone.
    clap_host host{};
    // Handed to the plugin only through get_extension, and only while offerParams is true.
    clap_host_params params{};
    // Setting this to false makes get_extension answer null for the params id, so the plugin sees
    // a host without that extension.
    bool offerParams = true;
    // Counts request_callback calls; request_flush is counted separately in flushRequests.
    int callbackRequests = 0;
    int flushRequests = 0;
    std::vector<std::uint32_t> rescans; // flags of every params rescan

    // The lambdas capture nothing, so they convert to the C function pointers that clap_host
    // expects.
    TestHost() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "vellomire-test-host";
        host.vendor = "tests";
        host.url = "";
        host.version = "1";
        host.get_extension = [](const clap_host* h, const char* id) -> const void* {
            auto* self = static_cast<TestHost*>(h->host_data);
            // Ids are compared by content with strcmp; every other extension id answers null.
            if (self->offerParams && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params;
            return nullptr;
        };
        // Restart and process requests are accepted and not recorded.
        host.request_restart = [](const clap_host*) {};
        host.request_process = [](const clap_host*) {};
        host.request_callback = [](const clap_host* h) {
            ++static_cast<TestHost*>(h->host_data)->callbackRequests;
        };
        params.rescan = [](const clap_host* h, clap_param_rescan_flags flags) {
            static_cast<TestHost*>(h->host_data)->rescans.push_back(flags);
        };
        // Clear requests are accepted and ignored.
        params.clear = [](const clap_host*, clap_id, clap_param_clear_flags) {};
        params.request_flush = [](const clap_host* h) {
            ++static_cast<TestHost*>(h->host_data)->flushRequests;
        };
    }
    // Copying is deleted because host_data holds this object's address, and a copy would still
    // report to the original.
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;
};

// ---- events ----

union AnyEvent {
    // Every member starts with a clap_event_header, so header.type tells which member holds the
    // event, and each slot is as large as the largest member.
    clap_event_header header;
    clap_event_param_value param;
    clap_event_param_gesture gesture;
    clap_event_midi midi;
    clap_event_note note;
};

// Builds a core-space value event whose size field is that of clap_event_param_value; a test can
// pass another space to check that it is ignored.
inline AnyEvent paramEvent(std::uint32_t time, std::uint32_t id, double value,
                           std::uint16_t space = CLAP_CORE_EVENT_SPACE_ID) {
    AnyEvent e{};
    e.param.header = {sizeof(clap_event_param_value), time, space, CLAP_EVENT_PARAM_VALUE, 0};
    e.param.param_id = id;
    // Note, port, channel and key are set to -1, the CLAP wildcard, so the value applies to the
    // whole parameter.
    e.param.note_id = -1;
    e.param.port_index = -1;
    e.param.channel = -1;
    e.param.key = -1;
    e.param.value = value;
    return e;
}

// Status and data bytes are stored exactly as given, so tests can send bytes with the top bit set.
inline AnyEvent midiEvent(std::uint32_t time, std::uint8_t status, std::uint8_t d1,
                          std::uint8_t d2) {
    AnyEvent e{};
    e.midi.header = {sizeof(clap_event_midi), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    e.midi.port_index = 0;
    e.midi.data[0] = status;
    e.midi.data[1] = d1;
    e.midi.data[2] = d2;
    return e;
}

// Control change status is 0xB0 ORed with the channel; cc(0, 52, 127, 15) sends status 0xBF.
inline AnyEvent cc(std::uint32_t time, int controller, int value, int channel = 0) {
    return midiEvent(time, static_cast<std::uint8_t>(0xB0 | channel),
                     static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value));
}

// A CLAP note event rather than a MIDI one, so it arrives with its own event type.
inline AnyEvent noteOnEvent(std::uint32_t time) {
    AnyEvent e{};
    e.note.header = {sizeof(clap_event_note), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON,
                     0};
    e.note.key = 60;
    e.note.velocity = 1.0;
    return e;
}

// The vector is the storage, and list.ctx points back at this object so size and get can read it.
struct InputEvents {
    std::vector<AnyEvent> events;
    clap_input_events list{};

    // The vector is moved in, and later pushes to events are visible to the plugin because size
    // and get read it on each call.
    InputEvents(std::vector<AnyEvent> e = {}) : events(std::move(e)) {
        list.ctx = this;
        list.size = [](const clap_input_events* l) {
            return static_cast<std::uint32_t>(static_cast<InputEvents*>(l->ctx)->events.size());
        };
        list.get = [](const clap_input_events* l, std::uint32_t i) -> const clap_event_header* {
            auto* self = static_cast<InputEvents*>(l->ctx);
            // An index past the end answers nullptr instead of reading outside the vector.
            return i < self->events.size() ? &self->events[i].header : nullptr;
        };
    }
    // Copying is deleted because list.ctx holds this object's address.
    InputEvents(const InputEvents&) = delete;
    InputEvents& operator=(const InputEvents&) = delete;
};

struct OutputEvents {
    std::vector<AnyEvent> events;
    // When true, try_push answers false and stores nothing, which lets tests check what the plugin
    // does when the host refuses its output.
    bool refuse = false;
    clap_output_events list{};

    OutputEvents() {
        list.ctx = this;
        list.try_push = [](const clap_output_events* l, const clap_event_header* h) {
            auto* self = static_cast<OutputEvents*>(l->ctx);
            if (self->refuse) return false;
            AnyEvent e{};
            // Copies h->size bytes, capped at the union's size; an event larger than AnyEvent is
            // cut short, and the bytes past a smaller event stay zero from e{}.
            std::memcpy(&e, h, std::min<std::size_t>(h->size, sizeof(e)));
            self->events.push_back(e);
            return true;
        };
    }
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;

    // (id, value) of the PARAM_VALUE events, in order.
    std::vector<std::pair<std::uint32_t, double>> values() const {
        // Gesture and other events are skipped, so only value changes are compared, in the order
        // they were pushed.
        std::vector<std::pair<std::uint32_t, double>> v;
        for (const auto& e : events)
            if (e.header.type == CLAP_EVENT_PARAM_VALUE)
                v.emplace_back(e.param.param_id, e.param.value);
        return v;
    }
};

// ---- the plugin's C interface ----

struct Plugin {
    // Stays null when ClapInstance cannot create the plugin; the helpers below dereference it
    // without a check.
    const clap_plugin* p = nullptr;

    template <class T>
    const T* ext(const char* id) const {
        // Answers whatever get_extension returns, including null for an extension the plugin
        // lacks.
        return static_cast<const T*>(p->get_extension(p, id));
    }
    const clap_plugin_params* params() const { return ext<clap_plugin_params>(CLAP_EXT_PARAMS); }
    const clap_plugin_state* state() const { return ext<clap_plugin_state>(CLAP_EXT_STATE); }

    double value(std::uint32_t id) const {
        // If get_value fails, the EXPECT records the failure and this sentinel comes back instead
        // of an uninitialised value.
        double v = -12345.0;
        EXPECT_TRUE(params()->get_value(p, id, &v)) << "param " << id;
        return v;
    }
    std::string text(std::uint32_t id, double v) const {
        char buf[256] = {};
        // A refused conversion yields the string "<false>", so a test can tell it apart from an
        // empty text.
        if (!params()->value_to_text(p, id, v, buf, sizeof(buf))) return "<false>";
        return buf;
    }
    // Takes a position in the parameter list, not an id; info(i).id maps one to the other.
    clap_param_info info(std::uint32_t index) const {
        clap_param_info i{};
        EXPECT_TRUE(params()->get_info(p, index, &i));
        return i;
    }
    void flush(const std::vector<AnyEvent>& in, OutputEvents* out = nullptr) const {
        InputEvents ev(in);
        // The input list lives only for this call, and a null out gives the plugin a null output
        // list.
        params()->flush(p, &ev.list, out ? &out->list : nullptr);
    }
};

// Stereo buffers for one process call.
struct Block {
    std::vector<float> inL, inR, outL, outR;
    // Per-channel pointer arrays for data32, aimed at the vectors' storage in the constructor.
    float* inPtrs[2];
    float* outPtrs[2];
    clap_audio_buffer input{};
    clap_audio_buffer output{};
    // Value-initialised, so any field not set below, such as transport, stays zero or null.
    clap_process proc{};

    explicit Block(std::uint32_t frames, float inLevelL = 0.0f, float inLevelR = 0.0f)
        : inL(frames, inLevelL), inR(frames, inLevelR), outL(frames, -7.0f), outR(frames, -7.0f) {
        inPtrs[0] = inL.data();
        inPtrs[1] = inR.data();
        outPtrs[0] = outL.data();
        outPtrs[1] = outR.data();
        input.data32 = inPtrs;
        input.channel_count = 2;
        output.data32 = outPtrs;
        output.channel_count = 2;
        // -1 tells the plugin that no steady time is available.
        proc.steady_time = -1;
        // Tests may lower this after construction, down to 0, while the buffers keep their full
        // length.
        proc.frames_count = frames;
        proc.audio_inputs = &input;
        proc.audio_inputs_count = 1;
        proc.audio_outputs = &output;
        proc.audio_outputs_count = 1;
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    clap_process_status run(const Plugin& plugin, InputEvents* in = nullptr,
                            OutputEvents* out = nullptr) {
        // Event lists are attached for each call; a null argument reaches the plugin as a null
        // list.
        proc.in_events = in ? &in->list : nullptr;
        proc.out_events = out ? &out->list : nullptr;
        return plugin.p->process(plugin.p, &proc);
    }
    clap_process_status run(const Plugin& plugin, std::vector<AnyEvent> events,
                            OutputEvents* out = nullptr) {
        // The input list is built here and lives until process returns.
        InputEvents in(std::move(events));
        return run(plugin, &in, out);
    }
};

// ---- streams ----

// Writes at most 1, 3, 5, 7, 1, 3, ... bytes per call; can fail after `failAfter` bytes.
struct OStream {
    std::vector<std::uint8_t> bytes;
    // Once bytes holds this many, every write answers -1; a write that comes near the limit is cut
    // short at it.
    std::size_t failAfter = SIZE_MAX;
    int calls = 0;
    clap_ostream s{};

    OStream() {
        s.ctx = this;
        s.write = [](const clap_ostream* os, const void* buf, std::uint64_t size) -> std::int64_t {
            auto* self = static_cast<OStream*>(os->ctx);
            if (self->bytes.size() >= self->failAfter) return -1;
            // Call numbers 0, 1, 2, 3, 4 give caps of 1, 3, 5, 7, 1; a failing write returns
            // before this line, so it does not advance the cycle.
            const std::uint64_t step = 1 + 2 * (self->calls++ % 4);
            // Example: on the third call an 8-byte write stores 5 bytes and returns 5, so the
            // plugin must call again for the other 3.
            const std::uint64_t n =
                std::min<std::uint64_t>({size, step, self->failAfter - self->bytes.size()});
            const auto* b = static_cast<const std::uint8_t*>(buf);
            self->bytes.insert(self->bytes.end(), b, b + n);
            return static_cast<std::int64_t>(n);
        };
    }
    OStream(const OStream&) = delete;
    OStream& operator=(const OStream&) = delete;
};

// Delivers at most `chunk` bytes per call (odd counts by default: 1, 3, 5, 7, ...), then 0.
struct IStream {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    std::size_t chunk = 0;         // 0: cycle through 1, 3, 5, 7
    // With failAt at 6, every read from position 6 on answers -1, even when bytes remain.
    std::size_t failAt = SIZE_MAX; // reading at this position answers -1
    int calls = 0;
    clap_istream s{};

    explicit IStream(std::vector<std::uint8_t> b, std::size_t fixedChunk = 0)
        : bytes(std::move(b)), chunk(fixedChunk) {
        s.ctx = this;
        s.read = [](const clap_istream* is, void* buf, std::uint64_t size) -> std::int64_t {
            auto* self = static_cast<IStream*>(is->ctx);
            // Unlike OStream, calls advances even on a read that then fails.
            const std::uint64_t step =
                self->chunk ? self->chunk : static_cast<std::uint64_t>(1 + 2 * (self->calls % 4));
            ++self->calls;
            // With no failAt, a read at the end returns 0, which marks end of stream.
            if (self->pos >= self->failAt) return -1;
            // Example: 10 bytes, pos 8, step 5 gives n = 2, and the next read returns 0.
            const std::uint64_t n = std::min<std::uint64_t>(
                {size, step, self->bytes.size() - self->pos, self->failAt - self->pos});
            // A read of zero bytes leaves buf untouched.
            if (n != 0) std::memcpy(buf, self->bytes.data() + self->pos, n);
            self->pos += n;
            return static_cast<std::int64_t>(n);
        };
    }
    IStream(const IStream&) = delete;
    IStream& operator=(const IStream&) = delete;
};

// Builds state streams byte by byte.
struct StateBytes {
    std::vector<std::uint8_t> b;

    StateBytes& u32(std::uint32_t v) {
        // Least significant byte first, whatever the byte order of the machine running the tests.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    StateBytes& f64(double v) {
        std::uint64_t bits;
        // The double's IEEE bits are copied out whole and written least significant byte first,
        // like u32.
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return *this;
    }
    StateBytes& str(const std::string& s) {
        // A u32 length, then the raw characters with no terminator.
        u32(static_cast<std::uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    StateBytes& header(std::uint32_t version, std::uint32_t count) {
        // Magic word, format version, then the record count.
        return u32(0x31435846).u32(version).u32(count);
    }
    // Twelve bytes for each record: a u32 id followed by an f64 value.
    StateBytes& record(std::uint32_t id, double v) { return u32(id).f64(v); }
};

inline std::vector<std::uint8_t> saveState(const Plugin& plugin) {
    OStream os;
    // A false answer is recorded as a failure, but whatever bytes were written are still returned.
    EXPECT_TRUE(plugin.state()->save(plugin.p, &os.s));
    return os.bytes;
}

inline bool loadState(const Plugin& plugin, std::vector<std::uint8_t> bytes) {
    // Uses the default 1, 3, 5, 7 chunk cycle, so a loader that expects whole reads fails here.
    IStream is(std::move(bytes));
    return plugin.state()->load(plugin.p, &is.s);
}

// State that loads `hex` as the custom program, named `name`, and selects its bank.
inline std::vector<std::uint8_t> customProgramState(const std::string& hex,
                                                    const std::string& name = "probe") {
    // Version 2 with a count of 0, so no parameter records come before the three length-prefixed
    // strings.
    StateBytes s;
    s.header(2, 0).str(name).str(hex).str("(loaded)");
    return s.b;
}

// ---- the .clap module ----

#ifdef VELLOMIRE_CLAP_PATH
class ClapModule {
public:
    ClapModule() {
        // RTLD_NOW resolves every symbol at load, so an unresolved symbol fails here; on any
        // failure the pointers stay null.
        handle = dlopen(VELLOMIRE_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        entry = static_cast<const clap_plugin_entry*>(dlsym(handle, "clap_entry"));
        // The factory is fetched only after init succeeds, so a non-null factory means init
        // succeeded.
        if (entry && entry->init(VELLOMIRE_CLAP_PATH))
            factory =
                static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    ~ClapModule() {
        // deinit runs only when init succeeded and a factory was obtained.
        if (entry && factory) entry->deinit();
        if (handle) dlclose(handle);
    }
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    void* handle = nullptr;
    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_factory* factory = nullptr;
};

// One plugin instance created through the module's factory, initialised and activated.
class ClapInstance {
public:
    // Needs a module whose factory was obtained, since the factory is used without a check.
    ClapInstance(ClapModule& module, TestHost& host, double rate = 48000.0) {
        const clap_plugin* p = module.factory->create_plugin(module.factory, &host.host,
                                                             "com.corvantispedals.vellomire");
        if (!p) return;
        plugin.p = p;
        p->init(p);
        // Activated with at least 1 and at most 4096 frames per block.
        p->activate(p, rate, 1, 4096);
        p->start_processing(p);
    }
    // Tears down in the reverse order of setup, and does nothing when create_plugin failed.
    ~ClapInstance() {
        if (!plugin.p) return;
        plugin.p->stop_processing(plugin.p);
        plugin.p->deactivate(plugin.p);
        plugin.p->destroy(plugin.p);
    }
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    Plugin plugin;
};
#endif

} // namespace harness
