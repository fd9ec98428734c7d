// The per-sample run: the order of its work, the pass over the program (skips at and past the
// end, invalid words), and a random-program comparison of the decoded pass against the
// reference interpreter over many samples.

#include "core_test_support.h"

#include <memory>
#include <random>

namespace fxcore::test {
namespace {

using namespace enc;

constexpr std::int32_t kMax = INT32_MAX;
constexpr std::int32_t kMin = INT32_MIN;

std::unique_ptr<Core> coreWith(std::initializer_list<std::uint32_t> words) {
    auto c = std::make_unique<Core>();
    const std::vector<std::uint32_t> v(words);
    EXPECT_TRUE(c->setProgram(v.data(), v.size()));
    return c;
}

TEST(RunOrder, InputsAreConvertedBeforeThePass) {
    auto c = coreWith({rs(50, 1, 0), rs(50, 2, 1), rs(50, 3, 2), rs(50, 4, 3)});
    const float in[4] = {1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    c->run(in);
    EXPECT_EQ(c->creg[1], kMax);
    EXPECT_EQ(c->creg[2], kMin);
    EXPECT_EQ(c->creg[3], 0);
    EXPECT_EQ(c->creg[4], 0x40000000);
    EXPECT_EQ(c->inputs[0], kMax);
    c->run(nullptr);
    EXPECT_EQ(c->creg[1], 0);
    EXPECT_EQ(c->inputs[3], 0);
}

TEST(RunOrder, TheDelayPointerMovesBeforeThePass) {
    // Each sample reads offset 3, then writes R1 at offset 0: what was written k samples ago is
    // found at offset k.
    auto d = coreWith({rd(68, 2, 3), rd(69, 1, 0)});
    for (int i = 1; i <= 6; ++i) {
        d->creg[1] = i << 16;
        d->run(nullptr);
    }
    EXPECT_EQ(d->delayPtr, 32768 - 6);
    EXPECT_EQ(d->creg[2], 3 << 16); // read before this sample's write: the 3rd sample's value
}

TEST(RunOrder, GeneratorsNoiseAndCounterAreInTheSfrsBeforeThePass) {
    auto c = coreWith({rs(50, 1, 46), rs(50, 2, 47), rs(50, 3, 35), rs(50, 4, 9), rs(50, 5, 8)});
    c->pinWord = 0x7E;
    c->run(nullptr);
    c->run(nullptr);
    EXPECT_EQ(c->creg[1], 1); // the counter before this sample's increment
    EXPECT_EQ(c->sampleCounter, 2);
    EXPECT_EQ(static_cast<std::uint32_t>(c->creg[2]), c->noiseState);
    EXPECT_EQ(c->creg[3], kMax);   // cos of LFO 0 at phase 0
    EXPECT_EQ(c->creg[4], 0x801F); // switch word: nothing debounced yet, pin 5 in bit 15
    EXPECT_EQ(c->creg[5], 0x7E);
}

TEST(RunOrder, FlagsCarryTapStatusAndThePreviousSamplesOverflow) {
    auto c = coreWith({rr(48, 1, kFlags), rs(50, 2, 5)});
    const float loud[4] = {0.95f, 0.0f, 0.0f, 0.0f};
    c->run(loud);
    EXPECT_EQ(c->creg[1], 0x01); // tap released; no overflow seen yet
    EXPECT_EQ(c->overflowFlags, 0x100u);
    c->run(nullptr);
    EXPECT_EQ(c->creg[1], 0x101); // the input's overflow of the previous sample
    EXPECT_EQ(c->overflowFlags, 0u);
    c->run(nullptr);
    EXPECT_EQ(c->creg[1], 0x01);
}

TEST(RunOrder, OutputOverflowIsTakenAfterThePass) {
    auto c = coreWith({rs(52, 1, 6)});
    c->creg[1] = 2027353413; // 0.94406 * 2^31 rounded up: at the threshold
    c->run(nullptr);
    EXPECT_EQ(c->overflowFlags, 0x4000u);
    c->creg[1] = -2027353412;
    c->run(nullptr);
    EXPECT_EQ(c->overflowFlags, 0u);
}

TEST(RunOrder, WritingFlagsLastsOnlyUntilTheNextSample) {
    auto c = coreWith({ri(75, kFlags, 0x1234), rr(48, 2, kFlags)});
    c->run(nullptr);
    EXPECT_EQ(c->flags, 0x12340000);
    c->creg[2] = 0;
    auto d = coreWith({rr(48, 2, kFlags)});
    d->flags = 0x12340000;
    d->run(nullptr);
    EXPECT_EQ(d->creg[2], 0x01);
}

TEST(RunOrder, DutyCountsTheUserOutputsLeftByThePass) {
    auto c = coreWith({setUser(1, 0, 0), setUser(1, 1, 1)});
    c->creg[1] = 1;
    c->run(nullptr);
    c->creg[1] = 2;
    c->run(nullptr);
    c->run(nullptr);
    EXPECT_EQ(c->dutyCount(), 3);
    EXPECT_EQ(c->dutySum(0), 1.0f);
    EXPECT_EQ(c->dutySum(1), 2.0f);
}

TEST(Pass, SkipsPastTheEndEndThePassAtTheirTarget) {
    auto c = coreWith({skip(92, 0, 4095), ri(2, 0, 1)});
    c->run(nullptr);
    EXPECT_EQ(c->lastPc, 4096);
    EXPECT_EQ(c->acc32, 0);

    auto d = coreWith({skip(90, 0, 1), ri(2, 0, 5), ri(2, 0, 7)}); // R0 = 0: skip one word
    d->run(nullptr);
    EXPECT_EQ(d->acc32, 7);
    EXPECT_EQ(d->lastPc, 3);

    auto e = coreWith({skip(90, 0, 2), ri(2, 0, 5), ri(2, 0, 7)}); // target 3 = the length
    e->run(nullptr);
    EXPECT_EQ(e->acc32, 0);
    EXPECT_EQ(e->lastPc, 3);
}

TEST(Pass, InvalidWordsOnlyMarkTheirGroup) {
    auto c = coreWith({op(29), rr(3, 1, 2) | kReservedBit, op(127), ri(2, 0, 9)});
    c->run(nullptr);
    EXPECT_EQ(c->invalidGroups, (1u << 3) | (1u << 0) | (1u << 15));
    EXPECT_EQ(c->acc32, 9);
    EXPECT_EQ(c->lastPc, 4);
}

TEST(Pass, OutputsPersistUntilReset) {
    auto c = coreWith({rs(52, 1, 4), skip(92, 0, 0)});
    c->creg[1] = 0x40000000;
    c->run(nullptr);
    const std::uint32_t other = skip(92, 0, 0);
    EXPECT_EQ(c->getOutput(0), 0.5f);
    c->creg[1] = 0;
    c->run(nullptr); // the program writes OUT0 again with 0
    EXPECT_EQ(c->getOutput(0), 0.0f);
    ASSERT_TRUE(c->setProgram(&other, 1));
    c->outputs[0] = 5;
    c->run(nullptr);
    EXPECT_EQ(c->outputs[0], 5);
    c->reset();
    EXPECT_EQ(c->getOutput(0), 0.0f);
}

// ---- Decoded pass against the reference, on random programs ----

// A random valid or invalid word. Skips stay short so that most of each program runs; register
// indexes cover the whole window, so MREG0..13, ACC32 and FLAGS are read and written too.
std::uint32_t randomWord(std::mt19937& rng) {
    static constexpr unsigned kValid[] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,  14,  15,  16,  17,
        18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,  48,  49,  50,  51,  52,  53,  64,
        65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75,  80,  81,  82,  83,  84,  85,  86,
        87, 88, 89, 90, 91, 92, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107};
    std::uniform_int_distribution<std::uint32_t> any;
    const std::uint32_t r = any(rng);
    if (r % 50 == 0) return r; // mostly invalid, sometimes valid
    const unsigned opcode = kValid[(r >> 8) % std::size(kValid)];
    std::uint32_t fields = any(rng) & 0x00FFFFFFu & ~kReservedBit;
    if (opcode >= 87 && opcode <= 92) fields &= ~0xFF0u;                         // N 0..15
    if ((r >> 20) % 3 == 0) fields = (fields & ~(0x1Fu << 16)) | (kAcc32 << 16); // X is ACC32
    if ((r >> 22) % 3 == 0) fields = (fields & ~0x1Fu) | kAcc32;                 // Y is ACC32
    return isa::opcodeField(opcode) | fields;
}

// Appends a random stretch of program: a single word, one of the sequences that the decoder
// joins into one handler (a word followed by a copy of ACC32 into another register, cpy_cc or
// cpy_mc; a run of no-op words), or a DSP idiom (an all-pass step, apa then apb; a run of macid
// words). Skips elsewhere land inside these as they fall.
void appendRandomStretch(std::vector<std::uint32_t>& words, std::mt19937& rng) {
    const auto coefficient = [&] { return static_cast<std::int32_t>(rng() & 0xFF); };
    switch (rng() % 9) {
    case 0:
        words.push_back(randomWord(rng));
        words.push_back(rng() % 2 ? rr(48, rng() % 16, kAcc32) : rm(51, kAcc32, rng() % 14));
        break;
    case 1: {
        const unsigned n = 1 + rng() % 5;
        for (unsigned i = 0; i < n; ++i)
            words.push_back(rng() % 4 ? isa::kNopWord : rs(52, rng() % 32, 45)); // read-only SFR
        break;
    }
    case 2:
        words.push_back(kd(96, coefficient(), rng() & 0x7FFF));
        words.push_back(kd(97, coefficient(), rng() & 0x7FFF));
        break;
    case 3: {
        const unsigned n = 1 + rng() % 6;
        for (unsigned i = 0; i < n; ++i) words.push_back(kd(19, coefficient(), rng() & 0x7FFF));
        break;
    }
    default:
        words.push_back(randomWord(rng));
        break;
    }
}

TEST(DecodedPass, AgreesWithTheReferenceOnRandomPrograms) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::int32_t> value;
    std::uniform_real_distribution<float> audio(-1.1f, 1.1f);
    for (int program = 0; program < 150; ++program) {
        std::vector<std::uint32_t> words;
        const std::size_t target = 1 + rng() % 200;
        while (words.size() < target) appendRandomStretch(words, rng);
        Core::Presets p;
        for (auto& v : p.creg) v = value(rng);
        for (auto& v : p.mreg) v = value(rng);
        for (auto& v : p.sfr) v = value(rng);
        p.userOutInit[0] = 1;
        p.tapHoldSamples = 40;
        p.tapDebounceSamples = 2;
        p.switchDebounceSamples = 3;

        auto fast = std::make_unique<Core>();
        auto ref = std::make_unique<Core>();
        for (Core* c : {fast.get(), ref.get()}) {
            c->setPresets(p);
            ASSERT_TRUE(c->setProgram(words.data(), words.size()));
            const float pots[6] = {0.1f, 0.9f, 0.5f, 0.0f, 1.0f, 0.3f};
            c->setPots(pots);
            for (auto& cell : c->delay)
                cell = static_cast<std::int16_t>(program * 7919 + (&cell - c->delay.data()));
        }
        for (int sample = 0; sample < 40; ++sample) {
            const float in[4] = {audio(rng), audio(rng), audio(rng), audio(rng)};
            const std::uint32_t pins = 0x7Fu & static_cast<std::uint32_t>(rng() | rng());
            fast->pinWord = ref->pinWord = pins;
            fast->run(in);
            runByStepping(*ref, in);
            const std::string diff = differences(Machine::of(*fast), Machine::of(*ref));
            ASSERT_EQ(diff, "") << "program " << program << ", sample " << sample;
        }
    }
}

} // namespace
} // namespace fxcore::test
