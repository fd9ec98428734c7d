// The built-in firmware table: each mode's program loads cleanly through the program loader, its
// HEX text has the assembler's exact form, and its panel description reads as the printed panel.

#include "control_names.h"
#include "control_names_printer.h"
#include "embedded_resources.h"
#include "fxcore_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace fxcoreplug {
namespace {

using namespace std::string_literals;
using Slot = ControlNames::Slot;
using Pot = ControlNames::PotSlot;

// Expected facts for one row of kEmbeddedPrograms; pot0 and pot2 are the only pot labels that
// differ between modes.
struct ProgramRow {
    int row;
    const char* name;
    // Exact length of the HEX text, line feeds included, so a single added or missing character
    // shows here.
    std::size_t hexBytes;
    std::size_t words;
    const char* firstPanelLine;
    const char* title; // NAME line
    const char* pot0;
    const char* pot2;
};

constexpr ProgramRow kExpectedPrograms[] = {
    {0, "qv-vellomire_0", 4452, 346, "; Vellomire pedal, mode 0: TOGG (toggle middle)",
     "Vellomire (TOGG)", "FALL", "RISE"},
    {1, "qv-vellomire_1", 4428, 343, "; Vellomire pedal, mode 1: MOM (toggle down)",
     "Vellomire (MOM)", "FALL", "RISE"},
    {2, "qv-vellomire_2", 4372, 336, "; Vellomire pedal, mode 2: WAVE (toggle up)",
     "Vellomire (WAVE)", "RATE", "DEPTH"},
};
// Keeps this table in step with the embedded one: adding a program without adding a row here fails
// to compile.
static_assert(std::size(kExpectedPrograms) == kEmbeddedProgramCount);

void PrintTo(const ProgramRow& r, std::ostream* os) {
    *os << r.name;
}

// Splits the text at each line feed. A trailing piece with no line feed is reported as a failure
// and dropped, so "a\nb" yields just "a" plus a failure, and an empty text yields no lines.
std::vector<std::string_view> linesEndedByLineFeed(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            ADD_FAILURE() << "text does not end with a line feed";
            break;
        }
        lines.push_back(text.substr(0, end));
        // Drops the line and its line feed, so the next search starts on the following line.
        text.remove_prefix(end + 1);
    }
    return lines;
}

ControlNames describedPanel(const ProgramRow& want) {
    // Starting from the parse of an empty text sets the parsed flag, as ControlNames::parse(text)
    // will. Every field not set below keeps its empty-text value.
    ControlNames r = ControlNames::parse("");
    r.name = want.title;
    r.panel = "vellomire";
    // Only POT3 is the mode selector; the other five pots are plain knobs.
    r.pots = {Pot{Slot::Pot, want.pot0, -1, -1}, Pot{Slot::Pot, "TONE", -1, -1},
              Pot{Slot::Pot, want.pot2, -1, -1}, Pot{Slot::Mode, "Wave/Togg/Mom", -1, -1},
              Pot{Slot::Pot, "TIME", -1, -1},    Pot{Slot::Pot, "SPACE", -1, -1}};
    r.tap = "TONE";
    r.switches[4] = "REVERB";
    r.userNames = {"TONE", "REVERB"};
    return r;
}

class EmbeddedProgramRow : public ::testing::TestWithParam<ProgramRow> {
protected:
    // GetParam().row is also the index of the table row under test.
    const EmbeddedProgram& row() const { return kEmbeddedPrograms[GetParam().row]; }
};

TEST_P(EmbeddedProgramRow, IsNamedForItsMode) {
    ASSERT_NE(row().name, nullptr);
    EXPECT_STREQ(row().name, GetParam().name);
}

TEST_P(EmbeddedProgramRow, LoadsWithoutErrorOrWarning) {
    ASSERT_NE(row().hexText, nullptr);
    fxcore::FXCoreProgram program;
    const fxcore::FXCoreProgram::Result result = program.loadFromText(row().hexText);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.warnings, std::vector<std::string>{});
    EXPECT_EQ(program.words.size(), GetParam().words);
}

// Nine MREG records, two CREG, one SFR, twenty-two PRG and the end record; 64 data bytes per
// record except the last of each section; upper-case digits; a line feed after every line.
TEST_P(EmbeddedProgramRow, HexTextHasTheAssemblersForm) {
    ASSERT_NE(row().hexText, nullptr);
    const std::string_view hex = row().hexText;

    EXPECT_EQ(hex.size(), GetParam().hexBytes);
    const std::vector<std::string_view> lines = linesEndedByLineFeed(hex);
    // 35 lines are 9 + 2 + 1 + 22 data records plus the end record.
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines.back(), ":00000001FF");
    const std::size_t recordsPerSection[] = {9, 2, 1, 22};
    // Record k of section s must sit at sectionStart[s] + 64 * k. For example, the second CREG
    // record is at 0x0800 + 64 = 0x0840.
    const unsigned sectionStart[] = {0x0000, 0x0800, 0x1000, 0x1800};
    std::size_t line = 0;
    for (std::size_t s = 0; s < 4; ++s) {
        for (std::size_t k = 0; k < recordsPerSection[s]; ++k, ++line) {
            const std::string_view rec = lines[line];
            SCOPED_TRACE("line " + std::to_string(line + 1) + ": " + std::string(rec));
            // Eleven characters are the least a record has: colon, two for the count, four for the
            // address, two for the type and two for the checksum.
            ASSERT_GE(rec.size(), 11u);
            EXPECT_EQ(rec[0], ':');
            EXPECT_TRUE(std::all_of(rec.begin() + 1, rec.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
            }));
            const unsigned count = std::stoul(std::string(rec.substr(1, 2)), nullptr, 16);
            const unsigned address = std::stoul(std::string(rec.substr(3, 4)), nullptr, 16);
            EXPECT_EQ(rec.substr(7, 2), "00") << "data record";
            // Each data byte takes two hex digits, so a full record of 64 bytes is 11 + 128 = 139
            // characters.
            EXPECT_EQ(rec.size(), 11 + 2 * count);
            EXPECT_EQ(address, sectionStart[s] + 64 * k);
            // Only the last record of each section may hold fewer than 64 bytes.
            if (k + 1 < recordsPerSection[s]) {
                EXPECT_EQ(count, 64u);
            }
        }
    }
}

// The panel description reads as the printed panel.
TEST_P(EmbeddedProgramRow, PanelReadsAsPrinted) {
    ASSERT_NE(row().panelText, nullptr);
    const std::string_view text = row().panelText;
    // A CR anywhere would fail here, so the text ends its lines with LF only.
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    const std::vector<std::string_view> lines = linesEndedByLineFeed(text);
    // Four leading comment lines and twelve control lines.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], GetParam().firstPanelLine);
    EXPECT_EQ(lines[1], ";");
    EXPECT_TRUE(lines[2].starts_with("; Names ")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("; toggle, ")) << lines[3];
    // The control lines word for word, blanks included.
    const std::string expected[12] = {
        "NAME    "s + GetParam().title,
        "PANEL   vellomire",
        "#POT0   "s + GetParam().pot0,
        "#POT1   TONE",
        "#POT2   "s + GetParam().pot2,
        "#POT3   mode   Wave/Togg/Mom",
        "#POT4   TIME",
        "#POT5   SPACE",
        "#TAP    TONE",
        "#SW4    REVERB",
        "#USER0  TONE",
        "#USER1  REVERB",
    };
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(lines[4 + i], expected[i]) << "line " << i + 5;
    // The whole text is parsed, comment lines included. Their first words after the markers are
    // not keys, so they must add nothing to the record.
    EXPECT_EQ(ControlNames::parse(text), describedPanel(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(ProgramTable, EmbeddedProgramRow, ::testing::ValuesIn(kExpectedPrograms),
                         [](const auto& info) { return "Row" + std::to_string(info.param.row); });

// The table carries a terminating row, just past kEmbeddedProgramCount, whose pointers are all
// null.
TEST(ProgramTable, EndsWithOneNullRow) {
    const EmbeddedProgram& end = kEmbeddedPrograms[kEmbeddedProgramCount];
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.hexText, nullptr);
    EXPECT_EQ(end.panelText, nullptr);
}

} // namespace
} // namespace fxcoreplug
