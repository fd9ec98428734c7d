// The C side of the plugin: descriptor, plugin-record slots and extension tables. Every function
// here recovers the FXCorePlugin from plugin_data and forwards to the member of the same meaning.
// They are noexcept and never let an exception reach the host: a failure answers false or null,
// process answers CONTINUE, and void slots swallow it.

#include "clap_surface.h"

#include "fxcore_plugin.h"

#include <cstdio>
#include <cstring>

namespace fxcoreplug {

namespace {

// CLAP reads feature lists up to a null entry, so the trailing nullptr is required; the descriptor
// points at this array for the life of the process.
const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO,
                                 nullptr};

// Static, and shared by every instance through descriptor(). The fields follow the
// clap_plugin_descriptor order: id, name, vendor, url, manual url, support url, version,
// description, features. The manual and support URLs are left empty.
const clap_plugin_descriptor s_descriptor = {
    CLAP_VERSION_INIT,
    "com.corvantispedals.vellomire",
    "Vellomire",
    "Corvantis Pedals",
    "https://corvantispedals.com",
    "",
    "",
    "0.1.0",
    "Vellomire -- FXCore emulation running the pedal's own firmware",
    kFeatures,
};

// A null record gives null. The caller must have set plugin_data to the FXCorePlugin before the
// host calls any slot.
FXCorePlugin* self(const clap_plugin* p) {
    return p ? static_cast<FXCorePlugin*>(p->plugin_data) : nullptr;
}

// Runs `f` on the plugin behind `p`; a missing plugin or an exception gives `fallback`.
template <class R, class F>
R guarded(const clap_plugin* p, R fallback, F&& f) noexcept {
    FXCorePlugin* s = self(p);
    if (!s) return fallback;
    try {
        // The fallback's type fixes R, so the lambda's result must convert to it, for example
        // clap_process_status in pluginProcess.
        return f(*s);
    } catch (...) {
        return fallback;
    }
}

// The same guard for slots with no result: a missing plugin or an exception simply ends the call.
template <class F>
void guardedVoid(const clap_plugin* p, F&& f) noexcept {
    FXCorePlugin* s = self(p);
    if (!s) return;
    try {
        f(*s);
    } catch (...) {
    }
}

// ---- plugin record ----

bool pluginInit(const clap_plugin*) noexcept {
    // Succeeds without touching the plugin object, so init cannot fail.
    return true;
}

// Ends the instance that plugin_data points to. The try only catches a throwing destructor, and
// the record must not be used after this.
void pluginDestroy(const clap_plugin* p) noexcept {
    FXCorePlugin* s = self(p);
    if (!s) return;
    try {
        delete s;
    } catch (...) {
    }
}

bool pluginActivate(const clap_plugin* p, double rate, std::uint32_t minFrames,
                    std::uint32_t maxFrames) noexcept {
    // An exception makes activation answer false, so the host treats the plugin as not activated.
    return guarded(p, false,
                   [&](FXCorePlugin& s) { return s.activate(rate, minFrames, maxFrames); });
}

void pluginDeactivate(const clap_plugin* p) noexcept {
    guardedVoid(p, [](FXCorePlugin& s) { s.deactivate(); });
}

// Always succeeds; this layer keeps no processing-started state.
bool pluginStartProcessing(const clap_plugin*) noexcept {
    return true;
}

// Nothing to undo, matching the stateless start above.
void pluginStopProcessing(const clap_plugin*) noexcept {}

void pluginReset(const clap_plugin* p) noexcept {
    guardedVoid(p, [](FXCorePlugin& s) { s.reset(); });
}

// A missing or throwing plugin keeps the host calling process instead of reporting an error
// status.
clap_process_status pluginProcess(const clap_plugin* p, const clap_process* process) noexcept {
    return guarded(p, static_cast<clap_process_status>(CLAP_PROCESS_CONTINUE),
                   [&](FXCorePlugin& s) { return s.process(process); });
}

// Declared ahead because its definition follows the extension tables whose addresses it returns.
const void* pluginGetExtension(const clap_plugin* plugin, const char* id) noexcept;

// Runs when the host answers the plugin's request for a main-thread callback.
void pluginOnMainThread(const clap_plugin* p) noexcept {
    guardedVoid(p, [](FXCorePlugin& s) { s.onMainThread(); });
}

// ---- audio ports ----

std::uint32_t audioPortsCount(const clap_plugin*, bool) noexcept {
    // One port in each direction, whatever isInput says.
    return 1;
}

bool audioPortsGet(const clap_plugin*, std::uint32_t index, bool isInput,
                   clap_audio_port_info* info) noexcept {
    // A static member that needs no instance, so it answers even for a record without plugin_data.
    return FXCorePlugin::audioPortsInfo(index, isInput, info);
}

const clap_plugin_audio_ports s_audioPorts = {audioPortsCount, audioPortsGet};

// ---- note ports ----

std::uint32_t notePortsCount(const clap_plugin*, bool isInput) noexcept {
    // One MIDI control input, and no note output.
    return isInput ? 1 : 0;
}

bool notePortsGet(const clap_plugin*, std::uint32_t index, bool isInput,
                  clap_note_port_info* info) noexcept {
    return FXCorePlugin::notePortsInfo(index, isInput, info);
}

const clap_plugin_note_ports s_notePorts = {notePortsCount, notePortsGet};

// ---- params ----

std::uint32_t paramsCount(const clap_plugin* p) noexcept {
    // A missing plugin or an exception reports zero parameters.
    return guarded(p, std::uint32_t{0}, [](FXCorePlugin& s) { return s.paramsCount(); });
}

bool paramsGetInfo(const clap_plugin* p, std::uint32_t index, clap_param_info* info) noexcept {
    return guarded(p, false, [&](FXCorePlugin& s) { return s.paramsInfo(index, info); });
}

bool paramsGetValue(const clap_plugin* p, clap_id id, double* value) noexcept {
    return guarded(p, false, [&](FXCorePlugin& s) { return s.paramsValue(id, value); });
}

bool paramsValueToText(const clap_plugin* p, clap_id id, double value, char* buffer,
                       std::uint32_t size) noexcept {
    return guarded(p, false,
                   [&](FXCorePlugin& s) { return s.paramsValueToText(id, value, buffer, size); });
}

bool paramsTextToValue(const clap_plugin* p, clap_id id, const char* text, double* value) noexcept {
    return guarded(p, false, [&](FXCorePlugin& s) { return s.paramsTextToValue(id, text, value); });
}

void paramsFlush(const clap_plugin* p, const clap_input_events* in,
                 const clap_output_events* out) noexcept {
    guardedVoid(p, [&](FXCorePlugin& s) { s.paramsFlush(in, out); });
}

// The initialiser order must match the clap_plugin_params fields: count, get_info, get_value,
// value_to_text, text_to_value, flush.
const clap_plugin_params s_params = {paramsCount,       paramsGetInfo,     paramsGetValue,
                                     paramsValueToText, paramsTextToValue, paramsFlush};

// ---- state ----

bool stateSave(const clap_plugin* p, const clap_ostream* stream) noexcept {
    return guarded(p, false, [&](FXCorePlugin& s) { return s.stateSave(stream); });
}

bool stateLoad(const clap_plugin* p, const clap_istream* stream) noexcept {
    return guarded(p, false, [&](FXCorePlugin& s) { return s.stateLoad(stream); });
}

const clap_plugin_state s_state = {stateSave, stateLoad};

// ---- tail ----

std::uint32_t tailGet(const clap_plugin*) noexcept {
    // The class fixes the tail, so no instance is consulted.
    return FXCorePlugin::tailGet();
}

const clap_plugin_tail s_tail = {tailGet};

// ---- information for a VST3 wrapper ----

std::uint32_t asVst3MidiChannelCount(const clap_plugin*, std::uint32_t) noexcept {
    // Reports one MIDI channel for any bus index.
    return 1;
}

std::uint32_t asVst3NoteExpressions(const clap_plugin*) noexcept {
    // No note expressions are offered.
    return 0;
}

const plugin_info_as_vst3 s_asVst3 = {asVst3MidiChannelCount, asVst3NoteExpressions};

// ---- gui: one embedded X11 editor of fixed size ----

bool guiIsApiSupported(const clap_plugin* p, const char* api, bool isFloating) noexcept {
    return guarded(p, false, [&](FXCorePlugin& s) { return s.guiIsApiSupported(api, isFloating); });
}

// Names embedded X11 as the only preferred choice; null out-pointers are refused.
bool guiGetPreferredApi(const clap_plugin*, const char** api, bool* isFloating) noexcept {
    if (!api || !isFloating) return false;
    *api = CLAP_WINDOW_API_X11;
    *isFloating = false;
    return true;
}

bool guiCreate(const clap_plugin* p, const char* api, bool isFloating) noexcept {
    return guarded(p, false, [&](FXCorePlugin& s) { return s.guiCreate(api, isFloating); });
}

void guiDestroy(const clap_plugin* p) noexcept {
    guardedVoid(p, [](FXCorePlugin& s) { s.guiDestroy(); });
}

bool guiSetScale(const clap_plugin* p, double scale) noexcept {
    return guarded(p, false, [&](FXCorePlugin& s) { return s.guiSetScale(scale); });
}

bool guiGetSize(const clap_plugin* p, std::uint32_t* width, std::uint32_t* height) noexcept {
    return guarded(p, false, [&](FXCorePlugin& s) { return s.guiGetSize(width, height); });
}

// The editor has a fixed size, so resizing and resize hints are both refused.
bool guiCanResize(const clap_plugin*) noexcept {
    return false;
}

bool guiGetResizeHints(const clap_plugin*, clap_gui_resize_hints_t*) noexcept {
    return false;
}

// The requested size is overwritten with the editor's fixed one.
bool guiAdjustSize(const clap_plugin* p, std::uint32_t* width, std::uint32_t* height) noexcept {
    // For example, a request of 1000 by 700 is answered with the editor's own width and height; it
    // fails whenever guiGetSize fails.
    return guiGetSize(p, width, height);
}

bool guiSetSize(const clap_plugin*, std::uint32_t, std::uint32_t) noexcept {
    // Always refused, because the size never changes.
    return false;
}

bool guiSetParent(const clap_plugin* p, const clap_window_t* window) noexcept {
    return guarded(p, false, [&](FXCorePlugin& s) { return s.guiSetParent(window); });
}

// No transient parent is accepted, since only an embedded editor is offered.
bool guiSetTransient(const clap_plugin*, const clap_window_t*) noexcept {
    return false;
}

// The suggested title is ignored; an embedded editor has no title bar of its own.
void guiSuggestTitle(const clap_plugin*, const char*) noexcept {}

bool guiShow(const clap_plugin* p) noexcept {
    return guarded(p, false, [](FXCorePlugin& s) { return s.guiShow(); });
}

bool guiHide(const clap_plugin* p) noexcept {
    return guarded(p, false, [](FXCorePlugin& s) { return s.guiHide(); });
}

// Initialiser order must follow the clap_plugin_gui field order exactly, because the host calls
// the slots by position.
const clap_plugin_gui s_gui = {
    guiIsApiSupported, guiGetPreferredApi, guiCreate,         guiDestroy,    guiSetScale,
    guiGetSize,        guiCanResize,       guiGetResizeHints, guiAdjustSize, guiSetSize,
    guiSetParent,      guiSetTransient,    guiSuggestTitle,   guiShow,       guiHide};

// ---- the editor's timers and X connection, driven by the host's main loop ----

void timerOnTimer(const clap_plugin* p, clap_id id) noexcept {
    // Host timer ticks are handed to the editor by id.
    guardedVoid(p, [&](FXCorePlugin& s) { s.guiOnTimer(id); });
}

const clap_plugin_timer_support s_timerSupport = {timerOnTimer};

void fdOnFd(const clap_plugin* p, int fd, clap_posix_fd_flags_t flags) noexcept {
    // Readiness of a watched descriptor is forwarded with its flags to the editor.
    guardedVoid(p, [&](FXCorePlugin& s) { s.guiOnFd(fd, flags); });
}

const clap_plugin_posix_fd_support s_posixFdSupport = {fdOnFd};

// The plugin argument is unused: every instance shares the same static tables, and each table slot
// recovers its own instance from the record it is given. An unknown or null id answers null, which
// tells the host the extension is not supported.
const void* pluginGetExtension(const clap_plugin*, const char* id) noexcept {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &s_audioPorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &s_params;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &s_state;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &s_tail;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &s_gui;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &s_notePorts;
    if (std::strcmp(id, CLAP_PLUGIN_AS_VST3) == 0) return &s_asVst3;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &s_timerSupport;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &s_posixFdSupport;
    return nullptr;
}

} // namespace

// Points at static data that stays valid for the whole process.
const clap_plugin_descriptor* descriptor() {
    return &s_descriptor;
}

// Only the ten function slots are set; desc and plugin_data are left as the caller filled them.
void installPluginSlots(clap_plugin& r) {
    r.init = pluginInit;
    r.destroy = pluginDestroy;
    r.activate = pluginActivate;
    r.deactivate = pluginDeactivate;
    r.start_processing = pluginStartProcessing;
    r.stop_processing = pluginStopProcessing;
    r.reset = pluginReset;
    r.process = pluginProcess;
    r.get_extension = pluginGetExtension;
    r.on_main_thread = pluginOnMainThread;
}

bool FXCorePlugin::audioPortsInfo(std::uint32_t index, bool isInput, clap_audio_port_info* info) {
    // Only index 0 exists in either direction.
    if (index != 0 || !info) return false;
    // The two ports get different ids, 0 for input and 1 for output.
    info->id = isInput ? 0 : 1;
    // snprintf cuts the text to the name buffer and always ends it with a null byte.
    std::snprintf(info->name, sizeof(info->name), "%s", isInput ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // No in-place pairing is declared between the input and output ports.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

bool FXCorePlugin::notePortsInfo(std::uint32_t index, bool isInput, clap_note_port_info* info) {
    // Only input index 0 exists; any output query fails.
    if (!info || index != 0 || !isInput) return false;
    info->id = 0;
    // MIDI is the only dialect, both supported and preferred.
    info->supported_dialects = CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    std::snprintf(info->name, sizeof(info->name), "%s", "MIDI Control");
    return true;
}

} // namespace fxcoreplug
