// Vellomire.clap as a host first meets it: the exported symbols, the entry record, the factory and
// descriptor, the extension lookup, ports, tail and the lifecycle slots.

#include "host_harness.h"
#include "probe_program.h"

#include <elf.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

using namespace harness;

// Names of the defined global symbols in the module's dynamic symbol table.
std::vector<std::string> exportedSymbols(const char* path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(f)), {});
    std::vector<std::string> names;
    // A file shorter than an ELF64 header yields an empty list, which then fails the comparison in
    // the test below; everything after this assumes a 64-bit ELF image.
    if (data.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(data.data());
    // Section headers sit at e_shoff bytes from the start of the file, so they are indexed
    // directly inside the loaded bytes.
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(data.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        // Only the dynamic symbol table is read, since that is the table the dynamic loader
        // resolves names against.
        if (sh[i].sh_type != SHT_DYNSYM) continue;
        // The sh_link of the dynamic symbol section gives its string table section; each st_name
        // is an offset into that table.
        const char* strtab = data.data() + sh[sh[i].sh_link].sh_offset;
        const auto* sym = reinterpret_cast<const Elf64_Sym*>(data.data() + sh[i].sh_offset);
        const std::size_t n = sh[i].sh_size / sizeof(Elf64_Sym);
        for (std::size_t k = 0; k < n; ++k) {
            const int bind = ELF64_ST_BIND(sym[k].st_info);
            // Undefined entries are imports and local entries are not visible outside the module,
            // so only defined global or weak symbols count as exports.
            if (sym[k].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            names.emplace_back(strtab + sym[k].st_name);
        }
    }
    return names;
}

TEST(ClapModule, ExportsOnlyTheEntryRecord) {
    // The vectors are compared as a whole, so any second export fails the test, and so does a
    // missing clap_entry.
    EXPECT_EQ(exportedSymbols(VELLOMIRE_CLAP_PATH), std::vector<std::string>{"clap_entry"});
}

TEST(ClapModule, EntryRecordAndFactoryLookup) {
    ClapModule m;
    ASSERT_NE(m.entry, nullptr) << dlerror();
    EXPECT_EQ(m.entry->clap_version.major, 1u);
    EXPECT_EQ(m.entry->clap_version.minor, 2u);
    EXPECT_EQ(m.entry->clap_version.revision, 6u);
    ASSERT_NE(m.factory, nullptr);

    EXPECT_EQ(m.entry->get_factory("clap.plugin-factory"), m.factory);
    // Lookup must match the id exactly: near-miss ids and the empty string get no factory.
    for (const char* id : {"clap.plugin-factory.draft", "clap.preset-discovery-factory/2", ""})
        EXPECT_EQ(m.entry->get_factory(id), nullptr) << id;
    EXPECT_EQ(m.entry->get_factory(nullptr), nullptr);

    // Nested inits are fine; each is undone by its deinit (the module's destructor does one).
    EXPECT_TRUE(m.entry->init(VELLOMIRE_CLAP_PATH));
    EXPECT_TRUE(m.entry->init(nullptr));
    m.entry->deinit();
    m.entry->deinit();
}

TEST(ClapModule, FactoryDescribesOnePlugin) {
    ClapModule m;
    ASSERT_NE(m.factory, nullptr);
    EXPECT_EQ(m.factory->get_plugin_count(m.factory), 1u);
    // Index 1 is one past the single plugin, so the lookup must return null, not read past the
    // end.
    EXPECT_EQ(m.factory->get_plugin_descriptor(m.factory, 1), nullptr);

    const clap_plugin_descriptor* d = m.factory->get_plugin_descriptor(m.factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 6u);
    EXPECT_STREQ(d->id, "com.corvantispedals.vellomire");
    EXPECT_STREQ(d->name, "Vellomire");
    EXPECT_STREQ(d->vendor, "Corvantis Pedals");
    EXPECT_STREQ(d->version, "0.1.0");
    EXPECT_STREQ(d->description, "Vellomire -- FXCore emulation running the pedal's own firmware");
    EXPECT_STREQ(d->manual_url, "");
    EXPECT_STREQ(d->support_url, "");
    ASSERT_NE(d->url, nullptr);
    ASSERT_NE(d->features, nullptr);
    // The feature list is null-terminated, so the entry after "stereo" must be null for a host to
    // stop there.
    EXPECT_STREQ(d->features[0], "audio-effect");
    EXPECT_STREQ(d->features[1], "stereo");
    EXPECT_EQ(d->features[2], nullptr);
}

TEST(ClapModule, CreatesOnlyItsOwnIdAndToleratesANullHost) {
    ClapModule m;
    TestHost host;
    // Prefixes, extensions and the display name are all refused: creation needs the full id
    // string.
    for (const char* id :
         {"com.corvantispedals.vellomire2", "com.corvantispedals", "", "Vellomire"})
        EXPECT_EQ(m.factory->create_plugin(m.factory, &host.host, id), nullptr) << id;
    EXPECT_EQ(m.factory->create_plugin(m.factory, &host.host, nullptr), nullptr);

    // A null host must still give a plugin that initialises, activates and processes a block.
    const clap_plugin* p =
        m.factory->create_plugin(m.factory, nullptr, "com.corvantispedals.vellomire");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->desc, m.factory->get_plugin_descriptor(m.factory, 0));
    EXPECT_TRUE(p->init(p));
    EXPECT_TRUE(p->activate(p, 48000.0, 1, 512));
    EXPECT_TRUE(p->start_processing(p));
    Block b(64);
    EXPECT_EQ(b.run(Plugin{p}), CLAP_PROCESS_CONTINUE);
    // This call must return without a host to call back into.
    p->on_main_thread(p); // a program was applied, but there is no host to ask for a rescan
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
}

// Members are built in declaration order: the instance needs the module and host first, and p is
// read only after the instance exists, so this order must not change.
class ClapInstanceTest : public ::testing::Test {
protected:
    ClapModule module;
    TestHost host;
    ClapInstance instance{module, host};
    const clap_plugin* p = instance.plugin.p;
};

TEST_F(ClapInstanceTest, ExtensionLookup) {
    ASSERT_NE(p, nullptr);
    // The VST3 info extension is found only with its "/0" suffix; the bare name below must fail,
    // which shows the lookup matches the id exactly.
    for (const char* id : {"clap.audio-ports", "clap.params", "clap.state", "clap.tail",
                           "clap.note-ports", "clap.plugin-info-as-vst3/0"})
        EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    for (const char* id : {"clap.latency", "clap.audio-ports-config", "clap.params.draft", "",
                           "clap.plugin-info-as-vst3"})
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
}

TEST_F(ClapInstanceTest, AudioPortsAreOneStereoPairOfMainPorts) {
    const auto* ap = instance.plugin.ext<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE(ap, nullptr);
    EXPECT_EQ(ap->count(p, true), 1u);
    EXPECT_EQ(ap->count(p, false), 1u);

    struct Case {
        bool isInput;
        clap_id id;
        const char* name;
    };
    // One port per direction at index 0, with input id 0 and output id 1.
    for (const Case c : {Case{true, 0, "Input"}, Case{false, 1, "Output"}}) {
        clap_audio_port_info info{};
        ASSERT_TRUE(ap->get(p, 0, c.isInput, &info));
        EXPECT_EQ(info.id, c.id);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(info.flags, static_cast<std::uint32_t>(CLAP_AUDIO_PORT_IS_MAIN));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);

        // The sentinel id 77 shows that a failed get leaves the caller's struct as it was.
        clap_audio_port_info untouched{};
        untouched.id = 77;
        EXPECT_FALSE(ap->get(p, 1, c.isInput, &untouched));
        EXPECT_EQ(untouched.id, 77u);
    }
}

TEST_F(ClapInstanceTest, OneMidiInputNotePort) {
    const auto* np = instance.plugin.ext<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS);
    ASSERT_NE(np, nullptr);
    EXPECT_EQ(np->count(p, true), 1u);
    EXPECT_EQ(np->count(p, false), 0u);

    clap_note_port_info info{};
    ASSERT_TRUE(np->get(p, 0, true, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(info.supported_dialects, static_cast<std::uint32_t>(CLAP_NOTE_DIALECT_MIDI));
    EXPECT_EQ(info.preferred_dialect, static_cast<std::uint32_t>(CLAP_NOTE_DIALECT_MIDI));
    EXPECT_STREQ(info.name, "MIDI Control");

    clap_note_port_info untouched{};
    untouched.id = 9;
    // The output direction has no note ports, so even index 0 fails there.
    EXPECT_FALSE(np->get(p, 0, false, &untouched));
    EXPECT_FALSE(np->get(p, 1, true, &untouched));
    EXPECT_EQ(untouched.id, 9u);
    // A null info pointer is refused rather than written through.
    EXPECT_FALSE(np->get(p, 0, true, nullptr));
}

// The reverb at TIME max rings for several seconds: the reported tail must cover ten seconds at
// whatever rate the host activates with, so hosts that end renders or put plugins to sleep by the
// tail never cut it.
TEST(ClapTail, CoversTenSecondsAtTheActiveRate) {
    ClapModule module;
    TestHost host;
    const clap_plugin* p =
        module.factory->create_plugin(module.factory, &host.host, "com.corvantispedals.vellomire");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->init(p));
    const auto* tail = static_cast<const clap_plugin_tail*>(p->get_extension(p, CLAP_EXT_TAIL));
    ASSERT_NE(tail, nullptr);
    // With no activation yet there is no rate, so a fixed 32768 samples is reported.
    EXPECT_EQ(tail->get(p), 32768u) << "before any activation no rate is known";

    struct Case {
        double rate;
        std::uint32_t samples;
    };
    // The expected tail is ten seconds of samples, for example 44100 × 10 = 441000; a zero or NaN
    // rate falls back to 48000, giving 480000.
    for (const Case c : {Case{48000.0, 480000u}, Case{44100.0, 441000u}, Case{192000.0, 1920000u},
                         Case{0.0, 480000u}, Case{std::nan(""), 480000u}}) {
        ASSERT_TRUE(p->activate(p, c.rate, 1, 4096));
        EXPECT_EQ(tail->get(p), c.samples) << "rate " << c.rate;
        p->deactivate(p);
    }
    p->destroy(p);
}

TEST_F(ClapInstanceTest, WrapperInformation) {
    const auto* vst3 = instance.plugin.ext<plugin_info_as_vst3>(CLAP_PLUGIN_AS_VST3);
    ASSERT_NE(vst3, nullptr);
    // One MIDI channel is reported for any port index, in range or not.
    EXPECT_EQ(vst3->midi_channel_count(p, 0), 1u);
    EXPECT_EQ(vst3->midi_channel_count(p, 3), 1u);
    EXPECT_EQ(vst3->note_expressions(p), 0u);
}

TEST_F(ClapInstanceTest, LifecycleSlotsCanRunInAnyUsualOrder) {
    Block b(32, 0.25f, -0.25f);
    EXPECT_EQ(b.run(instance.plugin), CLAP_PROCESS_CONTINUE);
    p->reset(p);
    EXPECT_EQ(b.run(instance.plugin), CLAP_PROCESS_CONTINUE);
    p->stop_processing(p);
    p->deactivate(p);
    // Reactivating with a different rate and a 32-frame limit has to work after a full stop and
    // deactivate.
    EXPECT_TRUE(p->activate(p, 44100.0, 32, 32));
    EXPECT_TRUE(p->start_processing(p));
    EXPECT_EQ(b.run(instance.plugin), CLAP_PROCESS_CONTINUE);
    for (float v : b.outL) EXPECT_TRUE(std::isfinite(v));
}

// With the probe program playing (right output: samples since the chip's last reset; left: the
// pin word), reset restarts the chip without applying the program again and lets a MIDI switch
// pulse under way run to its end; activate makes the next block apply the program again.
TEST_F(ClapInstanceTest, ResetRestartsTheChipAndActivateReappliesTheProgram) {
    const Plugin& plugin = instance.plugin;
    ASSERT_TRUE(loadState(plugin, customProgramState(probe::hexImage(probe::probeWords()))));
    plugin.flush({paramEvent(0, 401, 1.0)}); // monitor OUT2/OUT3
    Block warm(100);
    warm.run(plugin);
    // The counter is 0 on the first sample, so sample 99 of this 100-sample block reads 99.
    ASSERT_EQ(probe::counterOf(warm.outR[99]), 99);
    const int requests = host.callbackRequests;

    // SW0 pulsed by controller 115 at 48 kHz stays down 5759 samples, a reset in between or not.
    int pressed = 0;
    // Eight blocks of 1000 samples give 8000 samples, more than the 5759 the pulse lasts, so the
    // pulse ends inside the loop.
    for (int block = 0; block < 8; ++block) {
        Block b(1000);
        b.run(plugin,
              block == 0 ? std::vector<AnyEvent>{cc(0, 115, 127)} : std::vector<AnyEvent>{});
        // Block 0 follows the 100 warm-up samples, so it starts at 100. The reset after block 0
        // makes block 1 start at 0, and each later block k starts at 1000 × (k − 1), for example
        // 2000 for block 3.
        if (block == 1) {
            EXPECT_EQ(probe::counterOf(b.outR[0]), 0); // the reset below block 0 restarted it
        } else {
            EXPECT_EQ(probe::counterOf(b.outR[0]), block == 0 ? 100 : 1000 * (block - 1)) << block;
        }
        // Bit 0 of the pin word is low while SW0 is held, so this counts the pressed samples
        // across all blocks, including those after the reset.
        for (float x : b.outL) pressed += (probe::pinWordOf(x) & 1) == 0;
        // The reset comes after block 0 has been checked, so block 1 is the first block that sees
        // the restarted counter.
        if (block == 0) p->reset(p);
    }
    EXPECT_EQ(pressed, 5759);
    EXPECT_EQ(host.callbackRequests, requests); // no program apply, no rescan request

    p->stop_processing(p);
    p->deactivate(p);
    // Activation makes the next block apply the program again: the counter starts at 0, and
    // applying the program adds exactly one callback request.
    EXPECT_TRUE(p->activate(p, 48000.0, 1, 4096));
    EXPECT_TRUE(p->start_processing(p));
    Block again(8);
    again.run(plugin);
    EXPECT_EQ(probe::counterOf(again.outR[0]), 0);
    EXPECT_EQ(host.callbackRequests, requests + 1);
}

TEST_F(ClapInstanceTest, NoCallbackWorkWithoutAPendingRescan) {
    // With nothing pending, the main-thread callback must not ask the host for a rescan.
    p->on_main_thread(p);
    EXPECT_TRUE(host.rescans.empty());
}

} // namespace
