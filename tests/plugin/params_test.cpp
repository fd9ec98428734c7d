// What a host learns about the parameters through Vellomire.clap: the fixed table, values, names,
// groups and hidden flags that follow the active program's panel description, and value texts.

#include "comma_locale.h"
#include "host_harness.h"
#include "probe_program.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using namespace harness;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kPot = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
constexpr std::uint32_t kStep = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE;

class ParamsTest : public ::testing::Test {
protected:
    ClapModule module;
    TestHost host;
    ClapInstance instance{module, host};
    const Plugin& plugin = instance.plugin;

    void setAndProcess(std::vector<AnyEvent> events) {
        Block b(16);
        b.run(plugin, std::move(events));
    }
};

struct Row {
    std::uint32_t id;
    double min, max, def;
    std::uint32_t flags;
};

TEST_F(ParamsTest, FixedTableOfEighteen) {
    const Row rows[] = {
        {100, 0, 1, 0.5, kPot}, {101, 0, 1, 0.5, kPot},  {102, 0, 1, 0.5, kPot},
        {103, 0, 1, 0.5, kPot}, {104, 0, 1, 0.5, kPot},  {105, 0, 1, 0.5, kPot},
        {200, 0, 1, 0, kStep},  {201, 0, 1, 0, kStep},   {202, 0, 1, 0, kStep},
        {203, 0, 1, 0, kStep},  {204, 0, 1, 0, kStep},   {300, 0, 1, 1, kStep},
        {301, 0, 1, 0, kStep},  {400, 0, 3, 0, kStep},   {401, 0, 1, 0, kStep},
        {402, 0, 7, 0, kStep},  {500, -24, 24, 0, kPot}, {501, -24, 24, 0, kPot},
    };
    ASSERT_EQ(plugin.params()->count(plugin.p), 18u);
    for (std::uint32_t i = 0; i < 18; ++i) {
        SCOPED_TRACE(i);
        const clap_param_info info = plugin.info(i);
        EXPECT_EQ(info.id, rows[i].id);
        EXPECT_EQ(info.min_value, rows[i].min);
        EXPECT_EQ(info.max_value, rows[i].max); // Program: the built-in count, not the banks
        EXPECT_EQ(info.default_value, rows[i].def);
        EXPECT_EQ(info.flags & ~static_cast<std::uint32_t>(CLAP_PARAM_IS_HIDDEN), rows[i].flags);
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_EQ(plugin.value(rows[i].id), rows[i].def);
    }
    clap_param_info untouched{};
    untouched.id = 5;
    EXPECT_FALSE(plugin.params()->get_info(plugin.p, 18, &untouched));
    EXPECT_EQ(untouched.id, 5u);
    double v = 3.0;
    EXPECT_FALSE(plugin.params()->get_value(plugin.p, 999, &v));
    EXPECT_FALSE(plugin.params()->get_value(plugin.p, 106, &v));
}

struct Shown {
    std::uint32_t index;
    const char* name;
    const char* module;
    bool hidden;
};

void expectShown(const Plugin& plugin, const std::vector<Shown>& expected) {
    for (const Shown& s : expected) {
        SCOPED_TRACE(s.index);
        const clap_param_info info = plugin.info(s.index);
        EXPECT_STREQ(info.name, s.name);
        EXPECT_STREQ(info.module, s.module);
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_HIDDEN) != 0, s.hidden);
    }
}

TEST_F(ParamsTest, NamesFollowTheBuiltInPanelDescription) {
    const char* m = "Vellomire (TOGG)";
    expectShown(plugin, {{0, "FALL", m, false},
                         {1, "TONE", m, false},
                         {2, "RISE", m, false},
                         {3, "Wave/Togg/Mom", m, true}, // the mode toggle, not a knob
                         {4, "TIME", m, false},
                         {5, "SPACE", m, false},
                         {6, "SW0", m, true},
                         {9, "SW3", m, true},
                         {10, "REVERB", m, false},
                         {11, "ENABLE", m, true},
                         {12, "TONE", m, false},
                         {13, "Program", "Program", false},
                         {14, "Monitor", "Program", false},
                         {15, "Mode", "Program", false}, // three modes to choose from
                         {16, "Input Trim", "Levels", false},
                         {17, "Output Trim", "Levels", false}});

    // Mode 1 plays the MOM program: the same knobs under its own group.
    setAndProcess({paramEvent(0, 402, 1.0)});
    const char* mom = "Vellomire (MOM)";
    expectShown(plugin, {{0, "FALL", mom, false},
                         {2, "RISE", mom, false},
                         {3, "Wave/Togg/Mom", mom, true},
                         {12, "TONE", mom, false},
                         {15, "Mode", "Program", false}});

    // Mode 2 plays the WAVE program, whose panel names two knobs differently.
    setAndProcess({paramEvent(0, 402, 2.0)});
    const char* w = "Vellomire (WAVE)";
    expectShown(plugin, {{0, "RATE", w, false}, {2, "DEPTH", w, false}, {10, "REVERB", w, false}});
}

TEST_F(ParamsTest, CustomProgramShowsDefaultNamesAndHidesMode) {
    ASSERT_TRUE(loadState(plugin, customProgramState(probe::hexImage(probe::probeWords()))));
    setAndProcess({});
    expectShown(plugin, {{0, "POT0", "Pots", false},
                         {3, "POT3", "Pots", false},
                         {6, "SW0", "Switches", false},
                         {10, "SW4", "Switches", false},
                         {11, "ENABLE", "Switches", true},
                         {12, "TAP", "Switches", false},
                         {15, "Mode", "Program", true}}); // the "(loaded)" bank has one mode
    // Mode's flag follows the bank that Program selects now, before any block plays it.
    plugin.flush({paramEvent(0, 400, 0.0)});
    expectShown(plugin, {{15, "Mode", "Program", false}, {0, "POT0", "Pots", false}});
    plugin.flush({paramEvent(0, 400, 2.6)}); // past the last bank: the last bank
    expectShown(plugin, {{15, "Mode", "Program", true}});
}

// Value texts are the same in every locale: hosts, and GTK applications, set the process locale,
// and a saved "0.500" must read back as one half whatever it is.
class ParamsTextTest : public ParamsTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "decimal comma" && !commalocale::activate())
            GTEST_SKIP() << "no locale with a decimal comma could be installed";
    }
    void TearDown() override { commalocale::restore(); }
};

INSTANTIATE_TEST_SUITE_P(Locales, ParamsTextTest, ::testing::Values("C", "decimal comma"),
                         [](const auto& info) {
                             return std::string(info.param) == "C" ? "C" : "DecimalComma";
                         });

TEST_P(ParamsTextTest, ValueToText) {
    struct Case {
        std::uint32_t id;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {100, 0.5, "0.500"},
        {105, 1.0 / 3.0, "0.333"},
        {200, 0.5, "pressed"},
        {204, 0.49, "released"},
        {301, kNaN, "released"},
        {300, 1.0, "engaged"},
        {300, 0.0, "off"},
        {400, 0.0, "qv-vellomire"},
        {400, -0.4, "qv-vellomire"},
        {400, 1.0, "-"}, // only one bank
        {400, kNaN, "-"},
        {400, kInf, "-"},
        {401, 0.5, "OUT2 / OUT3"},
        {401, 0.0, "OUT0 / OUT1"},
        {402, 1.0, "1: qv-vellomire_1"},
        {402, 2.4, "2: qv-vellomire_2"},
        {402, 3.0, "-"},
        {402, -1.0, "-"},
        {402, -kInf, "-"},
        {500, -3.0, "-3.0 dB"},
        {500, -3.5, "-3.5 dB"},
        {501, 24.0, "24.0 dB"},
        {999, 0.0, "<false>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugin.text(c.id, c.value), c.text) << c.id << " " << c.value;

    // Far outside the range: every digit that fits the host's buffer, the unit included.
    for (const Case& c :
         {Case{100, 1e100, "%.3f"}, Case{500, -1e60, "%.1f dB"}, Case{501, 1e300, "%.1f dB"}}) {
        char expected[400];
        std::snprintf(expected, sizeof(expected), c.text, c.value);
        std::string pointed = expected; // as the "C" locale writes it
        for (char& ch : pointed)
            if (ch == ',') ch = '.';
        EXPECT_EQ(plugin.text(c.id, c.value), pointed.substr(0, 255)) << c.id;
    }

    char small[4] = {'x', 'x', 'x', 'x'};
    ASSERT_TRUE(plugin.params()->value_to_text(plugin.p, 400, 0.0, small, sizeof(small)));
    EXPECT_STREQ(small, "qv-"); // cut to fit, still terminated
    char noRoom[2] = "k";
    EXPECT_TRUE(plugin.params()->value_to_text(plugin.p, 400, 0.0, noRoom, 0)); // a known id
    EXPECT_STREQ(noRoom, "k");                                                  // nothing fits
    char untouched[8] = "keep";
    EXPECT_FALSE(plugin.params()->value_to_text(plugin.p, 999, 0.0, untouched, sizeof(untouched)));
    EXPECT_STREQ(untouched, "keep");
}

TEST_P(ParamsTextTest, TextToValue) {
    struct Case {
        std::uint32_t id;
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {300, "Off", true, 0.0},
        {300, "ON", true, 0.0}, // case matters
        {300, "engaged", true, 1.0},
        {200, "none", true, 1.0}, // contains "on"
        {200, "pressed", true, 1.0},
        {301, "released", true, 0.0},
        {400, "qv-vellomire", true, 0.0},
        {400, "1", false, 0.0}, // banks go by name only
        {400, "qv-vellomire_0", false, 0.0},
        {999, "2.5", true, 2.5},
        {100, "0.500", true, 0.5},
        {100, "0.75", true, 0.75},
        {100, "0,75", true, 0.0}, // a comma ends the number
        {500, "-3.0 dB", true, -3.0},
        {500, "-3.5 dB", true, -3.5},
        {500, "+1e1", true, 10.0},
        {500, "0x1p-2", true, 0.25},
        {500, "1e999", true, std::numeric_limits<double>::infinity()},
        {501, "  7", true, 7.0},
        {402, "1: qv-vellomire_1", true, 1.0},
        {500, "99", true, 99.0}, // unclamped: the host clamps to the range it was given
        {401, "OUT2 / OUT3", false, 0.0},
        {100, "", false, 0.0},
        {100, "nan", false, 0.0},
    };
    for (const Case& c : cases) {
        double v = -123.0;
        EXPECT_EQ(plugin.params()->text_to_value(plugin.p, c.id, c.text, &v), c.ok)
            << c.id << " '" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.id << " '" << c.text << "'";
        }
    }
    double v = 0.0;
    EXPECT_FALSE(plugin.params()->text_to_value(plugin.p, 100, nullptr, &v));
}

TEST_F(ParamsTest, ProgramAndModeTextsFollowTheLoadedBanks) {
    ASSERT_TRUE(
        loadState(plugin, customProgramState(probe::hexImage(probe::probeWords()), "Probe A")));
    EXPECT_EQ(plugin.text(400, 1.0), "(loaded)");
    double v = -1.0;
    EXPECT_TRUE(plugin.params()->text_to_value(plugin.p, 400, "(loaded)", &v));
    EXPECT_EQ(v, 1.0);
    // Mode names the program of the selected bank.
    EXPECT_EQ(plugin.text(402, 0.0), "0: Probe A");
    EXPECT_EQ(plugin.text(402, 1.0), "-");
}

} // namespace
