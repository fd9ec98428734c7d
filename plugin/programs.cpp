// Program slots, banks and the custom program slot: construction, the Program/Mode rule that
// picks a slot, the program check that applies it to the emulator, and the lock-free hand-over
// of a newly loaded custom program to the audio thread.

#include "fxcore_plugin.h"

#include "clap_surface.h"
#include "gui_run_loop.h"
#include "panel_editor.h"

#include <algorithm>
#include <cmath>

namespace fxcoreplug {

namespace {

// "name_<digits>" splits into bank "name" and that mode; anything else is bank "name", mode 0.
void splitProgramName(const std::string& full, std::string& bank, int& mode) {
    bank = full;
    mode = 0;
    const auto us = full.rfind('_');
    if (us == std::string::npos) return;
    const std::string suffix = full.substr(us + 1);
    if (suffix.empty()) return;
    for (const char c : suffix)
        if (c < '0' || c > '9') return;
    // Modes past 7 are out of Mode's reach anyway; a suffix of absurd size is no mode at all
    // (it would otherwise size the bank's mode list by it).
    long value = 0;
    for (const char c : suffix) {
        value = value * 10 + (c - '0');
        if (value > 65535) return;
    }
    bank = full.substr(0, us);
    mode = static_cast<int>(value);
}

// Default-bank preference: the pedal's own program first, then a plain pass-through.
int findBank(const std::vector<FXCorePlugin::Bank>& banks, const std::string& name) {
    for (std::size_t i = 0; i < banks.size(); ++i)
        if (banks[i].name == name) return static_cast<int>(i);
    return -1;
}

} // namespace

FXCorePlugin::FXCorePlugin(const clap_host* h)
    : FXCorePlugin(h, kEmbeddedPrograms, kEmbeddedProgramCount) {}

FXCorePlugin::FXCorePlugin(const clap_host* h, const EmbeddedProgram* table, int count) : host(h) {
    plugin.desc = descriptor();
    plugin.plugin_data = this;
    installPluginSlots(plugin);

    const auto& defs = paramDefs();
    for (std::size_t i = 0; i < defs.size(); ++i)
        values[i].store(defs[i].def, std::memory_order_relaxed);

    buildPrograms(table, table ? std::max(count, 0) : 0);
}

FXCorePlugin::~FXCorePlugin() {
    guiDestroy(); // the editor goes first, while everything it reads still exists
    collectRetiredSets();
    delete pendingSet.exchange(nullptr, std::memory_order_acq_rel);
    delete audioSet;
}

void FXCorePlugin::buildPrograms(const EmbeddedProgram* table, int count) {
    builtinCount = count;
    programs.resize(static_cast<std::size_t>(count));
    controlNames.assign(static_cast<std::size_t>(count) + 1, ControlNames{});

    for (int i = 0; i < count; ++i) {
        const EmbeddedProgram& row = table[i];
        auto prog = std::make_unique<fxcore::FXCoreProgram>();
        prog->presets = fxcore::FXCoreProgram::defaultPresets();
        const auto result = prog->loadFromText(row.hexText ? row.hexText : "");
        // A built-in program that does not load leaves its slot empty; its mode falls back to
        // the bank's first program. Nothing to tell the user at this point.
        if (result.ok) {
            prog->name = row.name ? row.name : "";
            programs[static_cast<std::size_t>(i)] = std::move(prog);
        }
        if (row.panelText && row.panelText[0] != '\0')
            controlNames[static_cast<std::size_t>(i)] = ControlNames::parse(row.panelText);
    }

    auto set = std::make_unique<ProgramSet>();
    std::vector<const fxcore::FXCoreProgram*> slots;
    for (const auto& p : programs) slots.push_back(p.get());
    set->banks = groupIntoBanks(slots);

    int def = findBank(set->banks, "qv-vellomire");
    if (def < 0) def = findBank(set->banks, "passthrough");
    if (def >= 0) {
        slotFor(kParamProgram)->store(static_cast<double>(def), std::memory_order_relaxed);
        const Bank& b = set->banks[static_cast<std::size_t>(def)];
        activeProgram.store(b.modes.empty() ? 0 : b.modes[0], std::memory_order_release);
    }
    audioSet = set.release();
    latestSet = audioSet;
}

std::vector<FXCorePlugin::Bank>
FXCorePlugin::groupIntoBanks(const std::vector<const fxcore::FXCoreProgram*>& slots) {
    std::vector<Bank> banks;
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (!slots[k]) continue;
        std::string bankName;
        int mode = 0;
        splitProgramName(slots[k]->name, bankName, mode);
        int b = findBank(banks, bankName);
        if (b < 0) {
            banks.push_back(Bank{bankName, {}});
            b = static_cast<int>(banks.size()) - 1;
        }
        auto& modes = banks[static_cast<std::size_t>(b)].modes;
        if (static_cast<std::size_t>(mode) >= modes.size())
            modes.resize(static_cast<std::size_t>(mode) + 1, -1);
        modes[static_cast<std::size_t>(mode)] = static_cast<std::int32_t>(k);
    }
    for (auto& bank : banks) {
        std::int32_t first = -1;
        for (const auto m : bank.modes)
            if (m >= 0) {
                first = m;
                break;
            }
        for (auto& m : bank.modes)
            if (m < 0) m = first;
    }
    return banks;
}

int FXCorePlugin::resolveProgramIndex(const ProgramSet& set) const {
    const auto& banks = set.banks;
    if (banks.empty()) return 0;
    const long nb = static_cast<long>(banks.size());
    const long b = std::clamp(std::lround(paramValue(kParamProgram)), 0L, nb - 1);
    const auto& modes = banks[static_cast<std::size_t>(b)].modes;
    if (modes.empty()) return 0;
    const long m =
        std::clamp(std::lround(paramValue(kParamMode)), 0L, static_cast<long>(modes.size()) - 1);
    return modes[static_cast<std::size_t>(m)];
}

int FXCorePlugin::resolveProgramIndex() const {
    return resolveProgramIndex(*latestSet);
}

const fxcore::FXCoreProgram* FXCorePlugin::programAt(int slot, const ProgramSet& set) const {
    if (slot >= 0 && slot < builtinCount) return programs[static_cast<std::size_t>(slot)].get();
    if (slot == builtinCount) return set.custom.get();
    return nullptr;
}

bool FXCorePlugin::adoptPendingSet() {
    if (!pendingSet.load(std::memory_order_relaxed)) return true;
    // Hand the current set back first; with no free slot keep playing the current one.
    std::atomic<ProgramSet*>* freeSlot = nullptr;
    for (auto& r : retiredSets)
        if (!r.load(std::memory_order_acquire)) {
            freeSlot = &r;
            break;
        }
    if (!freeSlot) return false;
    ProgramSet* next = pendingSet.exchange(nullptr, std::memory_order_acq_rel);
    if (!next) return true;
    freeSlot->store(audioSet, std::memory_order_release);
    audioSet = next;
    return true;
}

void FXCorePlugin::publishSet(std::unique_ptr<ProgramSet> set) {
    collectRetiredSets();
    latestSet = set.get();
    // A set the audio thread never adopted is ours again.
    delete pendingSet.exchange(set.release(), std::memory_order_acq_rel);
}

void FXCorePlugin::collectRetiredSets() {
    for (auto& r : retiredSets) delete r.exchange(nullptr, std::memory_order_acq_rel);
}

void FXCorePlugin::applyProgramIfChanged() {
    // The generation is read before the set is adopted: a load publishes its set before it
    // bumps the generation, so seeing the new generation guarantees the adoption sees the set.
    std::int32_t g = customGeneration.load(std::memory_order_acquire);
    // A set that has to wait for a free hand-back slot is not applied yet: its generation
    // counts as seen only once it is adopted.
    if (!adoptPendingSet()) g = appliedGeneration;
    const int slotCount = builtinCount + 1;
    const int s = std::clamp(resolveProgramIndex(*audioSet), 0, slotCount - 1);
    std::int32_t applied = appliedProgram.load(std::memory_order_acquire);
    if (s == applied && g == appliedGeneration) return;
    // A -1 stored by the main thread meanwhile survives and forces another apply next block.
    appliedProgram.compare_exchange_strong(applied, s, std::memory_order_acq_rel);
    appliedGeneration = g;
    activeProgram.exchange(s, std::memory_order_acq_rel);
    rescanPending.exchange(true, std::memory_order_acq_rel);
    if (host && host->request_callback) host->request_callback(host);
    if (const fxcore::FXCoreProgram* p = programAt(s, *audioSet)) p->applyTo(core);
}

void FXCorePlugin::requestParamRescan() {
    rescanPending.exchange(true, std::memory_order_acq_rel);
    if (host && host->request_callback) host->request_callback(host);
}

bool FXCorePlugin::loadCustomHex(const std::string& hex, const std::string& name,
                                 std::string& error) {
    auto prog = std::make_unique<fxcore::FXCoreProgram>();
    prog->presets = fxcore::FXCoreProgram::defaultPresets();
    const auto result = prog->loadFromText(hex);
    if (!result.ok) {
        error = result.error;
        return false;
    }
    prog->name = name;

    auto set = std::make_unique<ProgramSet>();
    set->custom = std::move(prog);
    set->banks = latestSet->banks;
    int loaded = findBank(set->banks, "(loaded)");
    if (loaded < 0) {
        set->banks.push_back(Bank{"(loaded)", {static_cast<std::int32_t>(builtinCount)}});
        loaded = static_cast<int>(set->banks.size()) - 1;
    }
    publishSet(std::move(set));
    customHex = hex;
    customName = name;

    slotFor(kParamProgram)->store(static_cast<double>(loaded), std::memory_order_relaxed);
    slotFor(kParamMode)->store(0.0, std::memory_order_relaxed);
    customGeneration.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

std::string FXCorePlugin::programName(int slot) const {
    if (slot == builtinCount)
        return latestSet->custom ? latestSet->custom->name : std::string("(no custom program)");
    const fxcore::FXCoreProgram* p = programAt(slot, *latestSet);
    return p ? p->name : std::string();
}

std::string FXCorePlugin::bankName(int bank) const {
    if (bank < 0 || bank >= bankCount()) return {};
    return latestSet->banks[static_cast<std::size_t>(bank)].name;
}

int FXCorePlugin::modeCountFor(int bank) const {
    if (bank < 0 || bank >= bankCount()) return 1;
    const auto n = latestSet->banks[static_cast<std::size_t>(bank)].modes.size();
    return std::max(1, static_cast<int>(n));
}

int FXCorePlugin::bankCount() const {
    return static_cast<int>(latestSet->banks.size());
}

const ControlNames& FXCorePlugin::activeControlNames() const {
    static const ControlNames none{};
    const int a = activeProgram.load(std::memory_order_acquire);
    if (a < 0 || a >= static_cast<int>(controlNames.size())) return none;
    return controlNames[static_cast<std::size_t>(a)];
}

} // namespace fxcoreplug
