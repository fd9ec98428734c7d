// The JACK back end's period work without a server: port buffers to interleaved slices of at
// most the opened size and back, xruns as the next callback's status, and a callback that stops
// the stream.

#include <rt_backend_jack.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace sa = pellwick::tarnwell::standalone;

// Records every callback the core makes, so a test can check slice sizes, statuses and sample
// order after a period has run.
struct Recorder {
    std::vector<unsigned int> sizes;
    std::vector<sa::RtAudioStreamStatus> statuses;
    std::vector<float> inputs; // interleaved, as received
    unsigned int channels = 2;
    int stopAfter = -1; // return 1 from that call on
    float next = 0.0f;  // output counter
};

// Matches the stream callback's signature; it logs the slice and then fills the output with the
// running counter, interleaved. So with two channels, frame j of the whole period gets 2j on the
// left and 2j+1 on the right, even across slices.
int record(void* out, void* in, unsigned int frames, double, sa::RtAudioStreamStatus status,
           void* user) {
    auto* r = static_cast<Recorder*>(user);
    r->sizes.push_back(frames);
    r->statuses.push_back(status);
    const auto* i = static_cast<const float*>(in);
    auto* o = static_cast<float*>(out);
    // A null input or output pointer, as a one-way stream gets, is skipped, not read or written.
    for (unsigned int k = 0; k < frames * r->channels; ++k) {
        if (i) r->inputs.push_back(i[k]);
        if (o) o[k] = r->next++;
    }
    // Counts are 0-based: with stopAfter 0, the first call already returns 1.
    return r->stopAfter >= 0 && int(r->sizes.size()) > r->stopAfter ? 1 : 0;
}

// slice is the size the stream was opened with, period is the server's frame count, and sizes are
// the callback calls expected.
struct PeriodCase {
    uint32_t slice, period;
    std::vector<unsigned int> sizes;
};

TEST(JackPeriod, CutsLongPeriodsIntoSlicesAndKeepsTheSamplesInOrder) {
    // A period of at most one slice passes whole; a longer one is cut into full slices and a short
    // tail, e.g. 1000 at 256 gives 3×256 = 768 and 232 left.
    const PeriodCase cases[] = {
        {256, 256, {256}},      {256, 128, {128}},
        {256, 512, {256, 256}}, {256, 1000, {256, 256, 256, 232}},
        {64, 100, {64, 36}},
    };
    for (const PeriodCase& c : cases) {
        sa::JackPeriodCore core;
        Recorder rec;
        // The third and fourth arguments are the input and output channel counts, then the slice
        // and the rate.
        core.configure(record, &rec, 2, 2, c.slice, 48000);
        std::vector<float> l(c.period), r(c.period), outL(c.period, -1), outR(c.period, -1);
        for (uint32_t j = 0; j < c.period; ++j) {
            l[j] = float(j);
            r[j] = float(10000 + j);
        }
        const float* in[] = {l.data(), r.data()};
        float* out[] = {outL.data(), outR.data()};
        EXPECT_TRUE(core.period(in, out, c.period));
        EXPECT_EQ(rec.sizes, c.sizes) << c.slice << "/" << c.period;
        ASSERT_EQ(rec.inputs.size(), 2u * c.period);
        for (uint32_t j = 0; j < c.period; ++j) {
            EXPECT_EQ(rec.inputs[2 * j], l[j]);
            EXPECT_EQ(rec.inputs[2 * j + 1], r[j]);
            // The output counter runs on from one slice to the next, so these also prove that the
            // slices go back to the port buffers in order.
            EXPECT_EQ(outL[j], float(2 * j)) << "frame " << j;
            EXPECT_EQ(outR[j], float(2 * j + 1)) << "frame " << j;
        }
    }
}

TEST(JackPeriod, MonoAndOneWayStreams) {
    sa::JackPeriodCore core;
    Recorder rec;
    rec.channels = 1;
    core.configure(record, &rec, 1, 0, 256, 48000);
    std::vector<float> l(64, 0.25f);
    const float* in[] = {l.data()};
    float* out[] = {nullptr};
    EXPECT_TRUE(core.period(in, out, 64));
    EXPECT_EQ(rec.inputs, std::vector<float>(64, 0.25f));

    sa::JackPeriodCore playOnly;
    Recorder rec2;
    rec2.channels = 1;
    playOnly.configure(record, &rec2, 0, 1, 256, 48000);
    std::vector<float> o(64, -1.0f);
    float* out2[] = {o.data()};
    // With no input channels, the callback gets no input even though in is passed.
    EXPECT_TRUE(playOnly.period(in, out2, 64));
    EXPECT_TRUE(rec2.inputs.empty());
    EXPECT_EQ(o[63], 63.0f);
}

TEST(JackPeriod, AnXrunReachesTheNextCallbackOnce) {
    sa::JackPeriodCore core;
    Recorder rec;
    core.configure(record, &rec, 2, 2, 128, 48000);
    std::vector<float> b(512);
    const float* in[] = {b.data(), b.data()};
    std::vector<float> o1(512), o2(512);
    float* out[] = {o1.data(), o2.data()};
    // A slice of 128 cuts each 256-frame period in two, so three periods make six calls. The xrun
    // noted after the first one shows only in call three, the next period's first slice.
    core.period(in, out, 256);
    core.noteXrun();
    core.period(in, out, 256);
    core.period(in, out, 256);
    const sa::RtAudioStreamStatus both = sa::RTAUDIO_INPUT_OVERFLOW | sa::RTAUDIO_OUTPUT_UNDERFLOW;
    EXPECT_EQ(rec.statuses, (std::vector<sa::RtAudioStreamStatus>{0, 0, both, 0, 0, 0}));
    EXPECT_EQ(core.xruns(), 1u);
}

TEST(JackPeriod, ACallbackThatStopsSilencesTheRestOfThePeriod) {
    sa::JackPeriodCore core;
    Recorder rec;
    rec.stopAfter = 0;
    core.configure(record, &rec, 2, 2, 100, 48000);
    std::vector<float> b(300), o1(300, -1.0f), o2(300, -1.0f);
    const float* in[] = {b.data(), b.data()};
    float* out[] = {o1.data(), o2.data()};
    // Slice one's output stands as written, for example 198 = 2×99 at frame 99. The other 200
    // frames are zeroed, and period reports false.
    EXPECT_FALSE(core.period(in, out, 300));
    EXPECT_EQ(rec.sizes, std::vector<unsigned int>{100});
    EXPECT_EQ(o1[99], 198.0f);
    for (uint32_t j = 100; j < 300; ++j) {
        EXPECT_EQ(o1[j], 0.0f);
        EXPECT_EQ(o2[j], 0.0f);
    }
}

} // namespace

namespace {

int recordTime(void*, void*, unsigned int, double time, sa::RtAudioStreamStatus, void* user) {
    static_cast<std::vector<double>*>(user)->push_back(time);
    return 0;
}

// The server changes its rate while the stream runs: the stream time counts in the new rate
// from the next period on.
TEST(JackPeriod, StreamTimeFollowsTheServersRate) {
    sa::JackPeriodCore core;
    std::vector<double> times;
    core.configure(recordTime, &times, 0, 0, 480, 48000);
    // The time passed is the period's start; each period moves it on by 480/48000 = 10 ms.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(core.period(nullptr, nullptr, 480));
    core.setRate(96000);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(core.period(nullptr, nullptr, 480));
    ASSERT_EQ(times.size(), 4u);
    EXPECT_DOUBLE_EQ(times[1], 0.010);
    // The rate change does not rescale the 20 ms already counted; only the period after it counts
    // at 96 kHz.
    EXPECT_DOUBLE_EQ(times[2], 0.020);
    EXPECT_DOUBLE_EQ(times[3], 0.025) << "480 frames at 96 kHz are 5 ms";
}

} // namespace
