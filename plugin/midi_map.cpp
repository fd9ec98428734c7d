// MIDI control changes that play the pedal: pots, momentary, toggling and pulsed switches, tap
// and ENABLE. Every value set here is reported to the host; pulse releases are carried out by
// the processing loop at the exact sample.

#include "fxcore_plugin.h"

namespace fxcoreplug {

namespace {

constexpr std::uint8_t kControlChange = 0xB0;

// Controllers of the map, any channel.
constexpr int kCcPot0 = 50;       // 50..55: POT0..POT5, value / 127
constexpr int kCcTapPulse = 93;   // on: tap pulse
constexpr int kCcEnable = 102;    // on/off
constexpr int kCcSwHold0 = 103;   // 103..107: SW0..SW4 held while on
constexpr int kCcTapHold = 108;   // tap held while on
constexpr int kCcSwToggle0 = 109; // 109..113: SW0..SW4 toggle on each "on"
constexpr int kCcTapToggle = 114; // tap toggle
constexpr int kCcSwPulse0 = 115;  // 115..119: SW0..SW4 pulse on each "on"

constexpr double kMidiPulseSeconds = 0.12;

} // namespace

std::uint32_t FXCorePlugin::switchParamId(int index) {
    return index < 5 ? static_cast<std::uint32_t>(kParamSw0 + index) : kParamTap;
}

void FXCorePlugin::midiTapSwitch(int index) {
    if (index < 0 || index >= kPulseSwitchCount) return;
    const std::uint32_t id = switchParamId(index);
    std::int32_t& countdown = midiPulse[static_cast<std::size_t>(index)];
    // Re-triggering a running pulse shows the host a release-press pair and starts over.
    if (countdown > 0) emitParamChange(id, 0.0);
    emitParamChange(id, 1.0);
    // The countdown already runs at the event's own sample, so it needs 2 to hold the switch
    // for at least one sample.
    countdown = pulseSamples(sampleRate, kMidiPulseSeconds, 2);
}

void FXCorePlugin::handleMidi(const clap_event_midi* ev) {
    if (!ev || (ev->data[0] & 0xF0) != kControlChange) return;
    const int cc = ev->data[1] & 0x7F;
    const int v = ev->data[2] & 0x7F;
    const bool on = v >= 64;

    auto toggle = [this](std::uint32_t id) {
        emitParamChange(id, paramValue(id) >= 0.5 ? 0.0 : 1.0);
    };

    if (cc >= kCcPot0 && cc < kCcPot0 + kPotCount) {
        emitParamChange(static_cast<std::uint32_t>(kParamPot0 + (cc - kCcPot0)), v / 127.0);
    } else if (cc == kCcEnable) {
        emitParamChange(kParamEnable, on ? 1.0 : 0.0);
    } else if (cc == kCcTapPulse) {
        if (on) midiTapSwitch(5);
    } else if (cc >= kCcSwHold0 && cc < kCcSwHold0 + 5) {
        emitParamChange(switchParamId(cc - kCcSwHold0), on ? 1.0 : 0.0);
    } else if (cc == kCcTapHold) {
        emitParamChange(kParamTap, on ? 1.0 : 0.0);
    } else if (cc >= kCcSwToggle0 && cc < kCcSwToggle0 + 5) {
        if (on) toggle(switchParamId(cc - kCcSwToggle0));
    } else if (cc == kCcTapToggle) {
        if (on) toggle(kParamTap);
    } else if (cc >= kCcSwPulse0 && cc < kCcSwPulse0 + 5) {
        if (on) midiTapSwitch(cc - kCcSwPulse0);
    }
}

} // namespace fxcoreplug
