// Program slots and banks on the plugin object: grouping by name suffix, the Program/Mode rule,
// the default bank, the custom slot, failed built-in programs, and program changes inside a block.

#include "plugin_entry.h"
#include "plugin_fixture.h"

#include <functional>
#include <utility>

namespace {

using namespace harness;
using namespace fixture;
using fxcoreplug::FXCorePlugin;
using probe::counterOf;

// Each init call adds one to the count, whether it gets a path or null. Three deinits after two
// inits bring the count to 0, not -1, so a later init brings it back to exactly 1. The factory
// lookup still answers after the count has returned to zero.
TEST(EntryInit, CountsBalancedInitsAndNeverGoesNegative) {
    ASSERT_EQ(fxcoreplug::entryInitCount(), 0);
    EXPECT_TRUE(fxcore_entry_init("/some/where/Vellomire.clap"));
    EXPECT_TRUE(fxcore_entry_init(nullptr));
    EXPECT_EQ(fxcoreplug::entryInitCount(), 2);
    fxcore_entry_deinit();
    fxcore_entry_deinit();
    fxcore_entry_deinit();
    EXPECT_EQ(fxcoreplug::entryInitCount(), 0);
    EXPECT_TRUE(fxcore_entry_init(nullptr));
    EXPECT_EQ(fxcoreplug::entryInitCount(), 1);
    fxcore_entry_deinit();
    EXPECT_EQ(fxcoreplug::entryInitCount(), 0);
    EXPECT_NE(fxcore_entry_get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
}

// A name ending in "_<digits>" joins the bank named by everything before its last underscore, with
// the digits as the mode number. Any other name, including "tape_", "tape_x", "tape_1x" or a
// suffix too large to parse, forms a one-mode bank under its full name. Null slots are skipped,
// and banks appear in the order their first slot appears. When two slots claim the same mode, the
// later slot wins. A gap below the highest mode is still filled: for {"x_2","x_0"} the result is
// {1,1,0}, so mode 1 repeats mode 0's slot 1.
TEST(BankGrouping, ByNumericNameSuffix) {
    struct Bank {
        std::string name;
        std::vector<std::int32_t> modes;
        bool operator==(const Bank&) const = default;
    };
    struct Case {
        std::vector<const char*> names; // null: an empty slot
        std::vector<Bank> banks;
    };
    const Case cases[] = {
        {{"tape_2"}, {{"tape", {0, 0, 0}}}},
        {{"tape"}, {{"tape", {0}}}},
        {{"tape_x"}, {{"tape_x", {0}}}},
        {{"tape_"}, {{"tape_", {0}}}},
        {{"tape_1x"}, {{"tape_1x", {0}}}},
        {{"a_b_1"}, {{"a_b", {0, 0}}}},
        {{"x_007"}, {{"x", {0, 0, 0, 0, 0, 0, 0, 0}}}},
        {{"x_0", "x_0"}, {{"x", {1}}}}, // the later slot plays
        {{"x_1", nullptr, "y_0", "x_0"}, {{"x", {3, 0}}, {"y", {2}}}},
        {{"x_2", "x_0"}, {{"x", {1, 1, 0}}}},
        {{nullptr, nullptr}, {}},
        {{"huge_99999999999999999999"}, {{"huge_99999999999999999999", {0}}}},
    };
    for (const Case& c : cases) {
        // The progs vector is sized before any pointer into it is taken, so the pointers in slots
        // stay valid for the whole case.
        std::vector<fxcore::FXCoreProgram> progs(c.names.size());
        std::vector<const fxcore::FXCoreProgram*> slots;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            if (c.names[i]) progs[i].name = c.names[i];
            slots.push_back(c.names[i] ? &progs[i] : nullptr);
        }
        std::vector<Bank> got;
        // Only name and modes are compared, so the test's local Bank ignores any other fields of
        // the returned banks.
        for (const auto& b : FXCorePlugin::groupIntoBanks(slots)) got.push_back({b.name, b.modes});
        // The failure message names the first slot, and prints nothing when the list is empty or
        // its first entry is a null slot.
        EXPECT_EQ(got, c.banks) << (c.names.empty() || !c.names[0] ? "" : c.names[0]);
    }
}

// The default table holds three built-in slots forming one bank of modes 0–2. Slot 3 is the custom
// slot, and it shows a placeholder name until a program is loaded. A bank index outside the table
// gives an empty name and a mode count of 1. A slot index outside 0..3 gives an empty program
// name.
TEST(BuiltInPrograms, OneBankOfThreeModes) {
    StaticPlugin sp;
    FXCorePlugin& p = *sp;
    EXPECT_EQ(p.bankCount(), 1);
    EXPECT_EQ(p.bankName(0), "qv-vellomire");
    EXPECT_EQ(p.bankName(1), "");
    EXPECT_EQ(p.bankName(-1), "");
    EXPECT_EQ(p.modeCountFor(0), 3);
    EXPECT_EQ(p.modeCountFor(5), 1);
    EXPECT_EQ(p.modeCountFor(-1), 1);
    EXPECT_EQ(p.programName(0), "qv-vellomire_0");
    EXPECT_EQ(p.programName(2), "qv-vellomire_2");
    EXPECT_EQ(p.programName(3), "(no custom program)");
    EXPECT_EQ(p.programName(-1), "");
    EXPECT_EQ(p.programName(4), "");
    EXPECT_EQ(p.customSlot(), 3);
    EXPECT_EQ(p.activeProgramSlot(), 0);
    EXPECT_EQ(p.activeControlNames().name, "Vellomire (TOGG)");
    EXPECT_EQ(p.activeControlNames().panel, "vellomire");
}

// Both values are rounded half away from zero: Mode 1.4 becomes 1, 1.5 becomes 2, and 0.5 becomes
// 1. A Mode past the bank's last mode clamps to 2, so 5 and 7 both give slot 2. With only one
// bank, Program 3, or 2.6 (which rounds to 3), still picks bank 0, so {3,1} gives slot 1 and
// {2.6,0} gives slot 0.
TEST(BuiltInPrograms, ProgramAndModeSelectASlot) {
    StaticPlugin sp;
    struct Case {
        double program, mode;
        int slot;
    };
    const Case cases[] = {{0, 0, 0},   {0, 2, 2},   {0, 5, 2},     {0, 7, 2},  {3, 1, 1},
                          {0, 1.4, 1}, {0, 1.5, 2}, {0.4, 0.5, 1}, {2.6, 0, 0}};
    for (const Case& c : cases) {
        sp->setParamFromGui(fxcoreplug::kParamProgram, c.program);
        sp->setParamFromGui(fxcoreplug::kParamMode, c.mode);
        EXPECT_EQ(sp->resolveProgramIndex(), c.slot) << c.program << " " << c.mode;
    }
}

// A bank named "qv-vellomire" is preferred, then "passthrough", then bank 0. In the second case
// the qv-vellomire bank is bank 1, and its mode 0 is slot 3. So Program starts at 1 and the active
// slot is 3, not the bank's first slot in table order.
TEST(DefaultBank, PrefersThePedalThenPassThrough) {
    struct Case {
        std::vector<const char*> names;
        double program;
        int active;
    };
    const Case cases[] = {
        {{"other_0", "passthrough"}, 1.0, 1},
        {{"foo_1", "qv-vellomire_1", "passthrough", "qv-vellomire_0"}, 1.0, 3},
        {{"zzz_0", "zzz_1"}, 0.0, 0},
    };
    for (const Case& c : cases) {
        ProgramTable t;
        for (const char* n : c.names) t.add(n, probeHex());
        StaticPlugin sp(&t);
        EXPECT_EQ(sp->paramValue(fxcoreplug::kParamProgram), c.program) << c.names[0];
        EXPECT_EQ(sp->activeProgramSlot(), c.active) << c.names[0];
    }
}

// A successful load adds a "(loaded)" bank at index 1 and moves Program there and Mode to 0. The
// caller's name becomes slot 3's name. With Monitor on, outR carries the probe's counter, and 7 at
// sample 7 shows the program started at sample 0 of the first block.
TEST(CustomProgram, LoadReplacesTheSlotAndReappliesAtTheNextBlock) {
    StaticPlugin sp;
    FXCorePlugin& p = *sp;
    std::string error;
    ASSERT_TRUE(p.loadCustomHex(probeHex(), "first", error));
    EXPECT_EQ(p.bankCount(), 2);
    EXPECT_EQ(p.bankName(1), "(loaded)");
    EXPECT_EQ(p.paramValue(fxcoreplug::kParamProgram), 1.0);
    EXPECT_EQ(p.paramValue(fxcoreplug::kParamMode), 0.0);
    EXPECT_EQ(p.programName(3), "first");
    p.setParamFromGui(fxcoreplug::kParamMonitor, 1.0);

    Block a(8);
    a.run(sp.plugin);
    EXPECT_EQ(p.activeProgramSlot(), 3);
    EXPECT_EQ(counterOf(a.outR[7]), 7);

    // Same slot, new program: still applied at the next block.
    ASSERT_TRUE(p.loadCustomHex(constantHex(0x2000), "second", error));
    EXPECT_EQ(p.bankCount(), 2);
    EXPECT_EQ(p.programName(3), "second");
    Block b(8);
    b.run(sp.plugin);
    EXPECT_EQ(b.outL[0], 0.25f);
    EXPECT_EQ(b.outR[7], 0.25f);
}

// Program and Mode are moved away from the custom bank first, so the test can see that a failed
// load does not move them back to it.
TEST(CustomProgram, InvalidTextChangesNothing) {
    StaticPlugin sp;
    FXCorePlugin& p = *sp;
    std::string error;
    ASSERT_TRUE(p.loadCustomHex(probeHex(), "kept", error));
    p.setParamFromGui(fxcoreplug::kParamProgram, 0.0);
    p.setParamFromGui(fxcoreplug::kParamMode, 2.0);
    error.clear();
    // The error text carries a line number and the reason. An empty text also fails and sets a
    // non-empty error.
    EXPECT_FALSE(p.loadCustomHex("this is not hex", "lost", error));
    EXPECT_EQ(error, "Line 1: record does not start with ':'");
    EXPECT_FALSE(p.loadCustomHex("", "lost", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(p.programName(3), "kept");
    EXPECT_EQ(p.bankCount(), 2);
    EXPECT_EQ(p.paramValue(fxcoreplug::kParamProgram), 0.0);
    EXPECT_EQ(p.paramValue(fxcoreplug::kParamMode), 2.0);
}

// Neither built-in program loads, so there are no banks at all, and slot 0 has no name. The third
// argument to add is a description text that is parsed even though its program failed.
TEST(FailedBuiltIns, SilenceWithoutReadingEvents) {
    ProgramTable t;
    t.add("broken_0", "garbage", "NAME Broken\nPOT0 Gain\n").add("broken_1", ":00000001FF\n");
    StaticPlugin sp(&t);
    FXCorePlugin& p = *sp;
    EXPECT_EQ(p.bankCount(), 0);
    EXPECT_EQ(p.programName(0), "");
    // The description of a program that failed to load is still parsed.
    EXPECT_TRUE(p.activeControlNames().parsed);
    EXPECT_EQ(p.activeControlNames().name, "Broken");

    // The Pot0 change and the switch trigger come from the editor side. The block then adds a Sw1
    // parameter event and a MIDI CC. With no program loaded, the block outputs silence and leaves
    // both the events and the editor change unprocessed.
    p.guiSetParamValue(fxcoreplug::kParamPot0, 0.75);
    p.triggerSwitch(0);
    OutputEvents out;
    Block b(16, 0.5f, 0.5f);
    b.run(sp.plugin, {paramEvent(3, fxcoreplug::kParamSw1, 1.0), cc(4, 117, 127)}, &out);
    for (float x : b.outL) EXPECT_EQ(x, 0.0f);
    for (float x : b.outR) EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(p.paramValue(fxcoreplug::kParamSw1), 0.0); // never read
    EXPECT_TRUE(out.events.empty());                     // the editor's entry waits

    // Once a program plays, the waiting entry drains and the pulse asked for earlier starts.
    std::string error;
    ASSERT_TRUE(p.loadCustomHex(probeHex(), "probe", error));
    p.setParamFromGui(fxcoreplug::kParamMonitor, 1.0);
    Block c(16);
    c.run(sp.plugin, nullptr, &out);
    // The editor's Pot0 change, held back during the silent block, is sent to the host as a single
    // output event (id 100, value 0.75) once a program plays.
    EXPECT_EQ(out.values(), (std::vector<std::pair<std::uint32_t, double>>{{100, 0.75}}));
    EXPECT_EQ(probe::pinWordOf(c.outL[0]), 0x7E);
}

// The Mode event at sample 50 switches slots inside the block. Samples 0–49 still show the probe's
// counter, and from sample 50 on the output is the second program's constant.
TEST(ProgramChange, ModeEventSwitchesProgramsMidBlock) {
    ProgramTable t;
    t.add("pair_0", probeHex()).add("pair_1", constantHex(0x1000));
    StaticPlugin sp(&t);
    sp->setParamFromGui(fxcoreplug::kParamMonitor, 1.0);
    Block b(128);
    b.run(sp.plugin, {paramEvent(50, fxcoreplug::kParamMode, 1.0)});
    for (std::uint32_t n = 0; n < 50; ++n) ASSERT_EQ(counterOf(b.outR[n]), int(n));
    for (std::uint32_t n = 50; n < 128; ++n) ASSERT_EQ(b.outR[n], 0.125f) << n;
    EXPECT_EQ(sp->activeProgramSlot(), 1);
}

// An input-event list whose `get` lets the test act like the editor thread while the block runs:
// the first time the plugin looks at event 0 (at the block's first sample) the callback fires.
struct SneakyEvents : InputEvents {
    // This is a one-shot hook: it runs at most once per SneakyEvents object.
    std::function<void()> onFirstGet;

    // Replacing ctx, size and get routes the plugin's calls here. Because ctx holds this, the
    // object must not move while the plugin uses the list.
    explicit SneakyEvents(std::vector<AnyEvent> e) : InputEvents(std::move(e)) {
        list.ctx = this;
        list.size = [](const clap_input_events* l) {
            auto* self = static_cast<SneakyEvents*>(l->ctx);
            return static_cast<std::uint32_t>(self->events.size());
        };
        list.get = [](const clap_input_events* l, std::uint32_t i) -> const clap_event_header* {
            auto* self = static_cast<SneakyEvents*>(l->ctx);
            // std::exchange clears the hook before calling it, so a get made from inside the
            // callback, or any later get, does not fire it again.
            if (self->onFirstGet) std::exchange(self->onFirstGet, nullptr)();
            return &self->events[i].header;
        };
    }
};

// The warm-up block starts the probe program before the cases run. The cases then alternate Mode
// between 1, 0 and 1. Switching to 1 turns the output into the constant from sample 20. Switching
// back to 0 restarts the probe, so its counter reads 0 at sample 20 while sample 19 is still the
// constant.
TEST(ProgramChange, AnyEventRunsTheProgramCheckAtItsSample) {
    ProgramTable t;
    t.add("pair_0", probeHex()).add("pair_1", constantHex(0x1000));
    StaticPlugin sp(&t);
    sp->setParamFromGui(fxcoreplug::kParamMonitor, 1.0);
    Block warm(8);
    warm.run(sp.plugin);

    struct Case {
        const char* what;
        AnyEvent event;
    };
    // The fourth argument gives this Sw0 event a different event space, so the plugin must not
    // treat it as a parameter change. It still triggers the program check.
    AnyEvent foreignSpace = paramEvent(20, fxcoreplug::kParamSw0, 1.0, 3);
    AnyEvent unknownId = paramEvent(20, 777, 1.0);
    const Case cases[] = {{"note on", noteOnEvent(20)},
                          {"other event space", foreignSpace},
                          {"unknown parameter", unknownId}};
    double mode = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SneakyEvents ev({c.event});
        // The editor moves Mode after the block has started: only the event's program check
        // can pick it up, at sample 20.
        ev.onFirstGet = [&] { sp->guiSetParamValue(fxcoreplug::kParamMode, mode); };
        Block b(64);
        b.run(sp.plugin, &ev);
        if (mode == 1.0) {
            EXPECT_NE(b.outR[19], 0.125f);
            EXPECT_EQ(b.outR[20], 0.125f);
        } else {
            EXPECT_EQ(b.outR[19], 0.125f);
            EXPECT_EQ(counterOf(b.outR[20]), 0);
        }
        mode = 1.0 - mode;
    }
}

// There are 18 parameter definitions. An unknown id gives a null definition, a null slot and a
// value of 0. Editor stores clamp to the range: Pot0 1.7 becomes 1.0, and Input Trim -1e300
// becomes -24. switchParamId gives 200 plus the index for -1 through 4, but index 5 gives 301.
TEST(Parameters, LookupsAndEditorStoresClamp) {
    StaticPlugin sp;
    FXCorePlugin& p = *sp;
    EXPECT_EQ(FXCorePlugin::paramDefs().size(), 18u);
    EXPECT_EQ(FXCorePlugin::defFor(999), nullptr);
    EXPECT_EQ(p.slotFor(999), nullptr);
    EXPECT_EQ(p.paramValue(999), 0.0);
    ASSERT_NE(FXCorePlugin::defFor(400), nullptr);
    EXPECT_EQ(FXCorePlugin::defFor(400)->max, 3.0);
    p.setParamFromGui(fxcoreplug::kParamPot0, 1.7);
    EXPECT_EQ(p.paramValue(fxcoreplug::kParamPot0), 1.0);
    p.setParamFromGui(fxcoreplug::kParamInputTrim, -1e300);
    EXPECT_EQ(p.paramValue(fxcoreplug::kParamInputTrim), -24.0);
    EXPECT_EQ(FXCorePlugin::switchParamId(0), 200u);
    EXPECT_EQ(FXCorePlugin::switchParamId(4), 204u);
    EXPECT_EQ(FXCorePlugin::switchParamId(5), 301u);
    EXPECT_EQ(FXCorePlugin::switchParamId(-1), 199u);
}

} // namespace
