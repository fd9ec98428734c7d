// The plugin proxy, the host record and the host extension tables.

#include "clap_proxy.h"

#include <cstdio>
#include <cstring>

namespace Clap {

// Connects a loaded CLAP plugin to the application: each Plugin proxy owns a host record whose
// host_data points back to itself, so every C host function the plugin calls finds its proxy and,
// through it, the IHost owner that does the work. createInstance builds the proxy first, hands its
// record to the factory, then connectClap runs init and collects the plugin's extensions;
// initialize, activate and start_processing follow in that order. Host calls go through guard so
// no exception reaches the plugin, and a record without a proxy gets false or nothing.
// StateMemento adapts a byte vector to the CLAP stream records for state save and load.
thread_local int g_main_thread_override = 0;
// Per-thread flags: while nonzero, is_main_thread or is_audio_thread answers true on this thread
// whatever its identity.
thread_local int g_audio_thread_override = 0;

namespace {

// Every host function finds its proxy through the record's host_data. A record that is not one
// of ours (null host_data) gets the neutral answer.
Plugin* proxyOf(const clap_host* host) noexcept {
    // A null record yields null rather than reading host_data.
    return Plugin::fromHost(host);
}

IHost* ownerOf(const clap_host* host) noexcept {
    Plugin* p = proxyOf(host);
    // Null when the record has no proxy, so every caller checks before using the owner.
    return p ? p->owner : nullptr;
}

// Host functions must not let an exception out into the plugin.
template <typename R, typename F>
R guard(R fallback, F&& f) noexcept {
    try {
        // For void owner calls the lambdas use a comma expression to return 0, so one template
        // serves both kinds.
        return f();
    } catch (...) {
        return fallback;
    }
}

void hostLog(const clap_host*, clap_log_severity severity, const char* msg) noexcept {
    // Goes straight to the static Plugin::log, so it works even for a record with no proxy.
    Plugin::log(severity, msg);
}

void hostParamsRescan(const clap_host* h, clap_param_rescan_flags flags) noexcept {
    if (IHost* o = ownerOf(h)) guard(0, [&] { return o->param_rescan(flags), 0; });
}
// Ignored: Plugin::param_clear is not reached from the plugin.
void hostParamsClear(const clap_host*, clap_id, clap_param_clear_flags) noexcept {}
void hostParamsRequestFlush(const clap_host* h) noexcept {
    if (IHost* o = ownerOf(h)) guard(0, [&] { return o->param_request_flush(), 0; });
}

bool hostIsMainThread(const clap_host* h) noexcept {
    Plugin* p = proxyOf(h);
    // False for a foreign record; otherwise the proxy decides by the thread it was built on.
    return p && p->is_main_thread();
}
bool hostIsAudioThread(const clap_host* h) noexcept {
    Plugin* p = proxyOf(h);
    return p && p->is_audio_thread();
}

bool hostTrackInfoGet(const clap_host* h, clap_track_info* info) noexcept {
    IHost* o = ownerOf(h);
    // The && keeps a missing owner from calling track_info_get; info is passed as it came.
    return o && guard(false, [&] { return o->track_info_get(info); });
}

void hostGuiResizeHintsChanged(const clap_host*) noexcept {}
bool hostGuiRequestResize(const clap_host* h, uint32_t width, uint32_t height) noexcept {
    IHost* o = ownerOf(h);
    return o && guard(false, [&] { return o->gui_request_resize(width, height); });
}
bool hostGuiRequestShow(const clap_host* h) noexcept {
    IHost* o = ownerOf(h);
    return o && guard(false, [&] { return o->gui_request_show(); });
}
// Hiding on request is always refused; show is forwarded to the owner.
bool hostGuiRequestHide(const clap_host*) noexcept {
    return false;
}
void hostGuiClosed(const clap_host*, bool) noexcept {}

bool hostRegisterTimer(const clap_host* h, uint32_t period, clap_id* id) noexcept {
    IHost* o = ownerOf(h);
    // A null id is refused before the owner is asked, since the owner writes the new timer id
    // through it.
    return o && id && guard(false, [&] { return o->register_timer(period, id); });
}
bool hostUnregisterTimer(const clap_host* h, clap_id id) noexcept {
    IHost* o = ownerOf(h);
    return o && guard(false, [&] { return o->unregister_timer(id); });
}

bool hostRegisterFd(const clap_host* h, int fd, clap_posix_fd_flags_t flags) noexcept {
    IHost* o = ownerOf(h);
    return o && guard(false, [&] { return o->register_fd(fd, flags); });
}
bool hostModifyFd(const clap_host* h, int fd, clap_posix_fd_flags_t flags) noexcept {
    IHost* o = ownerOf(h);
    return o && guard(false, [&] { return o->modify_fd(fd, flags); });
}
bool hostUnregisterFd(const clap_host* h, int fd) noexcept {
    IHost* o = ownerOf(h);
    return o && guard(false, [&] { return o->unregister_fd(fd); });
}

void hostLatencyChanged(const clap_host* h) noexcept {
    if (IHost* o = ownerOf(h)) guard(0, [&] { return o->latency_changed(), 0; });
}
void hostTailChanged(const clap_host* h) noexcept {
    if (IHost* o = ownerOf(h)) guard(0, [&] { return o->tail_changed(), 0; });
}
void hostStateMarkDirty(const clap_host* h) noexcept {
    if (IHost* o = ownerOf(h)) guard(0, [&] { return o->mark_dirty(), 0; });
}

bool hostContextMenuPopulate(const clap_host* h, const clap_context_menu_target* target,
                             const clap_context_menu_builder* builder) noexcept {
    Plugin* p = proxyOf(h);
    // Unlike its neighbours this goes through the proxy, whose context_menu_populate first asks
    // the owner whether menus are supported.
    return p && guard(false, [&] { return p->context_menu_populate(target, builder); });
}
bool hostContextMenuPerform(const clap_host* h, const clap_context_menu_target* target,
                            clap_id action) noexcept {
    IHost* o = ownerOf(h);
    return o && guard(false, [&] { return o->context_menu_perform(target, action); });
}
bool hostContextMenuCanPopup(const clap_host* h) noexcept {
    IHost* o = ownerOf(h);
    return o && guard(false, [&] { return o->supportsContextMenu(); });
}
bool hostContextMenuPopup(const clap_host* h, const clap_context_menu_target* target,
                          int32_t screen, int32_t x, int32_t y) noexcept {
    IHost* o = ownerOf(h);
    return o && guard(false, [&] { return o->context_menu_popup(target, screen, x, y); });
}

constexpr const char* kHostUrl = "https://vellomire.corvantispedals.com/standalone";

} // namespace

namespace HostExt {
// Static tables whose addresses clapExtension hands to the plugin; they must outlive every plugin,
// which a namespace-scope const gives.
const clap_host_log log = {hostLog};
const clap_host_params params = {hostParamsRescan, hostParamsClear, hostParamsRequestFlush};
const clap_host_thread_check threadcheck = {hostIsMainThread, hostIsAudioThread};
const clap_host_track_info trackinfo = {hostTrackInfoGet};
const clap_host_gui hostgui = {hostGuiResizeHintsChanged, hostGuiRequestResize, hostGuiRequestShow,
                               hostGuiRequestHide, hostGuiClosed};
const clap_host_timer_support hosttimer = {hostRegisterTimer, hostUnregisterTimer};
const clap_host_posix_fd_support posixfd = {hostRegisterFd, hostModifyFd, hostUnregisterFd};
const clap_host_latency latency = {hostLatencyChanged};
const clap_host_tail tail = {hostTailChanged};
const clap_host_state state = {hostStateMarkDirty};
const clap_host_context_menu context_menu = {hostContextMenuPopulate, hostContextMenuPerform,
                                             hostContextMenuCanPopup, hostContextMenuPopup};
} // namespace HostExt

// The constructing thread becomes the main thread for is_main_thread and is_audio_thread, so a
// proxy must be built on the thread that runs the main loop.
Plugin::Plugin(IHost* host) : owner(host), mainThread(pthread_self()) {
    hostRecord.clap_version = CLAP_VERSION;
    // Lets fromHost find this proxy from any host function the plugin calls with this record.
    hostRecord.host_data = this;
    // The owner supplies the host name; the pointer is stored, not copied, so the owner's string
    // must stay valid while the plugin lives.
    hostRecord.name = owner->host_get_name();
    hostRecord.vendor = "The Tarnwell Team";
    hostRecord.url = kHostUrl;
    hostRecord.version = "0.16.0";
    hostRecord.get_extension = clapExtension;
    hostRecord.request_restart = clapRequestRestart;
    hostRecord.request_process = clapRequestProcess;
    hostRecord.request_callback = clapRequestCallback;
}

Plugin::~Plugin() {
    destroyPlugin();
}

void Plugin::destroyPlugin() {
    // A second call, or one after a failed init, returns at once.
    if (!clapPlugin) return;
    const clap_plugin* p = clapPlugin;
    // Cleared before destroy, so host calls the plugin makes while being destroyed see no instance
    // and activate, start_processing and the others return early.
    clapPlugin = nullptr;
    p->destroy(p);
    // Whatever the plugin left registered on the main loop would call into a dead instance.
    owner->plugin_destroyed();
}

void Plugin::terminate() {
    destroyPlugin();
}

Plugin* Plugin::fromHost(const clap_host* host) noexcept {
    return host ? static_cast<Plugin*>(host->host_data) : nullptr;
}

std::shared_ptr<Plugin> Plugin::createInstance(const clap_plugin_factory* factory,
                                               const std::string& id, IHost* host) {
    if (!factory || !host) return {};
    // The proxy must exist before create_plugin because the plugin keeps the address of its
    // hostRecord; make_shared places it on the heap, so that address stays fixed while the shared
    // pointer moves.
    auto proxy = std::make_shared<Plugin>(host);
    const clap_plugin* plugin = factory->create_plugin(factory, &proxy->hostRecord, id.c_str());
    if (!plugin) return {};
    // If init fails, the proxy is still returned, but with no plugin: its calls then return false
    // or do nothing.
    proxy->connectClap(plugin);
    return proxy;
}

std::shared_ptr<Plugin> Plugin::createInstance(const clap_plugin_factory* factory, size_t index,
                                               IHost* host) {
    if (!factory) return {};
    const uint32_t count = factory->get_plugin_count(factory);
    // An index past the factory's count gives an empty pointer, as does a descriptor with no id.
    if (index >= count) return {};
    const clap_plugin_descriptor* desc =
        factory->get_plugin_descriptor(factory, static_cast<uint32_t>(index));
    if (!desc || !desc->id) return {};
    return createInstance(factory, std::string(desc->id), host);
}

void Plugin::connectClap(const clap_plugin* plugin) {
    clapPlugin = plugin;
    // The plugin is stored before init so that host calls made during init find it; on failure it
    // is destroyed here and not through destroyPlugin, so the owner is not told.
    if (!plugin->init(plugin)) {
        clapPlugin = nullptr;
        plugin->destroy(plugin);
        return;
    }
    // Asks for the standard id first and only if that fails for the older compat id, so a plugin
    // exposing both gets the standard table.
    auto ext = [plugin](const char* id, const char* fallback = nullptr) -> const void* {
        const void* e = plugin->get_extension(plugin, id);
        if (!e && fallback) e = plugin->get_extension(plugin, fallback);
        return e;
    };
    stateExt = static_cast<const clap_plugin_state*>(ext(CLAP_EXT_STATE));
    paramsExt = static_cast<const clap_plugin_params*>(ext(CLAP_EXT_PARAMS));
    audioPortsExt = static_cast<const clap_plugin_audio_ports*>(ext(CLAP_EXT_AUDIO_PORTS));
    configurableAudioPortsExt = static_cast<const clap_plugin_configurable_audio_ports*>(
        ext(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT));
    audioPortsActivationExt = static_cast<const clap_plugin_audio_ports_activation*>(
        ext(CLAP_EXT_AUDIO_PORTS_ACTIVATION, CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT));
    notePortsExt = static_cast<const clap_plugin_note_ports*>(ext(CLAP_EXT_NOTE_PORTS));
    latencyExt = static_cast<const clap_plugin_latency*>(ext(CLAP_EXT_LATENCY));
    renderExt = static_cast<const clap_plugin_render*>(ext(CLAP_EXT_RENDER));
    tailExt = static_cast<const clap_plugin_tail*>(ext(CLAP_EXT_TAIL));
    guiExt = static_cast<const clap_plugin_gui*>(ext(CLAP_EXT_GUI));
    timerSupportExt = static_cast<const clap_plugin_timer_support*>(ext(CLAP_EXT_TIMER_SUPPORT));
    posixFdSupportExt =
        static_cast<const clap_plugin_posix_fd_support*>(ext(CLAP_EXT_POSIX_FD_SUPPORT));
    trackInfoExt = static_cast<const clap_plugin_track_info*>(ext(CLAP_EXT_TRACK_INFO));
    araExt = ext(CLAP_EXT_ARA_PLUGINEXTENSION);
    contextMenuExt = static_cast<const clap_plugin_context_menu*>(
        ext(CLAP_EXT_CONTEXT_MENU, CLAP_EXT_CONTEXT_MENU_COMPAT));
    gainAdjustmentMeteringExt = ext(CLAP_EXT_GAIN_ADJUSTMENT_METERING);
    auv2ParamOrderingExt = ext(CLAP_PLUGIN_AUV2_PARAM_ORDERING);

    // The application embeds the editor into an X11 window; an editor that cannot be embedded
    // there counts as no editor.
    if (guiExt && !guiExt->is_api_supported(plugin, CLAP_WINDOW_API_X11, false)) guiExt = nullptr;
}

// The owner reads the plugin's buses and parameters from the extensions found in connectClap; each
// step is skipped when that extension is absent, and the result is always true.
bool Plugin::initialize() {
    owner->setupTarnwellSpecifics(clapPlugin);
    if (audioPortsExt) owner->setupAudioBusses(clapPlugin, audioPortsExt);
    if (notePortsExt) owner->setupMIDIBusses(clapPlugin, notePortsExt);
    if (paramsExt) owner->setupParameters(clapPlugin, paramsExt);
    return true;
}

bool Plugin::activate() const {
    if (!clapPlugin) return false;
    // sampleRate, minFrames and maxFrames must be set before this call; the plugin takes them as
    // they stand.
    return clapPlugin->activate(clapPlugin, sampleRate, minFrames, maxFrames);
}

void Plugin::deactivate() const {
    if (clapPlugin) clapPlugin->deactivate(clapPlugin);
}

bool Plugin::start_processing() {
    if (!clapPlugin) return false;
    // The mark lives until the function returns, so it covers the plugin's whole call.
    auto mark = AlwaysAudioThread();
    return clapPlugin->start_processing(clapPlugin);
}

void Plugin::stop_processing() {
    if (!clapPlugin) return;
    auto mark = AlwaysAudioThread();
    clapPlugin->stop_processing(clapPlugin);
}

void Plugin::reset() {
    if (!clapPlugin) return;
    auto mark = AlwaysAudioThread();
    clapPlugin->reset(clapPlugin);
}

bool Plugin::setBusActivation(bool isInput, uint32_t index, bool active) {
    if (!clapPlugin || !audioPortsActivationExt) return false;
    return audioPortsActivationExt->set_active(clapPlugin, isInput, index, active, 32);
}

bool Plugin::load(const clap_istream* stream) const {
    if (!clapPlugin || !stateExt) return false;
    return stateExt->load(clapPlugin, stream);
}

bool Plugin::save(const clap_ostream* stream) const {
    if (!clapPlugin || !stateExt) return false;
    return stateExt->save(clapPlugin, stream);
}

bool Plugin::is_main_thread() const {
    // The override wins; otherwise only the constructing thread counts as main.
    if (g_main_thread_override != 0) return true;
    return pthread_equal(pthread_self(), mainThread) != 0;
}

bool Plugin::is_audio_thread() const {
    if (g_audio_thread_override != 0) return true;
    // Any thread other than the constructing one counts as audio, so a plugin's own worker threads
    // also answer true here.
    return pthread_equal(pthread_self(), mainThread) == 0;
}

void Plugin::log(int severity, const char* message) {
    // A null message prints as an empty line rather than passing null to fprintf.
    if (!message) message = "";
    const char* prefix = nullptr;
    switch (severity) {
    case CLAP_LOG_DEBUG:
        prefix = "PLUGIN: DEBUG: ";
        break;
    case CLAP_LOG_INFO:
        prefix = "PLUGIN: INFO: ";
        break;
    case CLAP_LOG_WARNING:
        prefix = "PLUGIN: WARNING: ";
        break;
    case CLAP_LOG_ERROR:
        prefix = "PLUGIN: ERROR: ";
        break;
    case CLAP_LOG_FATAL:
        prefix = "PLUGIN: FATAL: ";
        break;
    case CLAP_LOG_HOST_MISBEHAVING:
        prefix = "PLUGIN: HOST MISBEHAVING: ";
        break;
    case CLAP_LOG_PLUGIN_MISBEHAVING:
        prefix = "PLUGIN: MISBEHAVING: ";
        break;
    default:
        break;
    }
    if (severity == CLAP_LOG_HOST_MISBEHAVING) std::fprintf(stderr, "%s\n", message);
    // Severities outside the known list print the bare message with no prefix.
    if (prefix)
        std::fprintf(stderr, "%s%s\n", prefix, message);
    else
        std::fprintf(stderr, "%s\n", message);
}

void Plugin::mark_dirty() {
    owner->mark_dirty();
}
void Plugin::latency_changed() {
    owner->latency_changed();
}
void Plugin::tail_changed() {
    owner->tail_changed();
}
void Plugin::param_rescan(uint32_t flags) {
    owner->param_rescan(flags);
}
void Plugin::param_clear(uint32_t id, uint32_t flags) {
    owner->param_clear(id, flags);
}
void Plugin::param_request_flush() {
    owner->param_request_flush();
}
bool Plugin::register_timer(uint32_t period, uint32_t* id) {
    return owner->register_timer(period, id);
}
bool Plugin::unregister_timer(uint32_t id) {
    return owner->unregister_timer(id);
}
bool Plugin::context_menu_populate(const clap_context_menu_target* target,
                                   const clap_context_menu_builder* builder) {
    // Without menu support the call answers true with nothing added, so the plugin sees an empty
    // menu rather than a failure.
    if (!owner->supportsContextMenu()) return true;
    return owner->context_menu_populate(target, builder);
}
bool Plugin::context_menu_perform(const clap_context_menu_target* target, uint32_t actionId) {
    return owner->context_menu_perform(target, actionId);
}
bool Plugin::context_menu_can_popup() {
    return owner->supportsContextMenu();
}
bool Plugin::context_menu_popup(const clap_context_menu_target* target, int32_t screenIndex,
                                int32_t x, int32_t y) {
    return owner->context_menu_popup(target, screenIndex, x, y);
}

const void* Plugin::clapExtension(const clap_host*, const char* id) noexcept {
    // Every host extension is looked up here; an id not in the table, or a null id, gets null and
    // the plugin must go without it.
    if (!id) return nullptr;
    struct Row {
        const char* id;
        const void* table;
    };
    // Lookup order matters only for speed; ids are distinct. The fd support follows the timer
    // support: together they are the main loop the plugin's editor runs on.
    static const Row kRows[] = {
        {CLAP_EXT_LOG, &HostExt::log},
        {CLAP_EXT_PARAMS, &HostExt::params},
        {CLAP_EXT_TRACK_INFO, &HostExt::trackinfo},
        {CLAP_EXT_THREAD_CHECK, &HostExt::threadcheck},
        {CLAP_EXT_GUI, &HostExt::hostgui},
        {CLAP_EXT_TIMER_SUPPORT, &HostExt::hosttimer},
        {CLAP_EXT_POSIX_FD_SUPPORT, &HostExt::posixfd},
        {CLAP_EXT_LATENCY, &HostExt::latency},
        {CLAP_EXT_TAIL, &HostExt::tail},
        {CLAP_EXT_STATE, &HostExt::state},
        {CLAP_EXT_CONTEXT_MENU, &HostExt::context_menu},
    };
    // Linear search with strcmp: ids are compared by text, not pointer, since the plugin's strings
    // are its own.
    for (const Row& row : kRows)
        if (std::strcmp(row.id, id) == 0) return row.table;
    return nullptr;
}

void Plugin::clapRequestRestart(const clap_host* host) noexcept {
    if (IHost* o = ownerOf(host)) guard(0, [&] { return o->restartPlugin(), 0; });
}

// Processing runs continuously from the audio stream, so a request needs no action here.
void Plugin::clapRequestProcess(const clap_host*) noexcept {}

void Plugin::clapRequestCallback(const clap_host* host) noexcept {
    // The owner is expected to schedule on_main_thread later; nothing runs inside this call.
    if (IHost* o = ownerOf(host)) guard(0, [&] { return o->request_callback(), 0; });
}

StateMemento::StateMemento() {
    // Both stream records carry this memento as ctx, so the memento must not move or die while the
    // plugin reads or writes through them.
    istream_.ctx = this;
    istream_.read = _read;
    ostream_.ctx = this;
    ostream_.write = _write;
}

void StateMemento::setData(const uint8_t* data, size_t size) {
    if (size == 0 || !data)
        data_.clear();
    else
        data_.assign(data, data + size);
    // Each new load starts reading from the first byte.
    cursor_ = 0;
}

int64_t StateMemento::_read(const clap_istream* stream, void* buffer, uint64_t size) noexcept {
    auto* m = static_cast<StateMemento*>(stream->ctx);
    const uint64_t length = m->data_.size();
    // Reads are clamped at the end: with 10 bytes, cursor 8 and size 5, n is 2 and the cursor
    // reaches 10; the next read returns 0, which the plugin takes as end of stream.
    const uint64_t n = m->cursor_ + size < length ? size : length - m->cursor_;
    if (n > 0) std::memcpy(buffer, m->data_.data() + m->cursor_, n);
    m->cursor_ += n;
    return static_cast<int64_t>(n);
}

int64_t StateMemento::_write(const clap_ostream* stream, const void* buffer,
                             uint64_t size) noexcept {
    auto* m = static_cast<StateMemento*>(stream->ctx);
    try {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // Writes always append, so a save needs an empty memento to start from.
        m->data_.insert(m->data_.end(), bytes, bytes + size);
    } catch (...) {
        // An allocation failure becomes -1, the stream's error value, instead of an exception into
        // the plugin.
        return -1;
    }
    return static_cast<int64_t>(size);
}

} // namespace Clap
