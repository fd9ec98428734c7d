// The main thread and the audio thread on one plugin at the same time, as in the standalone app:
// the editor stores values, queues changes and stomps footswitches, the host reads parameter
// information and texts, and state loads replace the custom program and extend the bank list,
// all while process runs. Run under ThreadSanitizer this shows the hand-over is race-free.

#include "plugin_fixture.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace harness;
using namespace fixture;

TEST(PluginThreads, MainThreadWorkWhileAudioRuns) {
    StaticPlugin sp;
    fxcoreplug::FXCorePlugin& p = *sp;
    const std::string programs[] = {probeHex(), constantHex(0x0800), constantHex(0x4000)};

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        OutputEvents out;
        std::uint32_t round = 0;
        while (!stop.load(std::memory_order_acquire)) {
            ++round;
            std::vector<AnyEvent> events = {
                cc(3, 50 + round % 6, static_cast<int>(round % 128)),
                cc(9, 115 + round % 5, 127),
                paramEvent(17, fxcoreplug::kParamMode, double(round % 4)),
                paramEvent(40, fxcoreplug::kParamProgram, double(round % 3)),
                paramEvent(70, fxcoreplug::kParamMonitor, double(round % 2)),
            };
            Block b(64, 0.25f, -0.25f);
            b.run(sp.plugin, std::move(events), &out);
            out.events.clear();
            blocks.fetch_add(1, std::memory_order_release);
        }
    });

    // Main thread: the editor, the host's parameter view and state loads, interleaved.
    for (int round = 0; round < 150; ++round) {
        p.guiBeginGesture(fxcoreplug::kParamPot0 + round % 6);
        p.guiSetParam(fxcoreplug::kParamPot0 + round % 6, (round % 10) / 10.0);
        p.guiEndGesture(fxcoreplug::kParamPot0 + round % 6);
        p.guiSetParamValue(fxcoreplug::kParamOutputTrim, -(round % 12));
        p.triggerSwitch(round % 6);

        for (std::uint32_t i = 0; i < 18; ++i) {
            clap_param_info info{};
            ASSERT_TRUE(p.paramsInfo(i, &info));
        }
        char text[64];
        ASSERT_TRUE(p.paramsValueToText(fxcoreplug::kParamMode, round % 3, text, sizeof(text)));
        ASSERT_TRUE(p.paramsValueToText(fxcoreplug::kParamProgram, round % 2, text, sizeof(text)));
        (void)p.modeCountFor(round % 2);
        (void)p.activeControlNames().name.size();
        float peaks[2];
        p.fetchOutputPeaks(peaks);

        std::string name = "p"; // built by appending: "p" + ... trips g++ 12's -Wrestrict at -O3
        name += std::to_string(round);
        ASSERT_TRUE(loadState(sp.plugin, customProgramState(programs[round % 3], name)));
        if (round % 4 == 0) {
            StateBytes plain;
            plain.header(2, 1)
                .record(fxcoreplug::kParamProgram, 0.0)
                .str("")
                .str("")
                .str("qv-vellomire");
            ASSERT_TRUE(loadState(sp.plugin, plain.b));
        }
        (void)saveState(sp.plugin);
        p.onMainThread();

        // Let the audio thread adopt what was published before the next load.
        const int seen = blocks.load(std::memory_order_acquire);
        while (blocks.load(std::memory_order_acquire) < seen + 2) std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    // Whatever the interleaving, the last load is what plays.
    EXPECT_EQ(p.programName(p.customSlot()), "p149");
    EXPECT_EQ(p.bankName(1), "(loaded)");
    EXPECT_EQ(p.bankCount(), 2);
}

// The editor's changes coalesce while process drains them: whatever the interleaving, every
// gesture reaches the host whole (begin, its values, end) and the host ends on the stored values.
TEST(PluginThreads, CoalescedChangesReachTheHostWhole) {
    StaticPlugin sp;
    fxcoreplug::FXCorePlugin& p = *sp;
    constexpr std::uint32_t kKnob = fxcoreplug::kParamPot0;
    constexpr std::uint32_t kTrim = fxcoreplug::kParamOutputTrim;
    std::atomic<bool> stop{false};
    OutputEvents out; // written by the audio thread until it is joined
    std::thread audio([&] {
        while (!stop.load(std::memory_order_acquire)) {
            Block b(16);
            b.run(sp.plugin, nullptr, &out);
        }
    });
    constexpr int kTurns = 3000;
    for (int t = 0; t < kTurns; ++t) {
        p.guiBeginGesture(kKnob);
        for (int i = 0; i < 20; ++i) p.guiSetParam(kKnob, ((t * 20 + i) % 997) / 997.0);
        p.guiEndGesture(kKnob);
        p.guiSetParamValue(kTrim, (t % 480) / 20.0);
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    // The editor may have run far ahead of the drains: what waits moves in flush by flush.
    do {
        p.moveGuiOverflow();
        sp.plugin.flush({}, &out);
    } while (p.guiOverflowSize() > 0);

    int begins = 0, ends = 0;
    bool open = false;
    double lastKnob = -1, lastTrim = -1;
    for (const AnyEvent& e : out.events) {
        if (e.header.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) {
            ASSERT_FALSE(open) << "begin inside a gesture";
            open = true;
            ++begins;
        } else if (e.header.type == CLAP_EVENT_PARAM_GESTURE_END) {
            ASSERT_TRUE(open) << "end without a begin";
            open = false;
            ++ends;
        } else if (e.header.type == CLAP_EVENT_PARAM_VALUE) {
            if (e.param.param_id == kKnob) {
                ASSERT_TRUE(open) << "a knob value outside its gesture";
                lastKnob = e.param.value;
            } else if (e.param.param_id == kTrim) {
                lastTrim = e.param.value;
            }
        }
    }
    EXPECT_EQ(begins, kTurns);
    EXPECT_EQ(ends, kTurns);
    EXPECT_EQ(lastKnob, p.paramValue(kKnob));
    EXPECT_EQ(lastTrim, p.paramValue(kTrim));
}

// State loads while audio runs. Two saved states alternate: A plays "bank" mode 1 and keeps
// custom program X in its slot, B plays custom program Y from the "(loaded)" bank. Each program
// writes its own constant, so every block shows what it ran. A load switches the selection whole:
// no block runs "bank" mode 0 (A's Program with B's Mode) or X (the custom slot before the saved
// selection is back), and every load resets the emulator exactly once.
TEST(PluginThreads, StateLoadSwitchesTheSelectionWholeAndOnce) {
    constexpr std::uint16_t kBank0 = 0x0100, kBank1 = 0x0200, kX = 0x0300, kY = 0x0400;
    ProgramTable t;
    t.add("bank_0", constantHex(kBank0)).add("bank_1", constantHex(kBank1));
    StaticPlugin sp(&t);

    auto state = [](double program, double mode, std::uint16_t custom, const char* bank) {
        StateBytes s;
        s.header(2, 2)
            .record(fxcoreplug::kParamProgram, program)
            .record(fxcoreplug::kParamMode, mode)
            .str("custom")
            .str(constantHex(custom))
            .str(bank);
        return s.b;
    };
    const std::vector<std::uint8_t> stateA = state(0.0, 1.0, kX, "bank");
    const std::vector<std::uint8_t> stateB = state(1.0, 0.0, kY, "(loaded)");
    auto levelOf = [](float out) { return static_cast<int>(std::lround(out * 32768.0f)); };

    // The first block applies the default selection; A is then in place before audio runs on.
    Block first(16);
    first.run(sp.plugin);
    ASSERT_TRUE(loadState(sp.plugin, stateA));
    Block second(16);
    second.run(sp.plugin);
    ASSERT_EQ(levelOf(second.outL[0]), kBank1);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> strayBlocks{0};
    std::atomic<int> strayLevel{0};
    std::thread audio([&] {
        Block b(16);
        while (!stop.load(std::memory_order_acquire)) {
            b.run(sp.plugin);
            const int level = levelOf(b.outL[0]);
            if ((level != kBank1 && level != kY) || levelOf(b.outL[15]) != level) {
                strayBlocks.fetch_add(1, std::memory_order_relaxed);
                strayLevel.store(level, std::memory_order_relaxed);
            }
            blocks.fetch_add(1, std::memory_order_release);
        }
    });

    constexpr int kLoads = 2000;
    for (int i = 0; i < kLoads; ++i) {
        ASSERT_TRUE(loadState(sp.plugin, i % 2 == 0 ? stateB : stateA));
        sp->onMainThread();
        // Two more blocks: the second began after the load ended, so the load has been applied.
        const int seen = blocks.load(std::memory_order_acquire);
        while (blocks.load(std::memory_order_acquire) < seen + 2) std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    EXPECT_EQ(strayBlocks.load(), 0) << "a block played level " << strayLevel.load();
    // The host is asked for a callback at every apply: the first block, A, then each load once.
    EXPECT_EQ(sp.host.callbackRequests, 2 + kLoads);
}

} // namespace
