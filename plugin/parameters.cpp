// The fixed parameter table, the plain-value store, and what the host sees of each parameter:
// names, groups and hidden flags that follow the active program's panel description, and the
// value texts.

#include "fxcore_plugin.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <locale.h>

namespace fxcoreplug {

namespace {

constexpr std::uint32_t kPotFlags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
constexpr std::uint32_t kSteppedFlags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE;

int indexOf(std::uint32_t id) {
    const auto& defs = FXCorePlugin::paramDefs();
    for (std::size_t i = 0; i < defs.size(); ++i)
        if (defs[i].id == id) return static_cast<int>(i);
    return -1;
}

// lround for values that may come from anywhere: non-finite or far out-of-range values give a
// number no table index can match, instead of lround's unspecified result.
long roundIndex(double v) {
    if (!(v > -1.0e9 && v < 1.0e9)) return -1000000000L;
    return std::lround(v);
}

// Value texts are written and read the same way whatever locale the host has set (GTK hosts
// set the user's, which may use a decimal comma): a text saved in one locale must read back in
// another.

// `value` with `decimals` places, as printf's "%.Nf" writes it in the "C" locale.
std::string fixedText(double value, int decimals) {
    char digits[400]; // the longest finite double with 3 places is 313 characters
    const auto r =
        std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(digits, r.ptr) : std::string();
}

// strtod as in the "C" locale: leading white space, an optional sign, decimal or hexadecimal,
// trailing text ignored. False when no number starts the text.
bool readNumber(const char* text, double& value) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    const double v = cLocale ? strtod_l(text, &end, cLocale) : std::strtod(text, &end);
    if (end == text) return false;
    value = v;
    return true;
}

} // namespace

const std::vector<FXCorePlugin::ParamDef>& FXCorePlugin::paramDefs() {
    // The Program range covers the built-in programs, not the banks they form: a host's saved
    // automation keeps its meaning however the programs group.
    static const double maxProgram = static_cast<double>(kEmbeddedProgramCount);
    static const std::vector<ParamDef> defs = {
        {100, "POT0", "Pots", 0.0, 1.0, 0.5, kPotFlags},
        {101, "POT1", "Pots", 0.0, 1.0, 0.5, kPotFlags},
        {102, "POT2", "Pots", 0.0, 1.0, 0.5, kPotFlags},
        {103, "POT3", "Pots", 0.0, 1.0, 0.5, kPotFlags},
        {104, "POT4", "Pots", 0.0, 1.0, 0.5, kPotFlags},
        {105, "POT5", "Pots", 0.0, 1.0, 0.5, kPotFlags},
        {200, "SW0", "Switches", 0.0, 1.0, 0.0, kSteppedFlags},
        {201, "SW1", "Switches", 0.0, 1.0, 0.0, kSteppedFlags},
        {202, "SW2", "Switches", 0.0, 1.0, 0.0, kSteppedFlags},
        {203, "SW3", "Switches", 0.0, 1.0, 0.0, kSteppedFlags},
        {204, "SW4", "Switches", 0.0, 1.0, 0.0, kSteppedFlags},
        {300, "ENABLE", "Switches", 0.0, 1.0, 1.0, kSteppedFlags},
        {301, "TAP", "Switches", 0.0, 1.0, 0.0, kSteppedFlags},
        {400, "Program", "Program", 0.0, maxProgram, 0.0, kSteppedFlags},
        {401, "Monitor", "Program", 0.0, 1.0, 0.0, kSteppedFlags},
        {402, "Mode", "Program", 0.0, 7.0, 0.0, kSteppedFlags},
        {500, "Input Trim", "Levels", -24.0, 24.0, 0.0, kPotFlags},
        {501, "Output Trim", "Levels", -24.0, 24.0, 0.0, kPotFlags},
    };
    return defs;
}

const FXCorePlugin::ParamDef* FXCorePlugin::defFor(std::uint32_t id) {
    const int i = indexOf(id);
    return i < 0 ? nullptr : &paramDefs()[static_cast<std::size_t>(i)];
}

std::atomic<double>* FXCorePlugin::slotFor(std::uint32_t id) {
    const int i = indexOf(id);
    return i < 0 ? nullptr : &values[static_cast<std::size_t>(i)];
}

double FXCorePlugin::paramValue(std::uint32_t id) const {
    const int i = indexOf(id);
    return i < 0 ? 0.0 : values[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
}

bool FXCorePlugin::storeClamped(std::uint32_t id, double value, double* stored) {
    const int i = indexOf(id);
    // NaN would pass any clamp and poison every reader of the value (bank index, gains, pins).
    if (i < 0 || std::isnan(value)) return false;
    const ParamDef& d = paramDefs()[static_cast<std::size_t>(i)];
    const double v = std::clamp(value, d.min, d.max);
    values[static_cast<std::size_t>(i)].store(v, std::memory_order_relaxed);
    if (stored) *stored = v;
    return true;
}

void FXCorePlugin::setParamFromGui(std::uint32_t id, double value) {
    storeClamped(id, value);
}

bool FXCorePlugin::paramsValue(std::uint32_t id, double* value) const {
    const int i = indexOf(id);
    if (i < 0 || !value) return false;
    *value = values[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
    return true;
}

bool FXCorePlugin::paramsInfo(std::uint32_t index, clap_param_info* info) const {
    const auto& defs = paramDefs();
    if (index >= defs.size() || !info) return false;
    const ParamDef& r = defs[index];
    const ControlNames& cn = activeControlNames();

    std::string name = r.name;
    std::string module = r.module;
    bool hidden = false;
    if (r.id >= kParamPot0 && r.id <= kParamPot5) {
        const int i = static_cast<int>(r.id - kParamPot0);
        name = cn.potName(i);
        hidden = !cn.potUsed(i);
    } else if (r.id >= kParamSw0 && r.id <= kParamSw4) {
        const int i = static_cast<int>(r.id - kParamSw0);
        name = cn.switchName(i);
        hidden = cn.parsed && cn.switches[static_cast<std::size_t>(i)].empty();
    } else if (r.id == kParamTap) {
        name = cn.tapName();
        hidden = cn.parsed && cn.tap.empty();
    } else if (r.id == kParamEnable) {
        // Stored and saved, but no pedal control drives it and the sound ignores it.
        name = cn.enableName();
        hidden = true;
    } else if (r.id == kParamMode) {
        const int n = bankCount();
        int b = 0;
        if (n > 1)
            b = static_cast<int>(std::clamp<long>(roundIndex(paramValue(kParamProgram)), 0, n - 1));
        hidden = !(b < n && latestSet->banks[static_cast<std::size_t>(b)].modes.size() >= 2);
    }
    // The pedal's own controls are grouped under the program's name.
    const bool pedalControl = (r.id >= kParamPot0 && r.id <= kParamPot5) ||
                              (r.id >= kParamSw0 && r.id <= kParamSw4) || r.id == kParamEnable ||
                              r.id == kParamTap;
    if (pedalControl && !cn.name.empty()) module = cn.name;

    info->id = r.id;
    info->flags = r.flags | (hidden ? static_cast<std::uint32_t>(CLAP_PARAM_IS_HIDDEN) : 0u);
    info->cookie = nullptr;
    std::snprintf(info->name, sizeof(info->name), "%s", name.c_str());
    std::snprintf(info->module, sizeof(info->module), "%s", module.c_str());
    info->min_value = r.min;
    info->max_value = r.max;
    info->default_value = r.def;
    return true;
}

bool FXCorePlugin::paramsValueToText(std::uint32_t id, double value, char* buffer,
                                     std::uint32_t size) const {
    if (!defFor(id)) return false;
    // A host that offers no room gets no text but still learns that the id is known; a null
    // buffer with room claimed is not written to.
    if (size == 0) return true;
    if (!buffer) return false;
    const bool high = value >= 0.5; // NaN reads as low
    // Numbers are formatted straight into the host's buffer: a value far outside the range still
    // shows as many of its digits (and its unit) as the buffer holds.
    if (id >= kParamPot0 && id <= kParamPot5) {
        std::snprintf(buffer, size, "%s", fixedText(value, 3).c_str());
        return true;
    }
    if (id == kParamInputTrim || id == kParamOutputTrim) {
        std::snprintf(buffer, size, "%s dB", fixedText(value, 1).c_str());
        return true;
    }
    // Fixed texts are written straight from their literals (no std::string assignment: g++ 12
    // at -O3 reports a false -Wrestrict on assigning literals to strings here).
    const char* fixed = "-";
    std::string name;
    if ((id >= kParamSw0 && id <= kParamSw4) || id == kParamTap) {
        fixed = high ? "pressed" : "released";
    } else if (id == kParamEnable) {
        fixed = high ? "engaged" : "off";
    } else if (id == kParamProgram) {
        const long k = roundIndex(value);
        if (k >= 0 && k < bankCount()) name = bankName(static_cast<int>(k));
    } else if (id == kParamMonitor) {
        fixed = high ? "OUT2 / OUT3" : "OUT0 / OUT1";
    } else if (id == kParamMode) {
        const int nb = bankCount();
        int b = 0;
        if (nb > 1)
            b = static_cast<int>(
                std::clamp<long>(roundIndex(paramValue(kParamProgram)), 0, nb - 1));
        const Bank* bank = b < nb ? &latestSet->banks[static_cast<std::size_t>(b)] : nullptr;
        const long n = bank ? std::max<long>(1, static_cast<long>(bank->modes.size())) : 1;
        const long m = roundIndex(value);
        if (m >= 0 && m < n) {
            std::string prog;
            if (bank && m < static_cast<long>(bank->modes.size()))
                prog = programName(bank->modes[static_cast<std::size_t>(m)]);
            std::snprintf(buffer, size, "%d: %s", static_cast<int>(m),
                          prog.empty() ? "-" : prog.c_str());
            return true;
        }
    }
    std::snprintf(buffer, size, "%s", name.empty() ? fixed : name.c_str());
    return true;
}

bool FXCorePlugin::paramsTextToValue(std::uint32_t id, const char* text, double* value) const {
    if (!text || !value) return false;
    if ((id >= kParamSw0 && id <= kParamSw4) || id == kParamEnable || id == kParamTap) {
        const bool on =
            std::strstr(text, "press") || std::strstr(text, "engag") || std::strstr(text, "on");
        *value = on ? 1.0 : 0.0;
        return true;
    }
    if (id == kParamProgram) {
        const int n = bankCount();
        for (int b = 0; b < n; ++b) {
            if (latestSet->banks[static_cast<std::size_t>(b)].name == text) {
                *value = static_cast<double>(b);
                return true;
            }
        }
        return false;
    }
    double v = 0.0;
    // "nan" parses, but no parameter can hold it.
    if (!readNumber(text, v) || std::isnan(v)) return false;
    *value = v;
    return true;
}

} // namespace fxcoreplug
