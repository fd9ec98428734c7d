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

// A value-only change of a continuous parameter may replace the one before it. Stepped ones
// (switches, Mode, Program) come from single clicks, and a footswitch's press and release must
// both reach the host's automation.
bool coalesces(const FXCorePlugin::ParamDef* def, std::uint8_t flags) {
    return def && flags == kGuiValue && !(def->flags & CLAP_PARAM_IS_STEPPED);
}

} // namespace

bool FXCorePlugin::enqueueGuiChange(const GuiChange& c) {
    std::atomic<double>* cell = slotFor(c.paramId);
    const int index = cell ? int(cell - values.data()) : -1;
    const bool merges = coalesces(defFor(c.paramId), c.flags);
    if (merges && index >= 0) {
        // Raise the waiting value entry if the consumer has not taken it yet.
        const std::int32_t open = guiOpenValue[std::size_t(index)];
        if (open >= 0) {
            GuiSlot& slot = guiQueue[std::size_t(open)];
            slot.value.store(c.value, std::memory_order_seq_cst);
            if (!slot.taken.load(std::memory_order_seq_cst)) return true;
            guiOpenValue[std::size_t(index)] = -1;
        }
    }
    const std::uint64_t w = guiQueueWrite.load(std::memory_order_relaxed);
    const std::uint64_t next = (w + 1) & 255;
    if (next == guiQueueRead.load(std::memory_order_acquire)) return false;
    GuiSlot& slot = guiQueue[static_cast<std::size_t>(w)];
    slot.paramId = c.paramId;
    slot.flags = c.flags;
    slot.value.store(c.value, std::memory_order_relaxed);
    slot.taken.store(false, std::memory_order_relaxed);
    // A slot that another parameter's open entry still names has been taken and reused.
    for (std::int32_t& o : guiOpenValue)
        if (o == std::int32_t(w)) o = -1;
    if (index >= 0) {
        // After a gesture entry, values belong to the next entry, never to one before it.
        guiOpenValue[std::size_t(index)] = merges ? std::int32_t(w) : -1;
    }
    guiQueueWrite.store(next, std::memory_order_release);
    return true;
}

bool FXCorePlugin::moveGuiOverflowQuietly() {
    bool moved = false;
    while (!guiOverflow.empty() && enqueueGuiChange(guiOverflow.front())) {
        guiOverflow.pop_front();
        moved = true;
    }
    return moved;
}

void FXCorePlugin::moveGuiOverflow() {
    if (!moveGuiOverflowQuietly()) return;
    if (const clap_host_params* hp = hostParams(host); hp && hp->request_flush)
        hp->request_flush(host);
}

void FXCorePlugin::pushGuiChange(std::uint32_t id, double value, std::uint8_t flags) {
    moveGuiOverflowQuietly();
    const GuiChange c{id, value, flags};
    if (!guiOverflow.empty() || !enqueueGuiChange(c)) {
        // Keep the order: once anything waits, every later change waits behind it. A value
        // still replaces the same parameter's waiting value-only entry when nothing of that
        // parameter follows it.
        bool merged = false;
        if (coalesces(defFor(id), flags)) {
            for (auto it = guiOverflow.rbegin(); it != guiOverflow.rend(); ++it) {
                if (it->paramId != id) continue;
                if (it->flags == kGuiValue) {
                    it->value = value;
                    merged = true;
                }
                break;
            }
        }
        if (!merged) guiOverflow.push_back(c);
    }
    if (const clap_host_params* hp = hostParams(host); hp && hp->request_flush)
        hp->request_flush(host);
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
        GuiSlot& c = guiQueue[static_cast<std::size_t>(r)];
        // Taken first, value second: see GuiSlot.
        c.taken.store(true, std::memory_order_seq_cst);
        const double value = c.value.load(std::memory_order_seq_cst);
        if (c.flags & kGuiGestureBegin) pushGestureEvent(out, c.paramId, true);
        if (c.flags & kGuiValue) pushParamEvent(out, c.paramId, value);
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
