// The program-image loader: HEX record checks and line numbers, addressing, the four sections
// and their warnings, and handing a loaded program to the core.

#include "fxcore_core.h"
#include "fxcore_program.h"
#include "hex_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using fxcore::FXCoreCore;
using fxcore::FXCoreProgram;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testsupport::appendLE16;
using testsupport::appendLE32;
using testsupport::Bytes;
using testsupport::HexWriter;
using testsupport::le32;
using testsupport::withChecksum;

// Image windows as the assembler lays them out (HEX address = image offset).
constexpr std::uint16_t kMregAt = 0;
// Each section window is 2048 bytes, and the HEX address equals the image offset.
constexpr std::uint16_t kCregAt = 2048;
constexpr std::uint16_t kSfrAt = 4096;
constexpr std::uint16_t kPrgAt = 6144;

const std::string kNoEndOfFile = "No end-of-file record; the HEX may be truncated";
const std::string kMregChecksum = "MREG section checksum mismatch";
const std::string kCregChecksum = "CREG section checksum mismatch";
const std::string kSfrShort = "SFR section is shorter than the fixed 48 bytes; using defaults";
const std::string kSfrChecksum = "SFR section checksum mismatch";
const std::string kPrgChecksum = "PRG section checksum mismatch";
const std::string kNoProgram =
    "No program section at HEX address 6144; this does not look like an assembled FXCore program";
const std::string kEmptyProgram = "Program section is empty";

// Warning for a CREG section that does not hold exactly 16 registers.
std::string cregWarning(int count) {
    return "CREG section holds " + std::to_string(count) + " registers, expected 16";
}

// The fixed 48-byte SFR record, field by field.
struct SfrRecord {
    // Six 5-bit pot shifts start at bits 0, 5, 10, 15, 20 and 25.
    std::uint32_t shiftWord = 0;
    std::uint32_t rates[8] = {};  // LFO 0..3, ramp 0..1, tap maximum, tap period
    std::uint16_t counts[5] = {}; // tap hold, tap debounce, switch debounce, aux 0, aux 1
    std::uint8_t userOut = 0;
    std::uint8_t reserved = 0;

    // Serialises as 4 + 8 × 4 + 5 × 2 + 1 + 1 = 48 bytes in little-endian order, the fixed SFR
    // record length.
    [[nodiscard]] Bytes bytes() const {
        Bytes out;
        appendLE32(out, shiftWord);
        for (std::uint32_t r : rates) appendLE32(out, r);
        for (std::uint16_t c : counts) appendLE16(out, c);
        out.push_back(userOut);
        out.push_back(reserved);
        return out;
    }
};

// Arithmetic is unsigned, so a sequence wraps modulo 2^32 instead of overflowing.
std::vector<std::uint32_t> sequence(std::size_t n, std::uint32_t first, std::uint32_t step) {
    std::vector<std::uint32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = first + step * static_cast<std::uint32_t>(i);
    return v;
}

// Contents of the complete image below.
const std::vector<std::uint32_t> kMregValues = sequence(128, 0x80000001u, 0x01010101u);
// Starts at 0xFFFFFF00, so the registers load as negative int32 values, -256 and up.
const std::vector<std::uint32_t> kCregValues = sequence(16, 0xFFFFFF00u, 7);
const std::vector<std::uint32_t> kWords = {0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu};
SfrRecord completeSfr() {
    SfrRecord s;
    // Pot shifts 1, 2, 31, 0, 17, 30; bits 30 and 31 set but not part of any field.
    s.shiftWord = 1u | 2u << 5 | 31u << 10 | 0u << 15 | 17u << 20 | 30u << 25 | 3u << 30;
    // Every rate has bit 31 set, so each loads as a negative int32.
    for (int i = 0; i < 8; ++i) s.rates[i] = 0x80000000u + static_cast<std::uint32_t>(i);
    s.counts[0] = 0xFFFF; // zero-extended, never negative
    s.counts[1] = 1;
    s.counts[2] = 2;
    // 0x8000 loads as auxCount0 32768, which shows that counts are read unsigned.
    s.counts[3] = 0x8000;
    s.counts[4] = 4;
    s.userOut = 0xFE; // entry 0 off, entry 1 on; upper bits not read
    s.reserved = 0xAB;
    return s;
}

// A complete image as the built-in programs carry it, without its end-of-file record.
HexWriter completeImageBody() {
    HexWriter w;
    // Every section is followed by its two-byte checksum, so the complete image raises no warning.
    w.data(kMregAt, withChecksum(le32(kMregValues)));
    w.data(kCregAt, withChecksum(le32(kCregValues)));
    w.data(kSfrAt, withChecksum(completeSfr().bytes()));
    w.data(kPrgAt, withChecksum(le32(kWords)));
    return w;
}

// The smallest image that loads: one word and its checksum.
HexWriter minimalProgram() {
    HexWriter w;
    w.data(kPrgAt, withChecksum(le32({0xCAFEF00Du})));
    return w;
}

// Compares field by field, so a failure names the field and element that differ.
void expectPresetsEq(const FXCoreCore::Presets& actual, const FXCoreCore::Presets& expected) {
    EXPECT_THAT(actual.creg, ElementsAreArray(expected.creg));
    EXPECT_THAT(actual.mreg, ElementsAreArray(expected.mreg));
    EXPECT_THAT(actual.sfr, ElementsAreArray(expected.sfr));
    EXPECT_THAT(actual.userOutInit, ElementsAreArray(expected.userOutInit));
    EXPECT_EQ(actual.tapHoldSamples, expected.tapHoldSamples);
    EXPECT_EQ(actual.tapDebounceSamples, expected.tapDebounceSamples);
    EXPECT_EQ(actual.switchDebounceSamples, expected.switchDebounceSamples);
    EXPECT_EQ(actual.auxCount0, expected.auxCount0);
    EXPECT_EQ(actual.auxCount1, expected.auxCount1);
}

// ---------------------------------------------------------------------------------------------
// Default presets and a complete image

TEST(ProgramDefaults, DefaultPresetsSetPotShiftsTapLimitAndCounts) {
    // By default SFR 10 to 15 (the pot shifts) are 10, SFR 44 (tap maximum) is 32767 and every
    // other SFR is 0.
    const FXCoreCore::Presets p = FXCoreProgram::defaultPresets();
    for (int i = 0; i < 49; ++i) {
        const int expected = (i >= 10 && i <= 15) ? 10 : i == 44 ? 32767 : 0;
        EXPECT_EQ(p.sfr[i], expected) << "SFR" << i;
    }
    EXPECT_THAT(p.creg, ::testing::Each(0));
    EXPECT_THAT(p.mreg, ::testing::Each(0));
    EXPECT_THAT(p.userOutInit, ElementsAre(0, 0));
    EXPECT_EQ(p.tapHoldSamples, 36000);
    EXPECT_EQ(p.tapDebounceSamples, 480);
    EXPECT_EQ(p.switchDebounceSamples, 480);
    EXPECT_EQ(p.auxCount0, 2400);
    EXPECT_EQ(p.auxCount1, 960);
}

TEST(ProgramDefaults, NewProgramIsEmptyWithDefaultPresets) {
    const FXCoreProgram program;
    EXPECT_THAT(program.words, IsEmpty());
    EXPECT_THAT(program.name, IsEmpty());
    expectPresetsEq(program.presets, FXCoreProgram::defaultPresets());
    // A default Result is a failure with an empty error, so ok must be set by a successful load.
    const FXCoreProgram::Result result;
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, IsEmpty());
    EXPECT_THAT(result.warnings, IsEmpty());
}

// Each section in this image has a checksum and the program section has an end-of-file record, so
// a clean load must report no warnings.
TEST(ProgramImage, CompleteImageLoadsEverySectionWithoutWarnings) {
    FXCoreProgram program;
    const auto result = program.loadFromText(completeImageBody().endOfFile().text());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.error, IsEmpty());
    EXPECT_THAT(result.warnings, IsEmpty());
    EXPECT_EQ(program.words, kWords);

    FXCoreCore::Presets expected = FXCoreProgram::defaultPresets();
    for (int i = 0; i < 128; ++i) expected.mreg[i] = static_cast<std::int32_t>(kMregValues[i]);
    for (int i = 0; i < 16; ++i) expected.creg[i] = static_cast<std::int32_t>(kCregValues[i]);
    const int shifts[6] = {1, 2, 31, 0, 17, 30};
    for (int i = 0; i < 6; ++i) expected.sfr[10 + i] = shifts[i];
    // Rates go to SFR 28 to 31 (LFO 0 to 3), 32 to 33 (ramps) and 44 to 45 (tap maximum and
    // period).
    const int rateSfrs[8] = {28, 29, 30, 31, 32, 33, 44, 45};
    for (int i = 0; i < 8; ++i)
        expected.sfr[rateSfrs[i]] = static_cast<std::int32_t>(0x80000000u + i);
    expected.tapHoldSamples = 65535;
    expected.tapDebounceSamples = 1;
    expected.switchDebounceSamples = 2;
    expected.auxCount0 = 32768;
    expected.auxCount1 = 4;
    // 0xFE has bit 0 clear and bit 1 set, which gives start states 0 and 1.
    expected.userOutInit[0] = 0;
    expected.userOutInit[1] = 1;
    expectPresetsEq(program.presets, expected);
}

TEST(ProgramImage, UserOutputStartStatesComeFromBitsZeroAndOne) {
    const std::pair<std::uint8_t, std::array<int, 2>> cases[] = {
        {0x00, {0, 0}}, {0x01, {1, 0}}, {0x02, {0, 1}}, {0x03, {1, 1}}, {0xFC, {0, 0}}};
    for (const auto& [byte, expected] : cases) {
        SfrRecord sfr;
        sfr.userOut = byte;
        FXCoreProgram program;
        const auto result = program.loadFromText(
            minimalProgram().data(kSfrAt, withChecksum(sfr.bytes())).endOfFile().text());
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_THAT(program.presets.userOutInit, ElementsAreArray(expected))
            << "byte " << int(byte);
    }
}

TEST(ProgramImage, ReloadStartsFromScratchAndKeepsTheName) {
    FXCoreProgram program;
    program.name = "Hall";
    ASSERT_TRUE(program.loadFromText(completeImageBody().endOfFile().text()).ok);

    // The second image has no other sections, so every preset returns to its default, and the name
    // set before the first load stays.
    const auto second = program.loadFromText(minimalProgram().endOfFile().text());
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_THAT(program.words, ElementsAre(0xCAFEF00Du));
    expectPresetsEq(program.presets, FXCoreProgram::defaultPresets());
    EXPECT_EQ(program.name, "Hall");

    // A failed load still clears the words but leaves the name.
    const auto third = program.loadFromText("garbage");
    EXPECT_FALSE(third.ok);
    EXPECT_THAT(program.words, IsEmpty());
    EXPECT_EQ(program.name, "Hall");
}

// ---------------------------------------------------------------------------------------------
// Record checks and line numbers

struct FaultCase {
    const char* name;
    std::string text;
    std::string error;
};

// A valid record ahead of each fault shows that earlier good lines do not survive a fault.
const std::string kGood = ":0400000001020304F2";

// Each case is a text, the exact error it must give, and a name used as the test suffix.
// ":0200000001FD" declares two data bytes but holds only a checksum, so it is truncated. In
// ":0100000001X0" the one data byte is 01, and the two checksum characters that follow are not
// hex.
std::vector<FaultCase> faultCases() {
    return {
        // Each of the seven checks.
        {"NoColon", "00000001FF", "Line 1: record does not start with ':'"},
        {"TooShort", ":00000001F", "Line 1: record too short"},
        {"BadHeaderCount", ":0G000001FF", "Line 1: bad record header"},
        {"BadHeaderAddress", ":00000Z01FF", "Line 1: bad record header"},
        {"BadHeaderType", ":0000000GFF", "Line 1: bad record header"},
        {"Truncated", ":0200000001FD", "Line 1: truncated record"},
        {"BadDataByte", ":0200000001G0FD", "Line 1: bad data byte"},
        {"MissingChecksumHigh", ":0100000001X0", "Line 1: missing checksum"},
        {"MissingChecksumLow", ":01000000010X", "Line 1: missing checksum"},
        {"ChecksumMismatch", ":00000001FE", "Line 1: record checksum mismatch"},
        {"ChecksumMismatchInData", ":0400000001020305F2", "Line 1: record checksum mismatch"},
        // The checks run in order: the first failing one names the fault.
        {"ShortBeatsBadHeader", ":GG", "Line 1: record too short"},
        {"BadHeaderBeatsTruncated", ":FF00000G00", "Line 1: bad record header"},
        {"TruncatedBeatsBadData", ":04000000ZZZZ00", "Line 1: truncated record"},
        {"BadDataBeatsMissingChecksum", ":01000000ZZQQ", "Line 1: bad data byte"},
        {"TextBeforeTheColon", "x:00000001FF", "Line 1: record does not start with ':'"},
        // Line numbers: every piece between LF and CR counts, empty and blank ones included.
        {"ThirdLineLf", kGood + "\n" + kGood + "\nbad\n", "Line 3: record does not start with ':'"},
        {"ThirdLineCrLf", kGood + "\r\n" + kGood + "\r\nbad\r\n",
         "Line 5: record does not start with ':'"},
        {"ThirdLineCr", kGood + "\r" + kGood + "\rbad\r", "Line 3: record does not start with ':'"},
        {"ThirdLineLfCr", kGood + "\n\r" + kGood + "\n\rbad",
         "Line 5: record does not start with ':'"},
        {"BlankLinesCount", "\n   \n\t\v\f\nbad", "Line 4: record does not start with ':'"},
        {"LastPieceWithoutLineEnd", kGood + "\n:00", "Line 2: record too short"},
        {"FaultAfterCompleteImage", completeImageBody().raw(":00000001FE").text("\r\n"),
         "Line " + std::to_string(2 * completeImageBody().lines.size() + 1) +
             ": record checksum mismatch"},
        // Bytes of 0x80 and above are not white space and not hex digits.
        {"HighByteBeforeColon", "\xA0:00000001FF", "Line 1: record does not start with ':'"},
        {"HighByteInHeader",
         ":00\xC3\xA9"
         "0001FF",
         "Line 1: bad record header"},
        {"HighByteInData",
         ":01000000\xFF"
         "0FF",
         "Line 1: bad data byte"},
        {"NulByteInsideTheRecord", std::string(":00000001\0FF", 12), "Line 1: missing checksum"},
    };
}

// Test listings show the case name, not the bytes of the case.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordFault : public ::testing::TestWithParam<FaultCase> {};

// Ends the load with an error that names the line.
TEST_P(RecordFault, EndsTheLoad) {
    FXCoreProgram program;
    // Words and a preset are filled in first, so the checks after the load show that a fault
    // clears everything, even after good records.
    program.words = {1, 2, 3};
    program.presets.mreg[5] = 99;
    const auto result = program.loadFromText(GetParam().text);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, GetParam().error);
    EXPECT_THAT(result.warnings, IsEmpty());
    EXPECT_THAT(program.words, IsEmpty());
    expectPresetsEq(program.presets, FXCoreProgram::defaultPresets());
}

// The fourth argument names each instance after its case instead of after an index.
INSTANTIATE_TEST_SUITE_P(Checks, RecordFault, ::testing::ValuesIn(faultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordLines, CharactersAfterTheChecksumAreNotLookedAt) {
    FXCoreProgram program;
    // The explicit length 27 keeps the NUL and the text after it in the string.
    const auto result = program.loadFromText(
        minimalProgram().raw(std::string(":00000001FF\0 trailing; junk", 27)).text());
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.warnings, IsEmpty());
}

TEST(RecordLines, LowerCaseIndentedAndPaddedRecordsAreAccepted) {
    std::string record = minimalProgram().lines.front();
    for (char& c : record) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The image record is lower-cased, led by spaces and a tab, and trailed by white space. The
    // end-of-file record has trailing spaces and no final line end.
    const std::string text = "  \t" + record + " \t\v\f\n\t:00000001ff  ";
    FXCoreProgram program;
    const auto result = program.loadFromText(text);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.warnings, IsEmpty());
    EXPECT_THAT(program.words, ElementsAre(0xCAFEF00Du));
}

TEST(RecordLines, EveryLineEndStyleLoadsTheSameImage) {
    // The last style makes empty pieces between records, which must be skipped without error.
    for (const std::string lineEnd : {"\n", "\r\n", "\r", "\n\r", "\r\r\n\n"}) {
        FXCoreProgram program;
        const auto result = program.loadFromText(completeImageBody().endOfFile().text(lineEnd));
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_THAT(result.warnings, IsEmpty());
        EXPECT_EQ(program.words, kWords);
    }
}

TEST(RecordLines, LongestRecordOf255BytesIsDecoded) {
    Bytes block(255);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    HexWriter w;
    w.record(0x00, kPrgAt, block).endOfFile();
    // The line is ':' + 8 header characters + 510 data characters + 2 checksum characters = 2 ×
    // 255 + 11.
    ASSERT_EQ(w.lines.front().size(), 2u * 255 + 11);
    FXCoreProgram program;
    const auto result = program.loadFromText(w.text());
    ASSERT_TRUE(result.ok) << result.error;
    // 255 bytes: 63 words, the checksum read at 252..253 (bytes 0xFC 0xFD).
    ASSERT_EQ(program.words.size(), 63u);
    EXPECT_EQ(program.words[0], 0x03020100u);
    EXPECT_EQ(program.words[62], 0xFBFAF9F8u);
    // Bytes 252 and 253 give 0xFDFC, which does not match the 16-bit sum of bytes 0 to 251, so the
    // section loads with a checksum warning.
    EXPECT_THAT(result.warnings, ElementsAre(kPrgChecksum));
}

// ---------------------------------------------------------------------------------------------
// End of file

TEST(EndOfFile, EmptyTextHasNoProgramAndNoEndOfFile) {
    FXCoreProgram program;
    // Empty text gives two answers: the error for the missing program and the warning for the
    // missing end-of-file record.
    const auto result = program.loadFromText("");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, kNoProgram);
    EXPECT_THAT(result.warnings, ElementsAre(kNoEndOfFile));
}

TEST(EndOfFile, OnlyTheEndOfFileRecordHasNoProgramAndNoWarning) {
    FXCoreProgram program;
    const auto result = program.loadFromText(":00000001FF\n");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, kNoProgram);
    EXPECT_THAT(result.warnings, IsEmpty());
}

TEST(EndOfFile, NothingAfterItIsRead) {
    HexWriter w = minimalProgram();
    // After the end-of-file record come a line that is not a record and a data record that would
    // replace the program. Neither is read.
    w.endOfFile().raw("not a record").data(kPrgAt, withChecksum(le32({1, 2, 3})));
    FXCoreProgram program;
    const auto result = program.loadFromText(w.text());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.warnings, IsEmpty());
    EXPECT_THAT(program.words, ElementsAre(0xCAFEF00Du));
}

TEST(EndOfFile, MissingRecordIsOnlyAWarning) {
    FXCoreProgram program;
    const auto result = program.loadFromText(completeImageBody().text());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.warnings, ElementsAre(kNoEndOfFile));
    EXPECT_EQ(program.words, kWords);
}

// ---------------------------------------------------------------------------------------------
// Addressing

TEST(Addressing, ExtendedLinearAddressMovesLaterDataOutOfTheImage) {
    HexWriter w;
    // Upper address 1 moves the record to 0x10000 + 6144, outside the image, so no program section
    // exists.
    w.extendedLinearAddress(1).data(kPrgAt, withChecksum(le32({5}))).endOfFile();
    FXCoreProgram program;
    const auto result = program.loadFromText(w.text());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, kNoProgram);
    EXPECT_THAT(result.warnings, IsEmpty());
}

TEST(Addressing, ExtendedLinearAddressZeroComesBack) {
    HexWriter w;
    w.extendedLinearAddress(1).data(kPrgAt, withChecksum(le32({5})));
    // Upper address 0 returns the base to the image. Only the second record's word lands in the
    // program section.
    w.extendedLinearAddress(0).data(kPrgAt, withChecksum(le32({6}))).endOfFile();
    FXCoreProgram program;
    ASSERT_TRUE(program.loadFromText(w.text()).ok);
    EXPECT_THAT(program.words, ElementsAre(6u));
}

TEST(Addressing, ExtendedSegmentAddressIsSixteenTimesTheSegment) {
    HexWriter w;
    // Segment 384 × 16 = 6144, so data at address 0 lands on the program section.
    w.extendedSegmentAddress(kPrgAt / 16).data(0, withChecksum(le32({7, 8}))).endOfFile();
    FXCoreProgram program;
    const auto result = program.loadFromText(w.text());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(program.words, ElementsAre(7u, 8u));
}

TEST(Addressing, OffsetsWrapAroundTheTopOfTheAddressSpace) {
    // Base 0xFFFF0000 + address 0xFFFF is the last address; the bytes after it land at 0 on.
    Bytes bytes = {0xEE};
    const Bytes mreg = withChecksum(le32({0x11223344u}));
    bytes.insert(bytes.end(), mreg.begin(), mreg.end());
    HexWriter w = minimalProgram();
    w.extendedLinearAddress(0xFFFF).record(0x00, 0xFFFF, bytes).endOfFile();
    FXCoreProgram program;
    const auto result = program.loadFromText(w.text());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.warnings, IsEmpty());
    EXPECT_EQ(program.presets.mreg[0], 0x11223344);
}

TEST(Addressing, AddressRecordsOfOtherLengthsAndOtherTypesAreIgnored) {
    HexWriter w;
    // The ignored address records carry no expected length or type. The type 0x42 record points at
    // the program section, yet its bytes must not appear there.
    w.record(0x02, 0, {0x01});                   // segment with 1 byte
    w.record(0x04, 0, {0x00, 0x01, 0x00});       // linear with 3 bytes
    w.record(0x04, 0, {});                       // linear with none
    w.record(0x03, 0, {0x00, 0x00, 0x12, 0x34}); // start segment address
    w.record(0x05, 0, {0x00, 0x00, 0x12, 0x34}); // start linear address
    w.record(0x42, kPrgAt, {0xFF, 0xFF});        // unknown type: carries no data
    w.data(kPrgAt, withChecksum(le32({9}))).endOfFile();
    FXCoreProgram program;
    const auto result = program.loadFromText(w.text());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.warnings, IsEmpty());
    EXPECT_THAT(program.words, ElementsAre(9u));
}

TEST(Addressing, LaterRecordsOverwriteEarlierOnes) {
    HexWriter w = minimalProgram();
    // Both records write at the same address, and the second one's word and checksum replace the
    // first.
    w.data(kPrgAt, withChecksum(le32({0x01020304u}))).endOfFile();
    FXCoreProgram program;
    const auto result = program.loadFromText(w.text());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.warnings, IsEmpty());
    EXPECT_THAT(program.words, ElementsAre(0x01020304u));
}

TEST(Addressing, LastImageByteKeptAndTheRestDropped) {
    HexWriter w;
    // 0x00 lands on offset 10241, the last image byte, and 0x77 at 10242 falls outside and is
    // dropped.
    w.data(10241, {0x00, 0x77}).endOfFile();
    FXCoreProgram program;
    const auto result = program.loadFromText(w.text());
    ASSERT_TRUE(result.ok) << result.error;
    // 4098 bytes: 1024 zero words; checksum at 10240..10241 is 0, the sum of 4096 zeros.
    EXPECT_EQ(program.words, std::vector<std::uint32_t>(1024, 0));
    EXPECT_THAT(result.warnings, IsEmpty());
}

TEST(Addressing, UnwrittenBytesInsideASectionReadAsZero) {
    HexWriter w;
    // The four bytes at +4 to +7 are never written, so they read as zero and form the middle word.
    w.data(kPrgAt, le32({0x0A0B0C0Du}));
    w.data(kPrgAt + 8, le32({0x01020304u}));
    Bytes checksum;
    // Sum of bytes = 10 + 11 + 12 + 13 + 1 + 2 + 3 + 4 = 56. The zero gap adds nothing.
    appendLE16(checksum, 0x0A + 0x0B + 0x0C + 0x0D + 1 + 2 + 3 + 4);
    w.data(kPrgAt + 12, checksum).endOfFile();
    FXCoreProgram program;
    const auto result = program.loadFromText(w.text());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.warnings, IsEmpty());
    EXPECT_THAT(program.words, ElementsAre(0x0A0B0C0Du, 0u, 0x01020304u));
}

// ---------------------------------------------------------------------------------------------
// Section sizes and warnings

struct SectionCase {
    const char* name;
    // addSections writes some sections, warnings is the exact list expected, and check inspects
    // the loaded presets.
    std::function<void(HexWriter&)> addSections; // written ahead of a one-word program
    std::vector<std::string> warnings;
    std::function<void(const FXCoreCore::Presets&)> check;
};

Bytes zeros(std::size_t n) {
    return Bytes(n, 0);
}

std::vector<SectionCase> sectionCases() {
    const auto defaults = FXCoreProgram::defaultPresets();
    const auto expectDefaults = [defaults](const FXCoreCore::Presets& p) {
        expectPresetsEq(p, defaults);
    };
    return {
        // MREG
        {"MregOneByteIsNotChecked",
         [](HexWriter& w) { w.data(kMregAt, {0x55}); },
         {},
         expectDefaults},
        {"MregTwoToFiveBytesExpectAZeroChecksum",
         [](HexWriter& w) {
             // Five bytes hold no four-byte value next to a checksum. The checksum at 0 and 1
             // reads 0, the sum of no bytes, so it matches.
             w.data(kMregAt, {0, 0, 0x55, 0x55, 0x55});
         },
         {},
         expectDefaults},
        {"MregTwoToFiveBytesWithNonZeroStart",
         [](HexWriter& w) {
             // The checksum reads 1 against a sum of 0, so it warns, and no value loads.
             w.data(kMregAt, {1, 0});
         },
         {kMregChecksum},
         expectDefaults},
        {"MregPartialLoadsItsValues",
         [](HexWriter& w) {
             w.data(kMregAt, withChecksum(le32({0xFFFFFFFFu, 2, 3})));
         },
         {},
         [](const FXCoreCore::Presets& p) {
             EXPECT_THAT(std::vector<int>(p.mreg, p.mreg + 4), ElementsAre(-1, 2, 3, 0));
         }},
        {"MregOddTailIsCoveredByNoValue",
         [](HexWriter& w) {
             Bytes b = withChecksum(le32({0x01020304u}));
             b.push_back(0xAA); // 7 bytes: one value, checksum still at 4
             w.data(kMregAt, b);
         },
         {},
         [](const FXCoreCore::Presets& p) { EXPECT_EQ(p.mreg[0], 0x01020304); }},
        {"MregBadChecksum",
         [](HexWriter& w) {
             // The checksum reads 0 but the value bytes sum to 11. The values still load, and only
             // a warning is added.
             w.data(kMregAt, le32({5, 6})).data(kMregAt + 8, {0, 0});
         },
         {kMregChecksum},
         [](const FXCoreCore::Presets& p) { EXPECT_EQ(p.mreg[1], 6); }},
        {"MregLongerThanFullReadsChecksumAt512",
         [](HexWriter& w) {
             w.data(kMregAt, withChecksum(le32(sequence(128, 1, 1))));
             // The byte at 1000 lengthens the section, but only 128 values are read and the
             // checksum stays at 512.
             w.data(kMregAt + 1000, {0xFF});
         },
         {},
         [](const FXCoreCore::Presets& p) { EXPECT_EQ(p.mreg[127], 128); }},
        // CREG
        {"CregTenBytesLoadsTwoRegisters",
         [](HexWriter& w) {
             // Ten bytes give two registers and a checksum; a short section loads and warns.
             w.data(kCregAt, withChecksum(le32({0x11, 0x22})));
         },
         {cregWarning(2)},
         [](const FXCoreCore::Presets& p) {
             EXPECT_THAT(std::vector<int>(p.creg, p.creg + 3), ElementsAre(0x11, 0x22, 0));
         }},
        {"CregOneByteHoldsNoRegisterAndIsNotChecked",
         [](HexWriter& w) { w.data(kCregAt, {0x55}); },
         {cregWarning(0)},
         expectDefaults},
        {"CregShortWithBadChecksum",
         [](HexWriter& w) {
             // One register and its checksum of 1 against a sum of 3: a count warning, then a
             // checksum warning.
             w.data(kCregAt, le32({3})).data(kCregAt + 4, {1, 0});
         },
         {cregWarning(1), kCregChecksum},
         [](const FXCoreCore::Presets& p) { EXPECT_EQ(p.creg[0], 3); }},
        {"CregFullWithBadChecksum",
         [](HexWriter& w) {
             Bytes b = withChecksum(le32(sequence(16, 1, 1)));
             // Byte 64 is the low byte of the checksum that follows the 16 registers.
             b[64] ^= 1;
             w.data(kCregAt, b);
         },
         {kCregChecksum},
         [](const FXCoreCore::Presets& p) { EXPECT_EQ(p.creg[15], 16); }},
        {"CregLongerThanFullReadsChecksumAt64",
         [](HexWriter& w) {
             Bytes b = withChecksum(le32(sequence(16, 100, 1)));
             // Four extra bytes after the checksum neither add a register nor move the checksum.
             appendLE32(b, 0xDEADBEEFu);
             w.data(kCregAt, b);
         },
         {},
         [](const FXCoreCore::Presets& p) {
             EXPECT_EQ(p.creg[0], 100);
             EXPECT_EQ(p.creg[15], 115);
         }},
        // SFR
        {"Sfr47BytesKeepsDefaults",
         [](HexWriter& w) { w.data(kSfrAt, Bytes(47, 0x11)); },
         {kSfrShort},
         expectDefaults},
        {"SfrOneByteKeepsDefaults",
         [](HexWriter& w) { w.data(kSfrAt + 0, {0}); },
         {kSfrShort},
         expectDefaults},
        {"Sfr48BytesLoadsWithoutChecksum",
         [](HexWriter& w) { w.data(kSfrAt, zeros(48)); },
         {},
         [](const FXCoreCore::Presets& p) {
             EXPECT_EQ(p.sfr[10], 0);
             EXPECT_EQ(p.sfr[44], 0);
             EXPECT_EQ(p.tapHoldSamples, 0);
             EXPECT_EQ(p.auxCount1, 0);
         }},
        {"Sfr49BytesLoadsWithoutChecksum",
         [](HexWriter& w) {
             // Bytes 36 to 37 are the tap hold count. Byte 48, past the record, is a lone checksum
             // byte and is not checked.
             Bytes b = zeros(49);
             b[48] = 0x99;
             b[36] = 7;
             w.data(kSfrAt, b);
         },
         {},
         [](const FXCoreCore::Presets& p) { EXPECT_EQ(p.tapHoldSamples, 7); }},
        {"Sfr50BytesIsChecked",
         [](HexWriter& w) {
             Bytes b = withChecksum(zeros(48));
             // Bytes 48 and 49 are the checksum. Setting the high byte to 1 gives 0x0100 against a
             // sum of 0.
             b[49] = 1;
             w.data(kSfrAt, b);
         },
         {kSfrChecksum},
         [](const FXCoreCore::Presets& p) { EXPECT_EQ(p.sfr[15], 0); }},
        {"SfrOnlyItsOwnEntriesChange",
         [](HexWriter& w) { w.data(kSfrAt, withChecksum(Bytes(48, 0xFF))); },
         {},
         [defaults](const FXCoreCore::Presets& p) {
             for (int i = 0; i < 49; ++i) {
                 const bool loaded =
                     (i >= 10 && i <= 15) || (i >= 28 && i <= 33) || i == 44 || i == 45;
                 // With every byte 0xFF, each 5-bit shift loads as 31, each rate as -1, and SFRs
                 // the record does not map keep their defaults.
                 EXPECT_EQ(p.sfr[i], loaded ? (i <= 15 ? 31 : -1) : defaults.sfr[i]) << i;
             }
             EXPECT_EQ(p.switchDebounceSamples, 65535);
             // Bits 0 and 1 of 0xFF set both user outputs.
             EXPECT_THAT(p.userOutInit, ElementsAre(1, 1));
             EXPECT_THAT(p.creg, ::testing::Each(0));
             EXPECT_THAT(p.mreg, ::testing::Each(0));
         }},
    };
}

void PrintTo(const SectionCase& c, std::ostream* os) {
    *os << c.name;
}

class SectionSize : public ::testing::TestWithParam<SectionCase> {};

// Loads and warns as the section length says.
TEST_P(SectionSize, Loads) {
    HexWriter w;
    GetParam().addSections(w);
    // A one-word program with a matching checksum follows each case's sections, so the load
    // succeeds and the words are always {1}.
    w.data(kPrgAt, withChecksum(le32({1}))).endOfFile();
    FXCoreProgram program;
    const auto result = program.loadFromText(w.text());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.warnings, GetParam().warnings);
    EXPECT_THAT(program.words, ElementsAre(1u));
    GetParam().check(program.presets);
}

INSTANTIATE_TEST_SUITE_P(Sections, SectionSize, ::testing::ValuesIn(sectionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct ProgramSizeCase {
    std::size_t bytes; // PRG section length
    // Word count is (bytes − 2) / 4, rounded down. Sections of 1 to 5 bytes give 0 words.
    std::size_t words; // 0 = "Program section is empty"
};

TEST(ProgramSection, WordCountFollowsTheSectionLength) {
    const ProgramSizeCase cases[] = {
        {1, 0}, {2, 0}, {5, 0}, {6, 1}, {9, 1}, {10, 2}, {4 * 1023 + 2, 1023}, {4098, 1024}};
    for (const auto& c : cases) {
        // Bytes all 0: every checksum matches whatever its position.
        HexWriter w;
        w.data(kPrgAt, zeros(c.bytes)).endOfFile();
        FXCoreProgram program;
        const auto result = program.loadFromText(w.text());
        EXPECT_EQ(result.ok, c.words > 0) << c.bytes;
        EXPECT_EQ(result.error, c.words > 0 ? "" : kEmptyProgram) << c.bytes;
        EXPECT_EQ(program.words.size(), c.words) << c.bytes;
        EXPECT_THAT(result.warnings, IsEmpty()) << c.bytes;
    }
}

TEST(ProgramSection, ChecksumFollowsTheLastWordLoaded) {
    // 9 bytes: one word, checksum at 4..5, two bytes after it ignored.
    HexWriter w;
    // The checksum sits right after the last whole word, at bytes 4 to 5. The three 0xFF bytes
    // after it fill no word.
    Bytes b = withChecksum(le32({0x00000102u}));
    b.insert(b.end(), {0xFF, 0xFF, 0xFF});
    w.data(kPrgAt, b).endOfFile();
    FXCoreProgram program;
    auto result = program.loadFromText(w.text());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.warnings, IsEmpty());

    // Flipping bit 7 of the checksum's low byte gives a warning but the same word.
    b[4] ^= 0x80;
    HexWriter bad;
    bad.data(kPrgAt, b).endOfFile();
    result = program.loadFromText(bad.text());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.warnings, ElementsAre(kPrgChecksum));
    EXPECT_THAT(program.words, ElementsAre(0x102u));
}

TEST(ProgramSection, MissingOrEmptyProgramKeepsOtherSections) {
    for (const bool empty : {false, true}) {
        HexWriter w;
        // Four MREG bytes and a checksum of 1 against 42 give a warning, while the value still
        // loads.
        w.data(kMregAt, le32({42})).data(kMregAt + 4, {1, 0}); // bad checksum
        w.data(kCregAt, withChecksum(le32({7})));
        // 20 SFR bytes are under 48, so the pot shift defaults remain.
        w.data(kSfrAt, Bytes(20, 0));
        // One byte at +2 makes a 3-byte program section, too short for a word, so the section is
        // empty.
        if (empty) w.data(kPrgAt + 2, {0x12});
        FXCoreProgram program;
        program.words = {1};
        const auto result = program.loadFromText(w.text());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, empty ? kEmptyProgram : kNoProgram);
        EXPECT_THAT(result.warnings,
                    ElementsAre(kNoEndOfFile, kMregChecksum, cregWarning(1), kSfrShort));
        EXPECT_THAT(program.words, IsEmpty());
        EXPECT_EQ(program.presets.mreg[0], 42);
        EXPECT_EQ(program.presets.creg[0], 7);
        EXPECT_EQ(program.presets.sfr[10], 10);
    }
}

TEST(Warnings, StandInTheOrderEndOfFileMregCregSfrPrg) {
    HexWriter w;
    // Written in reverse order so that the warning order cannot follow the text order.
    Bytes prg = withChecksum(le32({1, 2}));
    // Byte 8 is the low byte of the checksum after two words.
    prg[8] ^= 1;
    w.data(kPrgAt, prg);
    Bytes sfr = withChecksum(zeros(48));
    // Byte 48 is the checksum's low byte after the 48 zero bytes.
    sfr[48] = 1;
    w.data(kSfrAt, sfr);
    // Two CREG registers give the count warning, and a zero checksum against 3 adds a checksum
    // warning.
    w.data(kCregAt, le32({1, 2})).data(kCregAt + 8, {0, 0});
    // One MREG value of 1 against a zero checksum.
    w.data(kMregAt, le32({1})).data(kMregAt + 4, {0, 0});

    FXCoreProgram program;
    const auto result = program.loadFromText(w.text());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.warnings, ElementsAre(kNoEndOfFile, kMregChecksum, cregWarning(2),
                                             kCregChecksum, kSfrChecksum, kPrgChecksum));
}

// ---------------------------------------------------------------------------------------------
// Applying to a core

TEST(ApplyTo, CoreTakesPresetsAndWords) {
    FXCoreProgram program;
    ASSERT_TRUE(program.loadFromText(completeImageBody().endOfFile().text()).ok);
    FXCoreCore core;
    program.applyTo(core);
    EXPECT_TRUE(core.programLoaded);
    // Three words are copied, and the program slot after them stays zero.
    EXPECT_EQ(core.programLength, 3);
    EXPECT_THAT(std::vector<std::uint32_t>(core.program, core.program + 4),
                ElementsAre(kWords[0], kWords[1], kWords[2], 0u));
    expectPresetsEq(core.presets, program.presets);
    EXPECT_EQ(core.creg[3], program.presets.creg[3]);
    EXPECT_EQ(core.mreg[127], program.presets.mreg[127]);
    EXPECT_EQ(core.readSFR(28), program.presets.sfr[28]);
    // userOut starts from the SFR byte 0xFE, bit 0 clear and bit 1 set.
    EXPECT_THAT(core.userOut, ElementsAre(0, 1));
}

TEST(ApplyTo, ProgramWithoutWordsLeavesTheCoreIdle) {
    FXCoreProgram loaded;
    ASSERT_TRUE(loaded.loadFromText(minimalProgram().endOfFile().text()).ok);
    FXCoreCore core;
    loaded.applyTo(core);
    ASSERT_TRUE(core.programLoaded);

    FXCoreProgram failed;
    EXPECT_FALSE(failed.loadFromText("").ok);
    // Applying a program with no words clears the loaded flag and the length, even after a program
    // was loaded.
    failed.applyTo(core);
    EXPECT_FALSE(core.programLoaded);
    EXPECT_EQ(core.programLength, 0);
}

// ---------------------------------------------------------------------------------------------
// Robustness: any text is an answer, never a crash (run under the sanitizers)

void expectConsistent(const FXCoreProgram& program, const FXCoreProgram::Result& result) {
    if (result.ok) {
        EXPECT_THAT(result.error, IsEmpty());
        EXPECT_GE(program.words.size(), 1u);
        EXPECT_LE(program.words.size(), 1024u);
    } else {
        EXPECT_THAT(result.error, ::testing::Not(IsEmpty()));
        EXPECT_THAT(program.words, IsEmpty());
    }
    // Six is one warning each for end of file, MREG, CREG count, CREG checksum, SFR and PRG.
    EXPECT_LE(result.warnings.size(), 6u);
}

TEST(Robustness, MutatedImagesAndRandomBytesGiveAConsistentAnswer) {
    std::mt19937 rng(12345);
    // CR LF endings give the edits more line-end characters to break.
    const std::string base = completeImageBody().endOfFile().text("\r\n");
    const char alphabet[] = ":0123456789ABCDEFabcdefXx \t\r\n\x80\xFF";
    for (int round = 0; round < 3000; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            // Each edit overwrites one character from the alphabet, erases up to 39 characters,
            // inserts any byte, or cuts the text at that point.
            switch (rng() % 4) {
            case 0:
                text[at] = alphabet[rng() % (sizeof alphabet - 1)];
                break;
            case 1:
                text.erase(at, rng() % 40);
                break;
            case 2:
                text.insert(at, 1, static_cast<char>(rng()));
                break;
            default:
                text.resize(at);
                break;
            }
        }
        FXCoreProgram program;
        const auto result = program.loadFromText(text);
        expectConsistent(program, result);
        // Stops at the first failing round and names it, so one broken text does not produce
        // thousands of failures.
        if (::testing::Test::HasFailure()) FAIL() << "round " << round;
    }
    for (int round = 0; round < 500; ++round) {
        std::string text(rng() % 600, '\0');
        for (char& c : text) c = static_cast<char>(rng());
        // The leading ':' gets random text past the first check and into the record parser.
        if (!text.empty()) text[0] = ':';
        FXCoreProgram program;
        expectConsistent(program, program.loadFromText(text));
    }
}

TEST(Robustness, ManyEmptyLinesAreCountedPastSixtyFiveThousand) {
    // 70000 CR characters make 70000 empty pieces before "bad", which is piece 70001. The line
    // count must exceed 16 bits.
    const std::string text = std::string(70000, '\r') + "bad";
    FXCoreProgram program;
    EXPECT_EQ(program.loadFromText(text).error, "Line 70001: record does not start with ':'");
}

} // namespace
