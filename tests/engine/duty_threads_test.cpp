// The user-output duty hand-over between the audio thread (run, reset) and the editor's timer
// (readUserDuty). Built also under ThreadSanitizer: any data race in the hand-over fails it.

#include "core_test_support.h"

#include <atomic>
#include <memory>
#include <thread>

namespace fxcore::test {
namespace {

using namespace enc;

TEST(DutyThreads, EditorTakesConsistentAveragesWhileAudioRunsAndResets) {
    // User output 0 is always 1; user output 1 follows bit 0 of the sample counter.
    const std::uint32_t program[] = {
        ri(75, 1, 0x0001), // R1 = 1 << 16
        setUser(1, 0, 16), // userOut[0] = 1
        rs(50, 2, 46),     // R2 = sample counter
        setUser(2, 1, 0),  // userOut[1] = counter & 1
    };
    auto core = std::make_unique<Core>();
    ASSERT_TRUE(core->setProgram(program, std::size(program)));

    constexpr int kSamples = 300000;
    std::atomic<bool> audioDone{false};
    std::atomic<int> takes{0};
    std::atomic<int> badTakes{0};

    std::thread editor([&] {
        float duty[2];
        while (!audioDone.load(std::memory_order_acquire)) {
            core->readUserDuty(duty);
            takes.fetch_add(1, std::memory_order_relaxed);
            // Output 0 is 1 in every counted sample, or 0 right after a reset; output 1 is
            // a fraction of at most one sample off one half, so never outside [0, 1].
            if (!(duty[0] == 1.0f || duty[0] == 0.0f)) badTakes.fetch_add(1);
            if (!(duty[1] >= 0.0f && duty[1] <= 1.0f)) badTakes.fetch_add(1);
            if (duty[0] == 0.0f && duty[1] != 0.0f) badTakes.fetch_add(1);
            std::this_thread::yield();
        }
    });

    const float in[4] = {0.1f, -0.1f, 0.0f, 0.0f};
    for (int n = 0; n < kSamples; ++n) {
        core->run(in);
        if (n % 50000 == 49999) {
            core->reset(); // the program change path: clears the duty under the editor's feet
            core->setProgram(program, std::size(program));
        }
    }
    audioDone.store(true, std::memory_order_release);
    editor.join();

    EXPECT_GT(takes.load(), 0);
    EXPECT_EQ(badTakes.load(), 0);
    // With both threads at rest the last take covers the tail of the run exactly.
    for (int n = 0; n < 1000; ++n) core->run(in);
    float duty[2];
    core->readUserDuty(duty);
    EXPECT_EQ(duty[0], 1.0f);
    EXPECT_EQ(duty[1], 0.5f);
}

} // namespace
} // namespace fxcore::test
