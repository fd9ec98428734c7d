// The editor's side of the plugin: parameter stores that also reach the host as gesture and value
// events through a single-producer ring, switch pulses, output peaks, the params flush call and
// the main-thread callback that asks the host to rescan parameter information.

#include "fxcore_plugin.h"

#include <algorithm>
#include <cmath>

namespace fxcoreplug {

namespace {

const clap_host_params* hostParams(const clap_host* host) {
    if (!host || !host->get_extension) return nullptr;
    return static_cast<const clap_host_params*>(host->get_extension(host, CLAP_EXT_PARAMS));
}

} // namespace

bool FXCorePlugin::pushGuiChange(std::uint32_t id, double value, std::uint8_t flags) {
    const std::uint64_t w = guiQueueWrite.load(std::memory_order_relaxed);
    const std::uint64_t next = (w + 1) & 255;
    if (next == guiQueueRead.load(std::memory_order_acquire)) return false; // full: dropped
    guiQueue[static_cast<std::size_t>(w)] = GuiChange{id, value, flags};
    guiQueueWrite.store(next, std::memory_order_release);
    if (const clap_host_params* hp = hostParams(host); hp && hp->request_flush)
        hp->request_flush(host);
    return true;
}

void FXCorePlugin::guiSetParam(std::uint32_t id, double normalized) {
    const ParamDef* d = defFor(id);
    if (!d || std::isnan(normalized)) return;
    guiSetParamValue(id, d->min + normalized * (d->max - d->min));
}

void FXCorePlugin::guiSetParamValue(std::uint32_t id, double plain) {
    double stored = 0.0;
    if (!storeClamped(id, plain, &stored)) return;
    pushGuiChange(id, stored, kGuiValue);
}

void FXCorePlugin::guiBeginGesture(std::uint32_t id) {
    pushGuiChange(id, 0.0, kGuiGestureBegin);
}

void FXCorePlugin::guiEndGesture(std::uint32_t id) {
    pushGuiChange(id, 0.0, kGuiGestureEnd);
}

void FXCorePlugin::triggerSwitch(int index) {
    if (index < 0 || index >= kPulseSwitchCount) return;
    guiPulseMask.fetch_or(1 << index, std::memory_order_acq_rel);
}

void FXCorePlugin::pushGestureEvent(const clap_output_events* out, std::uint32_t id,
                                    bool begin) const {
    if (!out || !out->try_push) return;
    clap_event_param_gesture ev{};
    ev.header.size = sizeof(ev);
    ev.header.time = 0;
    ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    ev.header.type = begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
    ev.header.flags = 0;
    ev.param_id = id;
    (void)out->try_push(out, &ev.header);
}

void FXCorePlugin::drainGuiQueue(const clap_output_events* out) {
    if (!out) return; // entries wait for a call that has a list
    const std::uint64_t w = guiQueueWrite.load(std::memory_order_acquire);
    std::uint64_t r = guiQueueRead.load(std::memory_order_relaxed);
    while (r != w) {
        const GuiChange c = guiQueue[static_cast<std::size_t>(r)];
        if (c.flags & kGuiGestureBegin) pushGestureEvent(out, c.paramId, true);
        if (c.flags & kGuiValue) pushParamEvent(out, c.paramId, c.value);
        if (c.flags & kGuiGestureEnd) pushGestureEvent(out, c.paramId, false);
        r = (r + 1) & 255;
    }
    guiQueueRead.store(w, std::memory_order_release);
}

void FXCorePlugin::paramsFlush(const clap_input_events* in, const clap_output_events* out) {
    outEvents = out;
    if (in && in->size && in->get) {
        const std::uint32_t n = in->size(in);
        for (std::uint32_t i = 0; i < n; ++i) handleEvent(in->get(in, i));
    }
    drainGuiQueue(out);
    outEvents = nullptr;
}

void FXCorePlugin::fetchOutputPeaks(float* out) {
    if (!out) return;
    out[0] = peakL.exchange(0.0f, std::memory_order_acq_rel);
    out[1] = peakR.exchange(0.0f, std::memory_order_acq_rel);
}

void FXCorePlugin::onMainThread() {
    // Sets the audio thread handed back after adopting a new custom program.
    collectRetiredSets();
    if (!rescanPending.exchange(false, std::memory_order_acq_rel)) return;
    // Names, groups and hidden flags follow the program that just became active.
    if (const clap_host_params* hp = hostParams(host); hp && hp->rescan)
        hp->rescan(host, CLAP_PARAM_RESCAN_INFO);
}

} // namespace fxcoreplug
