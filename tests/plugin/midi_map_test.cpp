// MIDI control changes through Vellomire.clap: which controller sets which parameter, what is
// reported back to the host, and what is ignored. The params flush call carries the messages,
// so each case sees exactly the events it caused.

#include "host_harness.h"

namespace {

using namespace harness;
using Values = std::vector<std::pair<std::uint32_t, double>>;

// Members are built in declaration order: the module is loaded, then the host, then the instance
// that needs both; plugin refers into the instance.
class MidiMapTest : public ::testing::Test {
protected:
    ClapModule module;
    TestHost host;
    ClapInstance instance{module, host};
    const Plugin& plugin = instance.plugin;

    // Sends the events through the params flush call and keeps only the value reports, so each
    // case sees exactly what it caused.
    Values send(std::vector<AnyEvent> events) {
        OutputEvents out;
        plugin.flush(events, &out);
        return out.values();
    }
};

TEST_F(MidiMapTest, ControllerTable) {
    struct Case {
        const char* what;
        std::vector<AnyEvent> events;
        Values reported;
    };
    const Case cases[] = {
        {"pot on channel 16", {cc(0, 52, 127, 15)}, {{102, 1.0}}},
        {"pot at 64", {cc(0, 50, 64)}, {{100, 64 / 127.0}}},
        {"pot at 0", {cc(0, 55, 0)}, {{105, 0.0}}},
        {"ENABLE off and on", {cc(0, 102, 63), cc(0, 102, 64)}, {{300, 0.0}, {300, 1.0}}},
        {"momentary SW0", {cc(0, 103, 127), cc(0, 103, 0)}, {{200, 1.0}, {200, 0.0}}},
        {"momentary SW4", {cc(0, 107, 90)}, {{204, 1.0}}},
        {"momentary TAP", {cc(0, 108, 64), cc(0, 108, 10)}, {{301, 1.0}, {301, 0.0}}},
        {"toggle SW1 twice; off ignored",
         {cc(0, 110, 127), cc(0, 110, 0), cc(0, 110, 127)},
         {{201, 1.0}, {201, 0.0}}},
        {"toggle TAP", {cc(0, 114, 64)}, {{301, 1.0}}},
        {"pulse SW3; off ignored", {cc(0, 118, 127), cc(0, 118, 0)}, {{203, 1.0}}},
        {"pulse TAP through 93", {cc(0, 93, 127), cc(0, 93, 1)}, {{301, 1.0}}},
        {"top bit of data bytes dropped",
         {midiEvent(0, 0xB3, 0x80 | 51, 0xC0)},
         {{101, 64 / 127.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Start from released switches and no running pulse.
        for (std::uint32_t id : {200u, 201u, 202u, 203u, 204u, 301u})
            plugin.flush({paramEvent(0, id, 0.0)});
        // Running a long block lets any pulse a previous case started run out before the next case
        // is sent.
        Block drain(6000);
        drain.run(plugin); // ends any pulse a previous case started
        EXPECT_EQ(send(c.events), c.reported);
        // The stored value must equal the last report for that id; for "ENABLE off and on", id 300
        // is reported twice and must hold 1.0.
        for (const auto& [id, v] : c.reported) {
            double last = v;
            for (const auto& [laterId, laterValue] : c.reported)
                if (laterId == id) last = laterValue;
            EXPECT_EQ(plugin.value(id), last) << id;
        }
    }
}

TEST_F(MidiMapTest, PulseRetriggerReportsReleaseThenPress) {
    EXPECT_EQ(send({cc(0, 117, 127)}), (Values{{202, 1.0}}));
    // A second pulse while one is still running is reported as a release, then a new press.
    EXPECT_EQ(send({cc(0, 117, 127)}), (Values{{202, 0.0}, {202, 1.0}}));
}

TEST_F(MidiMapTest, EverythingElseIsIgnored) {
    std::vector<AnyEvent> ignored;
    for (int c = 0; c < 128; ++c) {
        // This set matches the controllers that ControllerTable exercises; every other controller
        // number from 0 to 127 is sent at value 127.
        const bool mapped = (c >= 50 && c <= 55) || c == 93 || (c >= 102 && c <= 119);
        if (!mapped) ignored.push_back(cc(0, c, 127));
    }
    ignored.push_back(midiEvent(0, 0x90, 60, 100)); // note on
    ignored.push_back(midiEvent(0, 0xC0, 5, 0));    // program change
    ignored.push_back(midiEvent(0, 0xE0, 0, 64));   // pitch bend
    ignored.push_back(midiEvent(0, 0xA0, 52, 127)); // poly aftertouch on a pot's number
    ignored.push_back(midiEvent(0, 0xF8, 0, 0));    // clock
    ignored.push_back(noteOnEvent(0));
    AnyEvent otherSpace = cc(0, 52, 127);
    // Space 7 is not the core space, so a controller the map knows must still be ignored.
    otherSpace.header.space_id = 7;
    ignored.push_back(otherSpace);

    std::vector<double> before;
    // Records the value of each of the first 18 parameters, looked up by position, so any change
    // can be detected.
    for (std::uint32_t i = 0; i < 18; ++i) before.push_back(plugin.value(plugin.info(i).id));
    EXPECT_TRUE(send(ignored).empty());
    for (std::uint32_t i = 0; i < 18; ++i) EXPECT_EQ(plugin.value(plugin.info(i).id), before[i]);
}

TEST_F(MidiMapTest, ReportsGoOutDuringProcessAtTimeZero) {
    OutputEvents out;
    Block b(128);
    // Events are sent at frames 40 and 90 of the block, yet both reports must come out at time 0.
    b.run(plugin, {cc(40, 53, 127), cc(90, 105, 127)}, &out);
    ASSERT_EQ(out.values(), (Values{{103, 1.0}, {202, 1.0}}));
    for (const auto& e : out.events) {
        EXPECT_EQ(e.header.time, 0u);
        EXPECT_EQ(e.header.size, 56u);
        EXPECT_EQ(e.header.space_id, CLAP_CORE_EVENT_SPACE_ID);
        EXPECT_EQ(e.header.flags, 0u);
        EXPECT_EQ(e.param.note_id, -1);
        EXPECT_EQ(e.param.port_index, -1);
        EXPECT_EQ(e.param.channel, -1);
        EXPECT_EQ(e.param.key, -1);
        EXPECT_EQ(e.param.cookie, nullptr);
    }
    // A host that refuses the reports still gets the values stored.
    OutputEvents refusing;
    // Every push is refused, so only the stored value shows that the message took effect.
    refusing.refuse = true;
    Block c(16);
    c.run(plugin, {cc(0, 54, 0)}, &refusing);
    // Controller 54 drives parameter 104, in the same 50 + k to 100 + k pattern as the table
    // above.
    EXPECT_EQ(plugin.value(104), 0.0);
}

} // namespace
