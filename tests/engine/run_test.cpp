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

// A succession of everyday DSP words of the kinds the decoder joins into one handler (constant
// adds to ACC32, multiply-accumulate chains, all-pass pairs, multiply-and-add, one-pole
// low-passes, scaling of pots and delay taps), with operands drawn from a few registers (R0..R2,
// ACC32, MREG3 in the window), so that a word often reads the register that the word before has
// just copied ACC32 into, and sometimes does not.
void appendDspSuccession(std::vector<std::uint32_t>& words, std::mt19937& rng) {
    static constexpr unsigned kRegs[] = {0, 1, 2, mrWin(3)};
    const auto reg = [&] { return kRegs[rng() % std::size(kRegs)]; };
    const auto regOrAcc = [&] { return rng() % 3 ? reg() : kAcc32; };
    const auto off = [&] { return static_cast<std::uint32_t>(rng() & 0x7FFF); };
    const auto imm = [&] { return static_cast<std::uint32_t>(rng() & 0xFFFF); };
    const auto k = [&] { return static_cast<std::int32_t>(rng() & 0xFF); };
    const auto add = [&](std::uint32_t w) { words.push_back(w); };
    const auto copy = [&] { add(rng() % 4 ? rr(48, reg(), kAcc32) : rm(51, kAcc32, 3)); };
    const auto maybeCopy = [&] {
        if (rng() % 2) copy();
    };
    const auto addsAcc = [&] { add(rr(rng() % 4 ? 4 : 7, kAcc32, regOrAcc())); }; // adds, subs
    const auto multrr = [&] { add(rr(24, regOrAcc(), regOrAcc())); };
    const auto mac = [&] {
        switch (rng() % 6) {
        case 0:
            add(rd(18, regOrAcc(), off()));
            break; // macrd
        case 1:
            add(rd(22, regOrAcc(), off()));
            break; // machrd
        case 2:
            add(ri(17, regOrAcc(), imm()));
            break; // macri
        case 3:
            add(rr(16, reg(), regOrAcc()));
            break; // macrr
        default:
            add(kd(19, k(), off()));
            break; // macid
        }
    };
    switch (rng() % 12) {
    case 0: // a run of constant adds to ACC32, mostly of one sign
        for (unsigned i = 0, n = 2 + rng() % 9; i < n; ++i)
            add(ri(5, kAcc32, rng() % 4 ? imm() & 0x7FFF : imm()));
        maybeCopy();
        break;
    case 1:                                      // a multiply-accumulate chain and its result
        if (rng() % 2) add(isa::opcodeField(1)); // clracc64
        for (unsigned i = 0, n = 1 + rng() % 6; i < n; ++i) mac();
        if (rng() % 2) add(rr(rng() % 2 ? 74 : 64, regOrAcc(), 0)); // sat64, rdacc64u
        if (rng() % 2) add(rd(69, regOrAcc(), off()));              // wrdel
        break;
    case 2: // all-pass steps, with constant or register coefficients
        for (unsigned i = 0, n = 1 + rng() % 3; i < n; ++i) {
            if (rng() % 3) {
                add(kd(96, k(), off()));
                add(kd(97, k(), off()));
            } else {
                add(rd(98, regOrAcc(), off()));
                add(rd(99, regOrAcc(), off()));
            }
        }
        maybeCopy();
        break;
    case 3: // multiply and add, optionally halved
        multrr();
        addsAcc();
        if (rng() % 2) add(ri(14, kAcc32, 1)); // sra
        maybeCopy();
        break;
    case 4: // a one-pole low-pass
        add(rr(7, kAcc32, regOrAcc()));
        copy();
        multrr();
        addsAcc();
        maybeCopy();
        break;
    case 5: // a coefficient from memory times a register, added up
        add(rng() % 2 ? rm(49, reg(), rng() % 2 ? 3 : 20) : rr(48, reg(), regOrAcc()));
        multrr();
        addsAcc();
        maybeCopy();
        break;
    case 6: // a scaled pot
        add(rs(50, reg(), 22 + rng() % 6));
        add(ri(25, regOrAcc(), imm())); // multri
        if (rng() % 2)
            add(ri(5, kAcc32, imm()));
        else
            addsAcc();
        maybeCopy();
        break;
    case 7:                             // a delay tap, scaled or compared
        add(rd(68, regOrAcc(), off())); // rddel
        if (rng() % 2)
            multrr();
        else
            add(rr(7, regOrAcc(), regOrAcc()));
        if (rng() % 2) addsAcc();
        break;
    case 8: // halve, write back, and filter again
        addsAcc();
        add(ri(14, kAcc32, 1));
        copy();
        add(rd(69, kAcc32, off()));
        add(rr(7, kAcc32, regOrAcc()));
        copy();
        break;
    case 9: // a rectifier
        addsAcc();
        copy();
        add(skip(87, kAcc32, 1 + rng() % 2));
        if (rng() % 2) {
            add(rr(26, kAcc32, 0));
            copy();
        } else {
            add(kd(19, k(), off()));
        }
        break;
    case 10: // shifts into a wrapping sum and a delay write
        if (rng() % 2) add(ri(rng() % 2 ? 14 : 12, regOrAcc(), rng() & 31));
        add(ri(12, kAcc32, rng() & 31));
        add(rr(3, kAcc32, regOrAcc()));
        add(rd(69, kAcc32, off()));
        break;
    default: // a sum into MREG
        addsAcc();
        add(rm(51, kAcc32, rng() % 2 ? 3 : 20));
        if (rng() % 2) multrr();
        break;
    }
}

// Appends a random stretch of program: a single word, one of the sequences that the decoder
// joins into one handler (a word followed by a copy of ACC32 into another register, cpy_cc or
// cpy_mc; a run of no-op words), a DSP idiom (an all-pass step, apa then apb; a run of macid
// words), or a run of everyday DSP words, where the decoder's superinstructions come up. Skips
// elsewhere land inside these as they fall.
void appendRandomStretch(std::vector<std::uint32_t>& words, std::mt19937& rng) {
    const auto coefficient = [&] { return static_cast<std::int32_t>(rng() & 0xFF); };
    switch (rng() % 12) {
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
    case 4:
    case 5:
    case 6:
        appendDspSuccession(words, rng);
        break;
    default:
        words.push_back(randomWord(rng));
        break;
    }
}

// Runs `programs` random programs, each built by `append` calls up to a random length of at most
// `maxLength` words, for `samples` samples through run and through the reference, and compares
// the whole machine after every sample.
template <typename Append>
void compareOnRandomPrograms(std::uint32_t seed, int programs, std::size_t maxLength, int samples,
                             Append append) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int32_t> value;
    std::uniform_real_distribution<float> audio(-1.1f, 1.1f);
    for (int program = 0; program < programs; ++program) {
        std::vector<std::uint32_t> words;
        const std::size_t target = 1 + rng() % maxLength;
        while (words.size() < target) append(words, rng);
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
        for (int sample = 0; sample < samples; ++sample) {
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

TEST(DecodedPass, AgreesWithTheReferenceOnRandomPrograms) {
    compareOnRandomPrograms(20240611, 150, 200, 40, appendRandomStretch);
}

// Programs of DSP successions alone (and a few random words, for skips into them): every
// superinstruction of the decoder, in each of the operand variants it is used with, comes up
// here many times.
TEST(DecodedPass, AgreesWithTheReferenceOnDspSuccessions) {
    compareOnRandomPrograms(20250301, 400, 120, 12,
                            [](std::vector<std::uint32_t>& words, std::mt19937& rng) {
                                if (rng() % 8 == 0)
                                    words.push_back(randomWord(rng));
                                else
                                    appendDspSuccession(words, rng);
                            });
}

} // namespace
} // namespace fxcore::test
