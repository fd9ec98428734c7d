// The per-sample processing loop around the emulator: one chip sample per host sample, input
// events applied at their sample, switch pulses counted down into the chip's pin word, trims and
// output-pair selection.

#include "fxcore_plugin.h"

#include <algorithm>
#include <cmath>

namespace fxcoreplug {

namespace {

// Pin-word bit of SW0..SW4 and TAP. Pin 5 (0x20) has no control and always reads released.
constexpr std::uint32_t kSwitchPinBit[kPulseSwitchCount] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x40};

} // namespace

std::int32_t FXCorePlugin::pulseSamples(double rate, double seconds, std::int32_t minimum) {
    // activate keeps the rate finite and small enough for every pulse length to fit. At very low
    // rates the length would truncate below `minimum`: a countdown of 0 never runs, so the
    // switch would stay pressed (MIDI) or never be pressed (editor).
    return std::max(static_cast<std::int32_t>(rate * seconds), minimum);
}

bool FXCorePlugin::selectionUnchangedSince(std::uint32_t seq) {
    // A read-modify-write, not a load: it cannot be ordered before the reads it guards, and it
    // reads the newest count, so a change that began meanwhile is seen.
    return (seq & 1) == 0 && selectionSeq.fetch_add(0, std::memory_order_acq_rel) == seq;
}

void FXCorePlugin::refreshControls() {
    const std::uint32_t seq = selectionSeq.load(std::memory_order_acquire);
    if ((seq & 1) == 0) {
        ControlSnapshot next;
        for (int i = 0; i < kPotCount; ++i)
            next.potValues[i] = static_cast<float>(
                values[static_cast<std::size_t>(i)].load(std::memory_order_relaxed));

        std::uint32_t bits = 0x7F;
        for (int i = 0; i < kPulseSwitchCount; ++i)
            if (paramValue(switchParamId(i)) >= 0.5) bits &= ~kSwitchPinBit[i];
        next.switchBits = bits;

        next.inputGain = static_cast<float>(std::pow(10.0, paramValue(kParamInputTrim) / 20.0));
        next.outputGain = static_cast<float>(std::pow(10.0, paramValue(kParamOutputTrim) / 20.0));
        next.outputPair = paramValue(kParamMonitor) >= 0.5 ? 2 : 0;
        // Half of a state load's values: keep the previous controls until it has ended.
        if (selectionUnchangedSince(seq)) controls = next;
    }
    core.setPots(controls.potValues);
}

void FXCorePlugin::pushParamEvent(const clap_output_events* out, std::uint32_t id,
                                  double value) const {
    if (!out || !out->try_push) return;
    clap_event_param_value ev{};
    ev.header.size = sizeof(ev);
    ev.header.time = 0;
    ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    ev.header.type = CLAP_EVENT_PARAM_VALUE;
    ev.header.flags = 0;
    ev.param_id = id;
    ev.cookie = nullptr;
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = value;
    // A refused event is lost: the stored value stands and there is nothing to retry.
    (void)out->try_push(out, &ev.header);
}

void FXCorePlugin::emitParamChange(std::uint32_t id, double value) {
    double stored = 0.0;
    if (!storeClamped(id, value, &stored)) return;
    pushParamEvent(outEvents, id, stored);
}

void FXCorePlugin::handleEvent(const clap_event_header* ev) {
    if (!ev || ev->space_id != CLAP_CORE_EVENT_SPACE_ID) return;
    if (ev->type == CLAP_EVENT_MIDI) {
        if (ev->size >= sizeof(clap_event_midi))
            handleMidi(reinterpret_cast<const clap_event_midi*>(ev));
    } else if (ev->type == CLAP_EVENT_PARAM_VALUE) {
        if (ev->size >= sizeof(clap_event_param_value)) {
            const auto* pv = reinterpret_cast<const clap_event_param_value*>(ev);
            storeClamped(pv->param_id, pv->value); // no echo back to the host
        }
    }
}

clap_process_status FXCorePlugin::process(const clap_process* p) {
    if (!p || p->audio_outputs_count == 0 || !p->audio_outputs) return CLAP_PROCESS_CONTINUE;
    const clap_audio_buffer& outPort = p->audio_outputs[0];
    // A port without channels would have us write where no buffer is.
    if (outPort.channel_count == 0 || !outPort.data32) return CLAP_PROCESS_CONTINUE;
    float* const outL = outPort.data32[0];
    float* const outR = outPort.channel_count >= 2 ? outPort.data32[1] : outPort.data32[0];
    const std::uint32_t frames = p->frames_count;
    if (frames != 0 && (!outL || !outR)) return CLAP_PROCESS_CONTINUE;

    const float* inL = nullptr;
    const float* inR = nullptr;
    if (p->audio_inputs_count != 0 && p->audio_inputs) {
        const clap_audio_buffer& inPort = p->audio_inputs[0];
        if (inPort.channel_count != 0 && inPort.data32) {
            inL = inPort.data32[0];
            inR = inPort.channel_count >= 2 ? inPort.data32[1] : inPort.data32[0];
            if (!inL || !inR) inL = inR = nullptr;
        }
    }

    const clap_input_events* in = p->in_events;
    const std::uint32_t eventCount = (in && in->size && in->get) ? in->size(in) : 0;
    outEvents = p->out_events;

    applyProgramIfChanged();

    if (!core.programLoaded) {
        outEvents = nullptr;
        std::fill(outL, outL + frames, 0.0f);
        std::fill(outR, outR + frames, 0.0f);
        return CLAP_PROCESS_CONTINUE;
    }

    // Editor pulses start at this block's first sample and count across blocks.
    const std::int32_t mask = guiPulseMask.exchange(0, std::memory_order_acq_rel);
    if (mask != 0) {
        const std::int32_t m = pulseSamples(sampleRate, 0.025, 1);
        for (int i = 0; i < kPulseSwitchCount; ++i)
            if (mask & (1 << i)) guiPulse[static_cast<std::size_t>(i)] = m;
    }

    // A local copy: the per-sample loop keeps it in registers across the emulator's run.
    refreshControls();
    ControlSnapshot snap = controls;

    float blockPeakL = 0.0f;
    float blockPeakR = 0.0f;
    std::uint32_t next = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
        // Events due at or before this sample, in list order. An event listed after a later one
        // waits for that later time.
        bool consumed = false;
        while (next < eventCount) {
            const clap_event_header* ev = in->get(in, next);
            if (ev && ev->time > n) break;
            ++next;
            consumed = true;
            handleEvent(ev);
        }
        if (consumed) {
            applyProgramIfChanged();
            refreshControls();
            snap = controls;
        }

        for (int i = 0; i < kPulseSwitchCount; ++i) {
            std::int32_t& c = midiPulse[static_cast<std::size_t>(i)];
            if (c > 0 && --c == 0) {
                emitParamChange(switchParamId(i), 0.0);
                refreshControls();
                snap = controls;
            }
        }

        std::uint32_t pins = snap.switchBits;
        for (int i = 0; i < kPulseSwitchCount; ++i) {
            std::int32_t& c = guiPulse[static_cast<std::size_t>(i)];
            if (c > 0) {
                --c;
                pins &= ~kSwitchPinBit[i];
            }
        }
        core.pinWord = pins & 0x7F;

        const float frame[4] = {inL ? inL[n] * snap.inputGain : 0.0f,
                                inR ? inR[n] * snap.inputGain : 0.0f, 0.0f, 0.0f};
        core.run(frame);

        const float l = core.getOutput(snap.outputPair) * snap.outputGain;
        const float r = core.getOutput(snap.outputPair + 1) * snap.outputGain;
        outL[n] = l; // a one-channel port ends up with the right side
        outR[n] = r;
        blockPeakL = std::max(blockPeakL, std::fabs(l));
        blockPeakR = std::max(blockPeakR, std::fabs(r));
    }

    // Events at or beyond the block's end take effect at the next block.
    while (next < eventCount) handleEvent(in->get(in, next++));

    if (p->out_events) drainGuiQueue(p->out_events);
    outEvents = nullptr;

    // Raise, never lower: the editor's exchange with 0 may land between load and store.
    for (auto [peak, v] : {std::pair{&peakL, blockPeakL}, std::pair{&peakR, blockPeakR}}) {
        float cur = peak->load(std::memory_order_relaxed);
        while (v > cur && !peak->compare_exchange_weak(cur, v, std::memory_order_acq_rel)) {
        }
    }
    return CLAP_PROCESS_CONTINUE;
}

} // namespace fxcoreplug
