// The audio path allocates nothing. Every operator new of this process, the loaded
// Vellomire.clap's included (the test executable exports its replacements, so the module binds to
// them), is counted while a process call runs.

#include "allocation_counter.h"
#include "host_harness.h"
#include "probe_program.h"

namespace {

using namespace harness;

struct Counting {
    Counting() {
        allocationcount::count = 0;
        allocationcount::everyThread = true;
    }
    ~Counting() { allocationcount::everyThread = false; }
    long count() const { return allocationcount::count.load(); }
};

TEST(Allocation, TheCounterSeesTheModule) {
    ClapModule module;
    TestHost host;
    ClapInstance instance(module, host);
    const std::string hex = probe::hexImage(probe::probeWords());
    IStream is(customProgramState(hex));
    Counting c;
    // A state load on the main thread builds a program: that must show up.
    ASSERT_TRUE(instance.plugin.state()->load(instance.plugin.p, &is.s));
    EXPECT_GT(c.count(), 0);
}

TEST(Allocation, ProcessAllocatesNothing) {
    ClapModule module;
    TestHost host;
    ClapInstance instance(module, host, 44100.0);
    const Plugin& plugin = instance.plugin;
    ASSERT_TRUE(loadState(plugin, customProgramState(probe::hexImage(probe::probeWords()))));
    const double loaded = plugin.value(400);

    // Everything a busy block can do: parameter and MIDI events, pulses starting and ending,
    // program changes that re-apply programs, events beyond the block, reports to the host.
    std::vector<std::vector<AnyEvent>> script;
    for (int i = 0; i < 64; ++i) {
        script.push_back({paramEvent(0, 100 + i % 6, (i % 10) / 10.0), cc(5, 115 + i % 5, 127),
                          cc(6, 93, 127), cc(7, 109 + i % 5, 127), cc(8, 50 + i % 6, i),
                          paramEvent(100, 400, i % 2 ? 0.0 : loaded), paramEvent(150, 402, i % 3),
                          paramEvent(200, 401, i % 2), paramEvent(300, 200, 1.0),
                          noteOnEvent(250)});
    }
    std::vector<InputEvents*> lists;
    for (auto& s : script) lists.push_back(new InputEvents(s));
    OutputEvents out;
    out.events.reserve(100000);
    Block b(256, 0.1f, -0.1f);
    Block empty(4);
    empty.proc.frames_count = 0;

    long allocations = 0;
    {
        Counting c;
        for (InputEvents* in : lists) {
            b.run(plugin, in, &out);
            empty.run(plugin, in, &out);
        }
        for (int i = 0; i < 200; ++i) b.run(plugin, nullptr, &out); // let every pulse end
        allocations = c.count();
    }
    for (InputEvents* in : lists) delete in;
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(out.events.size(), 100u);
    EXPECT_GE(host.callbackRequests, 64);
}

} // namespace
