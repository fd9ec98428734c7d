// Panel descriptions: how each kind of line lands in the record, and what the accessors answer
// for described, undescribed and half-described programs.

#include "control_names.h"
#include "control_names_printer.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace fxcoreplug {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using Slot = ControlNames::Slot;
using Pot = ControlNames::PotSlot;

// Each case: a text, and the change it makes to the record that an empty text gives.
struct LineCase {
    // Printed as the case's name and used as the test-name suffix, so each label must be unique
    // and made only of letters, digits and underscores, as GoogleTest requires of parameter names.
    const char* label;
    // Held as a std::string rather than a C string so that an embedded NUL, as in "a\0b"s, reaches
    // the parser.
    std::string text;
    // Applied to the record that parsing an empty text gives; an empty lambda asserts that the
    // text leaves that record exactly as it was.
    std::function<void(ControlNames&)> change;
};

// GoogleTest finds this overload by argument-dependent lookup and prints only the label, instead
// of a raw byte dump of a struct that holds a std::function.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.label;
}

const std::vector<LineCase>& lineCases() {
    // Built once on the first call and kept for the life of the program, so the reference returned
    // to ValuesIn stays valid.
    static const std::vector<LineCase> cases = {
        // Keys and separators.
        {"NameSetsName", "NAME Fuzz Face", [](auto& r) { r.name = "Fuzz Face"; }},
        {"TitleIsAnotherName", "TITLE Fuzz", [](auto& r) { r.name = "Fuzz"; }},
        {"KeyIsCaseInsensitive", "pAnEl vellomire", [](auto& r) { r.panel = "vellomire"; }},
        {"TabSeparates", "TAP\tTempo", [](auto& r) { r.tap = "Tempo"; }},
        {"ValueKeepsCaseAndInnerBlanks", "ENABLE   Big  Bypass \t ",
         [](auto& r) { r.enable = "Big  Bypass"; }},
        {"KeyAloneChangesNothing", "NAME", [](auto&) {}},
        {"BlankValueChangesNothing", "NAME  \t \v ", [](auto&) {}},
        {"OtherWhiteSpaceDoesNotSeparate", "NAME\vFuzz", [](auto&) {}},
        {"KeyIsTrimmedOfOtherWhiteSpace", "NAME\v Fuzz", [](auto& r) { r.name = "Fuzz"; }},
        {"LaterLineReplaces", "NAME One\nNAME Two", [](auto& r) { r.name = "Two"; }},
        {"UnknownKeyIgnored", "COLOUR red", [](auto&) {}},
        {"HighBytesKeptAsTheyAre", "NAME \xC3\xA9t\xC3\xA9\xFF",
         [](auto& r) { r.name = "\xC3\xA9t\xC3\xA9\xFF"; }},
        {"NulInsideValueKept", "NAME a\0b"s, [](auto& r) { r.name = "a\0b"s; }},

        // Line ends: LF, CR and CR LF all end a line; the last piece counts without one.
        {"CrLfLines", "NAME A\r\nPANEL p\r\n",
         [](auto& r) {
             r.name = "A";
             r.panel = "p";
         }},
        {"BareCrLines", "NAME A\rPANEL p",
         [](auto& r) {
             // The final "PANEL p" has no line end of its own and is still read.
             r.name = "A";
             r.panel = "p";
         }},

        // ';' and '#' are stripped markers, not comments.
        {"HashMarkedLine", "#SW4    REVERB", [](auto& r) { r.switches[4] = "REVERB"; }},
        {"StackedMarkers", " ; # ;SW1 Boost", [](auto& r) { r.switches[1] = "Boost"; }},
        {"ProseWithUnknownFirstWord", "; Names read off the panel", [](auto&) {}},
        {"ProseStartingWithAKey", "; Name of the pedal", [](auto& r) { r.name = "of the pedal"; }},
        {"MarkerAlone", ";\n#\n; #", [](auto&) {}},

        // Indexed keys.
        {"SwitchZero", "sw0 Boost", [](auto& r) { r.switches[0] = "Boost"; }},
        {"UserOutputs", "USER0 Tone\nUSER1 Verb",
         [](auto& r) {
             // Only indexes 0 and 1 exist for user outputs; USER2 is ignored, as the next case
             // shows.
             r.userNames[0] = "Tone";
             r.userNames[1] = "Verb";
         }},
        {"IndexesPastTheEndIgnored", "SW5 x\nPOT6 x\nUSER2 x", [](auto&) {}},
        {"IndexedKeysNeedExactlyOneDigit", "SW x\nPOT x\nSW04 x\nPOTA x\nUSER x", [](auto&) {}},

        // LED style: the whole value must be one of the words.
        {"LedsCenter", "LEDS center", [](auto& r) { r.bicolourLeds = true; }},
        {"LampsCombined", "LAMPS Combined", [](auto& r) { r.bicolourLeds = true; }},
        {"LedsBritishAndAmericanSpellings", "LEDS CENTRE\nLEDS bicolor",
         [](auto& r) { r.bicolourLeds = true; }},
        {"LedsWholeValueCompared", "LEDS bicolour leds", [](auto&) {}},
        {"LedsOtherWordClears", "LEDS bicolour\nLEDS separate", [](auto&) {}},

        // Pot roles.
        {"PlainPotKeepsWholeValue", "POT1 Drive Amount",
         [](auto& r) {
             // A plain pot takes the whole rest of the line as its label, inner blank included,
             // and references no switch (-1 in both switch fields).
             r.pots[1] = Pot{Slot::Pot, "Drive Amount", -1, -1};
         }},
        {"ModeToggle", "#POT3   mode   Wave/Togg/Mom",
         [](auto& r) {
             // The role word "mode" matches in any case; the label is what follows it after the
             // run of blanks, slashes included.
             r.pots[3] = Pot{Slot::Mode, "Wave/Togg/Mom", -1, -1};
         }},
        {"ModeWithoutLabel", "POT3 MODE", [](auto& r) { r.pots[3].type = Slot::Mode; }},
        {"PotToggle", "POT5 pot-toggle Range",
         [](auto& r) {
             // The role word is used up, and "Range" becomes the label.
             r.pots[5] = Pot{Slot::PotToggle, "Range", -1, -1};
         }},
        {"PotToggleShortSpelling", "POT5 POTTOGGLE",
         [](auto& r) { r.pots[5].type = Slot::PotToggle; }},
        {"SwToggleWithSwitchesAndLabel", "POT2 sw-toggle sw1 sw3 Boost",
         [](auto& r) {
             // After SW-TOGGLE up to two words are taken as switch references: "sw1" gives swA 1,
             // "sw3" gives swB 3, and the remaining "Boost" is the label.
             r.pots[2] = Pot{Slot::SwToggle, "Boost", 1, 3};
         }},
        {"SwToggleUsesUpTwoWordsEvenWhenNotSwitches", "POT2 SW-TOGGLE Boost Level",
         [](auto& r) {
             // Neither "Boost" nor "Level" names a switch, yet both word positions are used up, so
             // no switch is set and the label is empty.
             r.pots[2] = Pot{Slot::SwToggle, "", -1, -1};
         }},
        {"SwToggleWithOneSwitch", "POT0 SWTOGGLE SW4",
         [](auto& r) {
             // With a single switch word, swA is 4, swB stays -1 and the label is empty.
             r.pots[0] = Pot{Slot::SwToggle, "", 4, -1};
         }},
        {"SwToggleBadSwitchKeepsPrevious", "POT0 SW-TOGGLE SW1 SW2 A\nPOT0 SW-TOGGLE SW7 SW0 B",
         [](auto& r) {
             // The first line gives {SwToggle,"A",1,2}. On the second, SW7 is no valid switch, so
             // swA keeps 1; SW0 replaces swB 2 with 0, and the label becomes "B".
             r.pots[0] = Pot{Slot::SwToggle, "B", 1, 0};
         }},
        {"SwToggleTabSeparatedWithRunsOfBlanks", "POT4\tSW-TOGGLE\t SW0 \t SW2  Fat  Cat ",
         [](auto& r) {
             // Tabs and runs of blanks only split the words. The label keeps its inner double
             // blank, but the trailing blank is trimmed.
             r.pots[4] = Pot{Slot::SwToggle, "Fat  Cat", 0, 2};
         }},
        {"NoneKeepsLabelAndSwitches", "POT4 SW-TOGGLE SW1 SW2 Level\nPOT4 none Other",
         [](auto& r) {
             // NONE changes only the type. Label "Level" and switches 1 and 2 stay from the
             // previous line, and "Other" is not taken as a label.
             r.pots[4] = Pot{Slot::None, "Level", 1, 2};
         }},
        {"DashIsNone", "POT1 Drive\nPOT1 -",
         [](auto& r) {
             // A lone "-" acts like NONE, so the label "Drive" stays.
             r.pots[1] = Pot{Slot::None, "Drive", -1, -1};
         }},
        {"PlainPotKeepsSwitchReferences", "POT4 SW-TOGGLE SW1 SW2 x\nPOT4 Level",
         [](auto& r) {
             // A plain pot line replaces the type and the label, but keeps switch references 1 and
             // 2 from the earlier sw-toggle line.
             r.pots[4] = Pot{Slot::Pot, "Level", 1, 2};
         }},
    };
    return cases;
}

class ParseLine : public ::testing::TestWithParam<LineCase> {};

// Each line changes exactly what it says.
TEST_P(ParseLine, Changes) {
    // The baseline is the parse of an empty text, not a default record, because the two differ in
    // the parsed flag, as the next test shows.
    ControlNames expected = ControlNames::parse("");
    GetParam().change(expected);
    // Compares whole records; on a mismatch, both are shown through the PrintTo in
    // control_names_printer.h.
    EXPECT_EQ(ControlNames::parse(GetParam().text), expected);
}

// Test names come out as, for example, Panel/ParseLine.Changes/NameSetsName.
INSTANTIATE_TEST_SUITE_P(Panel, ParseLine, ::testing::ValuesIn(lineCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ControlNamesRecord, ParsedEmptyTextDiffersFromDefaultOnlyInTheFlag) {
    ControlNames parsed = ControlNames::parse("");
    EXPECT_TRUE(parsed.parsed);
    // Clearing the flag must leave a record equal to a default-constructed one, which proves the
    // flag is the only difference.
    parsed.parsed = false;
    EXPECT_EQ(parsed, ControlNames{});
}

// A program without a description shows all six pots; a description without POT lines shows
// none. The names fall back the same way for both.
TEST(ControlNamesRecord, UndescribedAndEmptyDescriptionAnswerDifferently) {
    struct Row {
        const char* what;
        ControlNames record;
        bool used;
        Slot type;
    };
    // A default record says every pot is a used Slot::Pot. A parsed empty text says no pot is used
    // and each is Slot::None. Both give the same fallback names.
    const Row rows[] = {
        {"default record", ControlNames{}, true, Slot::Pot},
        {"parsed empty text", ControlNames::parse(""), false, Slot::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (int i = 0; i < ControlNames::kPotCount; ++i) {
            EXPECT_EQ(row.record.potUsed(i), row.used) << "pot " << i;
            EXPECT_EQ(row.record.potType(i), row.type) << "pot " << i;
            // Without a description, a pot's name falls back to "POT" followed by its index, for
            // example "POT3".
            EXPECT_EQ(row.record.potName(i), "POT" + std::to_string(i));
        }
        for (int i = 0; i < ControlNames::kSwitchCount; ++i) {
            EXPECT_EQ(row.record.switchName(i), "SW" + std::to_string(i));
        }
        EXPECT_EQ(row.record.tapName(), "TAP");
        EXPECT_EQ(row.record.enableName(), "ENABLE");
    }
}

TEST(ControlNamesRecord, OnlyKnobsAndPotTogglesCountAsUsedPots) {
    struct Row {
        const char* line;
        bool used;
        Slot type;
    };
    const Row rows[] = {
        {"POT0 Gain", true, Slot::Pot},
        {"POT0 POT-TOGGLE Range", true, Slot::PotToggle},
        {"POT0 SW-TOGGLE SW1 SW2", false, Slot::SwToggle},
        {"POT0 MODE", false, Slot::Mode},
        {"POT0 NONE", false, Slot::None},
    };
    for (const Row& row : rows) {
        const ControlNames r = ControlNames::parse(row.line);
        EXPECT_EQ(r.potUsed(0), row.used) << row.line;
        EXPECT_EQ(r.potType(0), row.type) << row.line;
    }
}

TEST(ControlNamesRecord, NamesComeFromTheDescriptionWhereGiven) {
    const ControlNames r = ControlNames::parse("POT1 Drive\nPOT2 SW-TOGGLE Boost Level\n"
                                               "SW3 Boost\nTAP Tempo\nENABLE Bypass");
    EXPECT_EQ(r.potName(0), "POT0");
    EXPECT_EQ(r.potName(1), "Drive");
    EXPECT_EQ(r.potName(2), "POT2"); // its label words were used up as switch words
    EXPECT_EQ(r.switchName(2), "SW2");
    EXPECT_EQ(r.switchName(3), "Boost");
    EXPECT_EQ(r.tapName(), "Tempo");
    EXPECT_EQ(r.enableName(), "Bypass");
}

// Callers are meant to stay in range; if one does not, the answer is a neutral one and the
// arrays are not read past their ends.
TEST(ControlNamesRecord, OutOfRangeIndexesAnswerNeutrally) {
    // Both kinds of record are checked, because a default record answers "used" for every in-range
    // pot and must still answer false out of range.
    for (const ControlNames& r : {ControlNames{}, ControlNames::parse("POT0 Gain\nSW0 Boost")}) {
        for (int i : {-1, ControlNames::kPotCount, 1000}) {
            EXPECT_FALSE(r.potUsed(i)) << i;
            EXPECT_EQ(r.potType(i), Slot::None) << i;
            // The fallback name is built from the index even out of range, giving for example
            // "POT-1" or "POT6".
            EXPECT_EQ(r.potName(i), "POT" + std::to_string(i));
        }
        for (int i : {-1, ControlNames::kSwitchCount}) {
            EXPECT_EQ(r.switchName(i), "SW" + std::to_string(i));
        }
    }
}

// Descriptions can arrive from saved states. Texts built from key fragments, separators, markers
// and arbitrary bytes must parse without faults (the sanitizer builds watch for those).
TEST(ControlNamesRecord, ArbitraryBytesParse) {
    // The NUL piece needs the sv suffix: a plain "\0" would be measured up to its first NUL and
    // give an empty view.
    const std::string_view pieces[] = {"POT",  "SW", "USER", "NAME", "LEDS", "SW-TOGGLE", "MODE",
                                       "NONE", "-",  "0",    "4",    "5",    " ",         "\t",
                                       "\r",   "\n", ";",    "#",    "\v",   "\0"sv};
    // A fixed seed makes every run produce the same 2000 texts, so a failure repeats.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Each text has between 0 and 39 parts, so the empty text is among the inputs.
        const int parts = static_cast<int>(rng() % 40);
        for (int k = 0; k < parts; ++k) {
            // One part in four is a single random byte, covering high bytes, NUL and other control
            // characters.
            if (rng() % 4 == 0) {
                text.push_back(static_cast<char>(rng() & 0xFF));
            } else {
                text += pieces[rng() % std::size(pieces)];
            }
        }
        const ControlNames r = ControlNames::parse(text);
        ASSERT_TRUE(r.parsed);
        for (const auto& pot : r.pots) {
            // Whatever the input, switch references stay within -1 to kSwitchCount - 1, so they
            // can index the switch names once they are not -1.
            ASSERT_TRUE(pot.swA >= -1 && pot.swA < ControlNames::kSwitchCount);
            ASSERT_TRUE(pot.swB >= -1 && pot.swB < ControlNames::kSwitchCount);
        }
    }
}

} // namespace
} // namespace fxcoreplug
