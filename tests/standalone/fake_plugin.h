/*
 * Implements a CLAP plugin and factory out of plain structs of function pointers. Each callback is
 * a captureless lambda that finds its FakePlugin again through plugin_data. A test fills the
 * settings fields, optionally calls offerStandardExtensions, and hands the instance to
 * FakeFactory::next. create_plugin stores the host pointer in that instance and returns its
 * embedded clap_plugin. From then on the host's calls append to the recorded fields and read the
 * settings on whichever thread the host uses; only the two counters are atomic.
 */
#pragma once

// A scriptable CLAP plugin and factory for the host core's unit tests: it records what the host
// asks of it and answers as each test sets it up.

#include <clap/clap.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tarnwell_test {

// plugin_data holds this, so an instance must stay at one address for as long as the host holds
// &plugin.
struct FakePlugin {
    // Set up by the test.
    bool initResult = true;
    // Empty by default, so get_extension answers null for every id until a test or
    // offerStandardExtensions fills it.
    std::map<std::string, const void*> extensions; // what get_extension answers
    bool supportsX11 = true;
    bool saveResult = true;
    std::vector<uint8_t> stateBytes{1, 2, 3, 4};
    uint32_t inputPorts = 1, outputPorts = 1;

    // Recorded.
    std::vector<std::string> askedExtensions;
    // Holds names such as "activate" and "start_processing" in call order, so a test can compare
    // the whole lifecycle sequence.
    std::vector<std::string> calls; // lifecycle calls in order
    double activeRate = 0;
    uint32_t activeMin = 0, activeMax = 0;
    int destroyCount = 0;
    // Atomic because the host may call process and on_main_thread on other threads while the test
    // reads these counters.
    std::atomic<int> processCount{0};
    std::atomic<int> onMainThreadCount{0};
    std::vector<clap_id> timerTicks;
    std::vector<std::pair<int, uint32_t>> fdReadies;
    std::vector<std::array<uint8_t, 3>> lastEvents; // MIDI of the last process call
    // Adds time plus port_index over the MIDI events of the last block. For example, events at
    // time 3 on port 0 and time 5 on port 1 give 3+0+5+1 = 9.
    uint32_t lastEventTimeSum = 0;
    // Index 0 is the host's is_main_thread answer and index 1 its is_audio_thread answer, both
    // taken inside start_processing.
    bool threadCheckInStart[2] = {false, false}; // main, audio during start_processing
    std::vector<uint8_t> loaded;

    clap_plugin plugin{};
    // Set by FakeFactory::create_plugin; start_processing and hostExt dereference it, so they need
    // the instance to have come from the factory.
    const clap_host* host = nullptr;
    clap_plugin_descriptor desc{};

    // Extension tables of the fake.
    clap_plugin_gui gui{};
    clap_plugin_state state{};
    clap_plugin_audio_ports audioPorts{};
    clap_plugin_timer_support timers{};
    clap_plugin_posix_fd_support fds{};

    static FakePlugin* self(const clap_plugin* p) {
        return static_cast<FakePlugin*>(p->plugin_data);
    }

    FakePlugin() {
        desc.clap_version = CLAP_VERSION;
        desc.id = "test.fake";
        desc.name = "Fake";
        plugin.desc = &desc;
        plugin.plugin_data = this;
        // Lets a test make the host's init call fail.
        plugin.init = [](const clap_plugin* p) { return self(p)->initResult; };
        plugin.destroy = [](const clap_plugin* p) { ++self(p)->destroyCount; };
        plugin.activate = [](const clap_plugin* p, double rate, uint32_t mn, uint32_t mx) {
            auto* s = self(p);
            s->calls.push_back("activate");
            s->activeRate = rate;
            s->activeMin = mn;
            s->activeMax = mx;
            return true;
        };
        plugin.deactivate = [](const clap_plugin* p) { self(p)->calls.push_back("deactivate"); };
        plugin.start_processing = [](const clap_plugin* p) {
            auto* s = self(p);
            s->calls.push_back("start_processing");
            // Relies on the host offering the thread-check extension.
            auto* tc = static_cast<const clap_host_thread_check*>(
                s->host->get_extension(s->host, CLAP_EXT_THREAD_CHECK));
            s->threadCheckInStart[0] = tc->is_main_thread(s->host);
            s->threadCheckInStart[1] = tc->is_audio_thread(s->host);
            return true;
        };
        plugin.stop_processing = [](const clap_plugin* p) {
            self(p)->calls.push_back("stop_processing");
        };
        plugin.reset = [](const clap_plugin* p) { self(p)->calls.push_back("reset"); };
        plugin.process = [](const clap_plugin* p, const clap_process* proc) -> clap_process_status {
            auto* s = self(p);
            s->processCount.fetch_add(1);
            // Cleared at the start of each call, so a block without MIDI leaves lastEvents empty.
            s->lastEvents.clear();
            s->lastEventTimeSum = 0;
            const uint32_t n = proc->in_events->size(proc->in_events);
            for (uint32_t i = 0; i < n; ++i) {
                const clap_event_header* h = proc->in_events->get(proc->in_events, i);
                // Non-MIDI events are skipped and add nothing to the time sum.
                if (h->type != CLAP_EVENT_MIDI) continue;
                const auto* m = reinterpret_cast<const clap_event_midi*>(h);
                s->lastEvents.push_back(std::array<uint8_t, 3>{m->data[0], m->data[1], m->data[2]});
                s->lastEventTimeSum += h->time + m->port_index;
            }
            // Output = input, right channel negated: shows which channel went where.
            const clap_audio_buffer& in = proc->audio_inputs[0];
            const clap_audio_buffer& out = proc->audio_outputs[0];
            for (uint32_t j = 0; j < proc->frames_count; ++j) {
                out.data32[0][j] = in.data32[0][j];
                out.data32[1][j] = -in.data32[1][j];
            }
            return CLAP_PROCESS_CONTINUE;
        };
        plugin.get_extension = [](const clap_plugin* p, const char* id) -> const void* {
            auto* s = self(p);
            // Every queried id is recorded, answered or not.
            s->askedExtensions.push_back(id);
            auto it = s->extensions.find(id);
            return it == s->extensions.end() ? nullptr : it->second;
        };
        plugin.on_main_thread = [](const clap_plugin* p) {
            auto* s = self(p);
            s->onMainThreadCount.fetch_add(1);
            s->calls.push_back("on_main_thread");
        };

        gui.is_api_supported = [](const clap_plugin* p, const char* api, bool floating) {
            // Accepts only embedded (non-floating) X11, and only while supportsX11 is set.
            return !floating && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && self(p)->supportsX11;
        };
        gui.can_resize = [](const clap_plugin*) { return false; };
        state.save = [](const clap_plugin* p, const clap_ostream* os) {
            auto* s = self(p);
            // An empty stateBytes skips the write. A short write returns false whatever saveResult
            // is; otherwise saveResult decides.
            if (!s->stateBytes.empty() &&
                os->write(os, s->stateBytes.data(), s->stateBytes.size()) !=
                    int64_t(s->stateBytes.size()))
                return false;
            return s->saveResult;
        };
        state.load = [](const clap_plugin* p, const clap_istream* is) {
            auto* s = self(p);
            // Reads in 64-byte chunks until read returns 0. For example, 150 bytes arrive as 64,
            // 64 and 22, then 0, giving true. A negative read returns false and keeps the bytes
            // read so far.
            s->loaded.clear();
            uint8_t buf[64];
            for (;;) {
                const int64_t n = is->read(is, buf, sizeof buf);
                if (n < 0) return false;
                if (n == 0) return true;
                s->loaded.insert(s->loaded.end(), buf, buf + n);
            }
        };
        audioPorts.count = [](const clap_plugin* p, bool isInput) {
            return isInput ? self(p)->inputPorts : self(p)->outputPorts;
        };
        audioPorts.get = [](const clap_plugin*, uint32_t index, bool, clap_audio_port_info* info) {
            *info = {};
            info->id = index;
            info->channel_count = 2;
            // Every port is stereo with id equal to its index; only index 0 carries the main flag.
            info->flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0;
            return true;
        };
        timers.on_timer = [](const clap_plugin* p, clap_id id) {
            self(p)->timerTicks.push_back(id);
        };
        fds.on_fd = [](const clap_plugin* p, int fd, clap_posix_fd_flags_t flags) {
            self(p)->fdReadies.push_back({fd, flags});
        };
    }

    // The usual set: gui, state, audio ports, timers and fds.
    void offerStandardExtensions() {
        // Stores pointers to this instance's own tables, so they stay valid only while this
        // FakePlugin lives.
        extensions[CLAP_EXT_GUI] = &gui;
        extensions[CLAP_EXT_STATE] = &state;
        extensions[CLAP_EXT_AUDIO_PORTS] = &audioPorts;
        extensions[CLAP_EXT_TIMER_SUPPORT] = &timers;
        extensions[CLAP_EXT_POSIX_FD_SUPPORT] = &fds;
    }

    // Returns null when the host does not offer the id; the cast does not check T against the id.
    template <typename T>
    const T* hostExt(const char* id) const {
        return static_cast<const T*>(host->get_extension(host, id));
    }
};

// A factory offering one FakePlugin under "test.fake"; createCount counts instances made.
struct FakeFactory {
    // The same instance is handed out on every create until the test changes next.
    FakePlugin* next = nullptr; // the instance the next create hands out; null = refuse
    int createCount = 0;
    clap_plugin_factory factory{};

    FakeFactory() {
        factory.get_plugin_count = [](const clap_plugin_factory*) -> uint32_t { return 1; };
        factory.get_plugin_descriptor = [](const clap_plugin_factory* f,
                                           uint32_t i) -> const clap_plugin_descriptor* {
            // Static, so it is shared by all FakeFactory objects; index 0 is the only valid one.
            static clap_plugin_descriptor d{CLAP_VERSION, "test.fake", "Fake",  nullptr, nullptr,
                                            nullptr,      nullptr,     nullptr, nullptr, nullptr};
            (void)f;
            return i == 0 ? &d : nullptr;
        };
        factory.create_plugin = [](const clap_plugin_factory* f, const clap_host* host,
                                   const char* id) -> const clap_plugin* {
            auto* self = owner(f);
            // A refused create leaves createCount and next->host untouched.
            if (!self->next || std::strcmp(id, "test.fake") != 0) return nullptr;
            ++self->createCount;
            self->next->host = host;
            return &self->next->plugin;
        };
    }
    // Subtracts the member's offset from the table address the host passes back. This works
    // because that table is always the factory member of a FakeFactory.
    static FakeFactory* owner(const clap_plugin_factory* f) {
        return reinterpret_cast<FakeFactory*>(
            reinterpret_cast<char*>(const_cast<clap_plugin_factory*>(f)) -
            offsetof(FakeFactory, factory));
    }
};

} // namespace tarnwell_test
