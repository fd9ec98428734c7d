// The "FXC1" state stream through Vellomire.clap: byte layout, round trips through streams that
// move odd numbers of bytes, older versions, and what a damaged or foreign stream does.

#include "host_harness.h"
#include "probe_program.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace harness;
using probe::counterOf;

// These are the parameter ids in the order the saved stream lists its records.
const std::uint32_t kIds[18] = {100, 101, 102, 103, 104, 105, 200, 201, 202,
                                203, 204, 300, 301, 400, 401, 402, 500, 501};

// Reads a little-endian 32-bit value. b.at throws if fewer than 4 bytes remain, so a stream that
// is too short fails the test instead of reading past the end.
std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(b.at(at + i)) << (8 * i);
    return v;
}

// Builds the 64-bit pattern little-endian and copies it into a double. This keeps the exact bits,
// NaN included, with no numeric conversion.
double f64At(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t(b.at(at + i)) << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Each test gets a fresh module, host and instance. The instance is declared after module and
// host, so both exist by the time it is built from them.
class StateTest : public ::testing::Test {
protected:
    ClapModule module;
    TestHost host;
    ClapInstance instance{module, host};
    const Plugin& plugin = instance.plugin;

    // Values are collected in kIds order, so whole-state comparisons line up with the saved record
    // order.
    std::vector<double> allValues() const {
        std::vector<double> v;
        for (auto id : kIds) v.push_back(plugin.value(id));
        return v;
    }
};

// The stream holds a 12-byte header (magic, version 2, record count 18), then 18 records of 12
// bytes each (u32 id, f64 value) ending at offset 228. Three length-prefixed strings follow:
// custom name, custom text and bank name. The total is 12 + 216 + 4 + 4 + 4 + 12 = 252.
TEST_F(StateTest, DefaultStreamLayout) {
    const auto b = saveState(plugin);
    ASSERT_EQ(b.size(), 252u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FXC1");
    EXPECT_EQ(u32At(b, 4), 2u);
    EXPECT_EQ(u32At(b, 8), 18u);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(u32At(b, 12 + 12 * i), kIds[i]);
        EXPECT_EQ(f64At(b, 16 + 12 * i), plugin.value(kIds[i]));
    }
    EXPECT_EQ(u32At(b, 228), 0u); // custom name
    EXPECT_EQ(u32At(b, 232), 0u); // custom text
    EXPECT_EQ(u32At(b, 236), 12u);
    EXPECT_EQ(std::string(b.begin() + 240, b.end()), "qv-vellomire");
}

TEST_F(StateTest, RoundTripIntoAFreshInstance) {
    plugin.flush({paramEvent(0, 100, 0.125), paramEvent(0, 204, 1.0), paramEvent(0, 300, 0.0),
                  paramEvent(0, 402, 2.0), paramEvent(0, 500, -6.5), paramEvent(0, 401, 1.0)});
    const auto saved = saveState(plugin);
    // Record 16 is id 500, starting at 12 + 192 = 204, so its value sits at byte 208.
    EXPECT_EQ(f64At(saved, 12 + 12 * 16 + 4), -6.5); // stored as is, no rounding

    TestHost otherHost;
    ClapInstance other(module, otherHost);
    ASSERT_TRUE(loadState(other.plugin, saved));
    for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(other.plugin.value(kIds[i]), allValues()[i]);
    // Re-saving the loaded instance reproduces the stream byte for byte.
    EXPECT_EQ(saveState(other.plugin), saved);
}

TEST_F(StateTest, CustomProgramSurvivesARoundTrip) {
    const std::string hex = probe::hexImage(probe::probeWords());
    ASSERT_TRUE(loadState(plugin, customProgramState(hex, "my probe")));
    plugin.flush({paramEvent(0, 401, 1.0), paramEvent(0, 103, 0.75)});
    const auto saved = saveState(plugin);
    // The name length sits at 228 and the name "my probe" at 232–239. The text length follows at
    // 240 and the hex text at 244. The bank name "(loaded)" ends the stream.
    ASSERT_EQ(u32At(saved, 228), 8u);
    EXPECT_EQ(std::string(saved.begin() + 232, saved.begin() + 240), "my probe");
    EXPECT_EQ(u32At(saved, 240), hex.size());
    EXPECT_EQ(std::string(saved.begin() + 244, saved.begin() + 244 + hex.size()), hex);
    EXPECT_EQ(std::string(saved.end() - 8, saved.end()), "(loaded)");

    TestHost otherHost;
    ClapInstance other(module, otherHost);
    ASSERT_TRUE(loadState(other.plugin, saved));
    EXPECT_EQ(other.plugin.text(400, other.plugin.value(400)), "(loaded)");
    EXPECT_EQ(other.plugin.value(103), 0.75);
    Block b(8);
    b.run(other.plugin);
    EXPECT_EQ(counterOf(b.outR[7]), 7); // the probe plays
    EXPECT_EQ(saveState(other.plugin), saved);
}

// The saved Program and Mode records survive even though loading the custom program would
// otherwise move Program to the "(loaded)" bank. The custom program still creates bank 1.
TEST_F(StateTest, CustomProgramKeepsTheSavedProgramAndMode) {
    // Saved while the built-in bank played mode 2, with a custom program on board.
    StateBytes s;
    s.header(2, 2).record(400, 0.0).record(402, 2.0);
    s.str("probe").str(probe::hexImage(probe::probeWords())).str("qv-vellomire");
    ASSERT_TRUE(loadState(plugin, s.b));
    EXPECT_EQ(plugin.value(400), 0.0);
    EXPECT_EQ(plugin.value(402), 2.0);
    EXPECT_EQ(plugin.text(400, 1.0), "(loaded)");
}

// Version 1 streams carry only the two custom strings. The unknown id 999 is skipped, 100.0 for id
// 500 is clamped to 24, and id 104 keeps 0.9 because no record names it.
TEST_F(StateTest, OlderVersionsAndPartialRecords) {
    plugin.flush({paramEvent(0, 104, 0.9)});
    // Version 1: no bank name; Program comes from its record alone.
    StateBytes v1;
    v1.header(1, 3).record(100, 0.25).record(999, 5.0).record(500, 100.0).str("").str("");
    ASSERT_TRUE(loadState(plugin, v1.b));
    EXPECT_EQ(plugin.value(100), 0.25);
    EXPECT_EQ(plugin.value(500), 24.0); // clamped
    EXPECT_EQ(plugin.value(104), 0.9);  // not named: kept, not reset to its default

    StateBytes v0;
    v0.header(0, 2).record(101, 0.0).record(101, 0.75).str("").str("");
    ASSERT_TRUE(loadState(plugin, v0.b));
    // A version 0 stream with two records for id 101 keeps the value from the later record.
    EXPECT_EQ(plugin.value(101), 0.75); // the later record wins
}

// A known bank name sets Program to that bank's index (0 here) regardless of the record's 5. An
// unknown bank name falls back to the record, clamped to 3.
TEST_F(StateTest, BankNameOverridesTheProgramRecord) {
    const std::string hex = probe::hexImage(probe::probeWords());
    ASSERT_TRUE(loadState(plugin, customProgramState(hex)));
    StateBytes s;
    s.header(2, 1).record(400, 5.0).str("").str("").str("qv-vellomire");
    ASSERT_TRUE(loadState(plugin, s.b));
    EXPECT_EQ(plugin.value(400), 0.0);

    StateBytes unknown;
    unknown.header(2, 1).record(400, 5.0).str("").str("").str("no such bank");
    ASSERT_TRUE(loadState(plugin, unknown.b));
    EXPECT_EQ(plugin.value(400), 3.0); // the Program maximum
}

TEST_F(StateTest, RefusedStreamsChangeNothing) {
    const auto before = allValues();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    StateBytes badMagic;
    // The first word is not the "FXC1" magic. Every later field is well formed, so only the magic
    // check can refuse this stream.
    badMagic.u32(0x32435846).u32(2).u32(1).record(100, 0.0).str("").str("").str("");
    StateBytes v3;
    v3.header(3, 1).record(100, 0.0).str("").str("").str("");
    const Case cases[] = {
        {"empty", {}},
        {"magic only", {'F', 'X', 'C', '1'}},
        {"other magic", badMagic.b},
        {"version 3", v3.b},
    };
    // Each refused stream returns false and leaves every parameter value unchanged.
    for (const Case& c : cases) {
        EXPECT_FALSE(loadState(plugin, c.bytes)) << c.what;
        EXPECT_EQ(allValues(), before) << c.what;
    }
}

TEST_F(StateTest, StreamThatEndsOrFailsEarlyAppliesNothing) {
    Block warm(8);
    warm.run(plugin);
    const auto before = allValues();
    const std::string hex = probe::hexImage(probe::probeWords());
    StateBytes s;
    s.header(2, 2).record(102, 0.125).record(501, 3.0).str("cut").str(hex).str("(loaded)");
    // The records end at 12 + 24 = 36. The program text then starts after its length prefix and
    // the 3-byte name "cut": 36 + 4 + 3 + 4 = 47.
    const std::size_t records = 12 + 24, text = records + 4 + 3 + 4;
    struct Case {
        const char* what;
        std::size_t end;
        bool fails; // the stream answers -1 at `end` instead of ending there
    };
    const Case cases[] = {
        {"inside the second record", 12 + 12 + 5, false},
        {"after the records", records, false},
        {"inside the program name", records + 4 + 1, false},
        {"inside the program text", text + 100, false},
        {"before the bank name", text + hex.size(), false},
        {"inside the bank name", s.b.size() - 2, false},
        {"read error inside the records", 12 + 12 + 5, true},
        {"read error inside the program text", text + 100, true},
    };
    for (const Case& c : cases) {
        IStream is(s.b);
        // A failure case keeps all the bytes but makes the read at offset end fail, while the
        // other cases cut the stream short at that offset.
        if (c.fails)
            is.failAt = c.end;
        else
            is.bytes.resize(c.end);
        EXPECT_FALSE(plugin.state()->load(plugin.p, &is.s)) << c.what;
        EXPECT_EQ(allValues(), before) << c.what;
        EXPECT_EQ(plugin.text(400, 1.0), "-") << c.what; // no "(loaded)" bank
        const int requests = host.callbackRequests;
        Block b(8);
        b.run(plugin);
        // A failed load must not ask the host for a callback, so the count of callback requests
        // stays the same across the next block.
        EXPECT_EQ(host.callbackRequests, requests) << c.what << ": no re-apply forced";
    }
    // The whole stream loads.
    IStream whole(s.b);
    EXPECT_TRUE(plugin.state()->load(plugin.p, &whole.s));
    EXPECT_EQ(plugin.value(102), 0.125);
}

TEST_F(StateTest, StringLengthLimit) {
    StateBytes over;
    // The length 16777217 is one byte over the string limit, so the load fails on the length
    // prefix alone.
    over.header(2, 0).u32(16777217);
    EXPECT_FALSE(loadState(plugin, over.b));

    // Exactly 16 MiB is accepted: a name that long loads.
    StateBytes at;
    at.header(2, 0).str(std::string(16777216, 'n')).str("").str("");
    // The stream hands over at most 65536 bytes per read, so the 16777216-byte name arrives in
    // many reads.
    IStream is(std::move(at.b), 65536);
    EXPECT_TRUE(plugin.state()->load(plugin.p, &is.s));
}

TEST_F(StateTest, BadProgramTextIsNotALoadFailure) {
    const std::string hex = probe::hexImage(probe::probeWords());
    ASSERT_TRUE(loadState(plugin, customProgramState(hex, "good")));
    StateBytes s;
    // The program text is invalid hex, yet the load succeeds. The custom program already loaded
    // stays, and Mode 0's label reads "0: good".
    s.header(2, 0).str("bad").str(":10000000ZZ\n").str("");
    EXPECT_TRUE(loadState(plugin, s.b));
    EXPECT_EQ(plugin.text(402, 0.0), "0: good"); // the earlier custom program stays
}

// A state with no records and empty strings still restarts the running program: after 32 samples
// have played, the next block's first sample shows the counter at 0.
TEST_F(StateTest, EmptyLoadStillRestartsTheProgram) {
    ASSERT_TRUE(loadState(plugin, customProgramState(probe::hexImage(probe::probeWords()))));
    plugin.flush({paramEvent(0, 401, 1.0)});
    Block a(32);
    a.run(plugin);
    StateBytes s;
    s.header(2, 0).str("").str("").str("");
    ASSERT_TRUE(loadState(plugin, s.b));
    Block b(4);
    b.run(plugin);
    EXPECT_EQ(counterOf(b.outR[0]), 0);
}

TEST_F(StateTest, StreamsThatMoveFewBytesPerCall) {
    const std::string hex = probe::hexImage(probe::probeWords());
    ASSERT_TRUE(loadState(plugin, customProgramState(hex)));
    const auto saved = saveState(plugin); // written 1, 3, 5, 7 bytes at a time
    // Loading through reads of 1, 2, 3, 7 or 4096 bytes at a time must rebuild the same state,
    // checked by re-saving to identical bytes.
    for (std::size_t chunk : {1u, 2u, 3u, 7u, 4096u}) {
        TestHost h;
        ClapInstance other(module, h);
        IStream is(saved, chunk);
        EXPECT_TRUE(other.plugin.state()->load(other.plugin.p, &is.s)) << chunk;
        EXPECT_EQ(saveState(other.plugin), saved) << chunk;
    }
}

TEST_F(StateTest, WriteFailureStopsTheSave) {
    // The stream accepts failAfter bytes and then fails. The save returns false with exactly that
    // many bytes written; 251 is one byte short of the full 252-byte default stream.
    for (std::size_t failAfter : {0u, 3u, 100u, 251u}) {
        OStream os;
        os.failAfter = failAfter;
        EXPECT_FALSE(plugin.state()->save(plugin.p, &os.s)) << failAfter;
        EXPECT_EQ(os.bytes.size(), failAfter);
    }
}

TEST_F(StateTest, SavesTheBankThatProgramRoundsTo) {
    const std::string hex = probe::hexImage(probe::probeWords());
    ASSERT_TRUE(loadState(plugin, customProgramState(hex)));
    // 0.5 rounds half away from zero to bank 1, which saves "(loaded)". 0.49 rounds to bank 0,
    // which saves "qv-vellomire".
    plugin.flush({paramEvent(0, 400, 0.5)}); // half away from zero: bank 1
    const auto saved = saveState(plugin);
    EXPECT_EQ(std::string(saved.end() - 8, saved.end()), "(loaded)");
    plugin.flush({paramEvent(0, 400, 0.49)});
    const auto saved2 = saveState(plugin);
    EXPECT_EQ(std::string(saved2.end() - 12, saved2.end()), "qv-vellomire");
}

TEST_F(StateTest, NaNRecordsAreRefused) {
    StateBytes s;
    s.header(2, 2)
        .record(100, std::numeric_limits<double>::quiet_NaN())
        .record(501, -std::numeric_limits<double>::infinity())
        .str("")
        .str("")
        .str("");
    ASSERT_TRUE(loadState(plugin, s.b));
    // The NaN record is ignored, so id 100 keeps its earlier 0.5. Negative infinity is not refused
    // but clamped to -24.
    EXPECT_EQ(plugin.value(100), 0.5);
    EXPECT_EQ(plugin.value(501), -24.0);
}

} // namespace
