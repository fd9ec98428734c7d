#pragma once

// The host side of the CLAP ABI around the one plugin instance: the proxy that creates and
// drives the plugin, the host record and host extension tables the plugin sees, and the
// interface through which those callbacks reach the host core.

#include <clap/clap.h>

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Clap {

// Marks the calling thread as main or audio thread for the thread-check answers while non-zero.
extern thread_local int g_main_thread_override;
extern thread_local int g_audio_thread_override;

// What the proxy calls back into. Every operation has a harmless default: do nothing, answer
// false. Operations may be called on any thread the plugin calls from unless marked.
class IHost {
public:
    virtual ~IHost() = default;
    virtual void mark_dirty() {}
    virtual void restartPlugin() {}
    virtual void request_callback() {}
    // [main-thread] Called by Plugin::initialize.
    virtual void setupTarnwellSpecifics(const clap_plugin*) {}
    virtual void setupAudioBusses(const clap_plugin*, const clap_plugin_audio_ports*) {}
    virtual void setupMIDIBusses(const clap_plugin*, const clap_plugin_note_ports*) {}
    virtual void setupParameters(const clap_plugin*, const clap_plugin_params*) {}
    virtual void param_rescan(uint32_t /*flags*/) {}
    virtual void param_clear(uint32_t /*id*/, uint32_t /*flags*/) {}
    virtual void param_request_flush() {}
    virtual void latency_changed() {}
    virtual void tail_changed() {}
    virtual bool gui_can_resize() { return false; }
    virtual bool gui_request_resize(uint32_t /*width*/, uint32_t /*height*/) { return false; }
    virtual bool gui_request_show() { return false; }
    virtual bool gui_request_hide() { return false; }
    // [main-thread] Periodic timers on the host's main loop.
    virtual bool register_timer(uint32_t /*periodMs*/, uint32_t* /*timerId*/) { return false; }
    virtual bool unregister_timer(uint32_t /*timerId*/) { return false; }
    // [main-thread] File-descriptor watches on the host's main loop.
    virtual bool register_fd(int /*fd*/, uint32_t /*flags*/) { return false; }
    virtual bool modify_fd(int /*fd*/, uint32_t /*flags*/) { return false; }
    virtual bool unregister_fd(int /*fd*/) { return false; }
    // [main-thread] The plugin instance is gone: drop every timer and fd watch still registered.
    virtual void plugin_destroyed() {}
    virtual bool track_info_get(clap_track_info*) { return false; }
    virtual const char* host_get_name() { return "Tarnwell-As-Standalone"; }
    virtual bool supportsContextMenu() const { return false; }
    virtual bool context_menu_populate(const clap_context_menu_target*,
                                       const clap_context_menu_builder*) {
        return false;
    }
    virtual bool context_menu_perform(const clap_context_menu_target*, uint32_t /*actionId*/) {
        return false;
    }
    virtual bool context_menu_can_popup() { return false; }
    virtual bool context_menu_popup(const clap_context_menu_target*, int32_t /*screenIndex*/,
                                    int32_t /*x*/, int32_t /*y*/) {
        return false;
    }
};

// The static host extension tables handed out by the host record's get_extension.
namespace HostExt {
extern const clap_host_log log;
extern const clap_host_params params;
extern const clap_host_thread_check threadcheck;
extern const clap_host_track_info trackinfo;
extern const clap_host_gui hostgui;
extern const clap_host_timer_support hosttimer;
extern const clap_host_posix_fd_support posixfd;
extern const clap_host_latency latency;
extern const clap_host_tail tail;
extern const clap_host_state state;
extern const clap_host_context_menu context_menu;
} // namespace HostExt

// Proxy of one plugin instance. Created on the main thread by createInstance and always held by
// a shared pointer: the clap_host record inside it is what the plugin keeps, so it never moves.
// Creation, lifecycle, state and gui calls run on the main thread; the audio thread uses only
// `clapPlugin`.
class Plugin {
public:
    // Creates the instance through the factory, runs its init and looks up its extensions.
    // Empty when the factory creates nothing; a proxy without plugin when init fails.
    static std::shared_ptr<Plugin> createInstance(const clap_plugin_factory* factory,
                                                  const std::string& id, IHost* host);
    static std::shared_ptr<Plugin> createInstance(const clap_plugin_factory* factory, size_t index,
                                                  IHost* host);

    explicit Plugin(IHost* host);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    void connectClap(const clap_plugin* plugin);
    bool initialize();
    // Destroys the plugin now; the proxy stays without plugin.
    void terminate();

    void setSampleRate(double rate) { sampleRate = rate; }
    void setBlockSizes(uint32_t min, uint32_t max) {
        minFrames = min;
        maxFrames = max;
    }
    // These need a connected plugin; without one they do nothing and answer false.
    bool activate() const;
    void deactivate() const;
    bool start_processing();
    void stop_processing();
    void reset();
    bool setBusActivation(bool isInput, uint32_t index, bool active);
    bool load(const clap_istream* stream) const;
    bool save(const clap_ostream* stream) const;

    // Raises the calling thread's main (audio) mark for the guard's lifetime.
    class ThreadMark {
    public:
        explicit ThreadMark(int& counter) : counter_(counter) { ++counter_; }
        ~ThreadMark() { --counter_; }
        ThreadMark(const ThreadMark&) = delete;
        ThreadMark& operator=(const ThreadMark&) = delete;

    private:
        int& counter_;
    };
    [[nodiscard]] static ThreadMark AlwaysMainThread() {
        return ThreadMark(g_main_thread_override);
    }
    [[nodiscard]] static ThreadMark AlwaysAudioThread() {
        return ThreadMark(g_audio_thread_override);
    }
    bool is_main_thread() const;
    bool is_audio_thread() const;
    static void log(int severity, const char* message);

    // Forwarders to the owner.
    void mark_dirty();
    void latency_changed();
    void tail_changed();
    void param_rescan(uint32_t flags);
    void param_clear(uint32_t id, uint32_t flags);
    void param_request_flush();
    bool register_timer(uint32_t period, uint32_t* id);
    bool unregister_timer(uint32_t id);
    bool context_menu_populate(const clap_context_menu_target* target,
                               const clap_context_menu_builder* builder);
    bool context_menu_perform(const clap_context_menu_target* target, uint32_t actionId);
    bool context_menu_can_popup();
    bool context_menu_popup(const clap_context_menu_target* target, int32_t screenIndex, int32_t x,
                            int32_t y);

    // Host record callbacks.
    static const void* clapExtension(const clap_host* host, const char* id) noexcept;
    static void clapRequestRestart(const clap_host* host) noexcept;
    static void clapRequestProcess(const clap_host* host) noexcept;
    static void clapRequestCallback(const clap_host* host) noexcept;
    // The proxy behind a host record (its host_data); null for a foreign record.
    static Plugin* fromHost(const clap_host* host) noexcept;

    const clap_plugin_state* stateExt = nullptr;
    const clap_plugin_params* paramsExt = nullptr;
    const clap_plugin_audio_ports* audioPortsExt = nullptr;
    const clap_plugin_audio_ports_activation* audioPortsActivationExt = nullptr;
    const clap_plugin_configurable_audio_ports* configurableAudioPortsExt = nullptr;
    // Kept only when the plugin's editor embeds into an X11 window.
    const clap_plugin_gui* guiExt = nullptr;
    const clap_plugin_note_ports* notePortsExt = nullptr;
    const clap_plugin_latency* latencyExt = nullptr;
    const clap_plugin_render* renderExt = nullptr;
    const clap_plugin_tail* tailExt = nullptr;
    const clap_plugin_timer_support* timerSupportExt = nullptr;
    const clap_plugin_posix_fd_support* posixFdSupportExt = nullptr;
    const clap_plugin_track_info* trackInfoExt = nullptr;
    const clap_plugin_context_menu* contextMenuExt = nullptr;
    const void* araExt = nullptr;
    const void* gainAdjustmentMeteringExt = nullptr;
    const void* auv2ParamOrderingExt = nullptr;
    const clap_plugin* clapPlugin = nullptr;
    clap_host hostRecord{};
    IHost* owner = nullptr;
    pthread_t mainThread{};
    double sampleRate = 44100.0;
    uint32_t minFrames = 0;
    uint32_t maxFrames = 0;

private:
    void destroyPlugin();
};

// An in-memory byte stream usable as clap_istream and clap_ostream.
class StateMemento {
public:
    StateMemento();
    void setData(const uint8_t* data, size_t size);
    const std::vector<uint8_t>& data() const { return data_; }
    const clap_istream* istream() const { return &istream_; }
    const clap_ostream* ostream() const { return &ostream_; }

    static int64_t _read(const clap_istream* stream, void* buffer, uint64_t size) noexcept;
    static int64_t _write(const clap_ostream* stream, const void* buffer, uint64_t size) noexcept;

private:
    std::vector<uint8_t> data_;
    uint64_t cursor_ = 0;
    clap_istream istream_{};
    clap_ostream ostream_{};
};

} // namespace Clap
