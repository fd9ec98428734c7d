// Checks of the CLAP declarations beyond the layout asserts in the headers: that C sees the same
// layout as C++, the version rule, and the ids and constant values hosts rely on.

#include "c_side.h"

#include <clap/clap.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// sizeof does not evaluate its operand, so naming a member through a null pointer yields that
// member's size without touching memory; the C side uses the same form with 0 in place of nullptr.
#define FIELD_SIZE(type, field) sizeof(((type*)nullptr)->field)
// Each CLAP_RECORD line of the shared list becomes a record entry with offset 0, and each
// CLAP_FIELD line becomes a field entry with alignment 0, matching the layout_entry conventions,
// so both languages fill the same four slots.
#define CLAP_RECORD(type) {#type, sizeof(type), alignof(type), 0},
#define CLAP_FIELD(type, field)                                                                    \
    {#type "." #field, FIELD_SIZE(type, field), 0, offsetof(type, field)},

// c_side.c expands the same list with C's sizeof, _Alignof and offsetof, so entry i here and
// c_layout[i] describe the same record or field; reordering the list changes both arrays together.
const layout_entry kCxxLayout[] = {
#include "layout_list.h"
};

#undef CLAP_RECORD
#undef CLAP_FIELD
#undef FIELD_SIZE

TEST(ClapLayout, CAndCxxAgree) {
    // ASSERT rather than EXPECT: with unequal counts the loop below would index past the end of
    // the shorter array.
    ASSERT_EQ(c_layout_count, std::size(kCxxLayout));
    for (std::size_t i = 0; i < c_layout_count; ++i) {
        const layout_entry& c = c_layout[i];
        const layout_entry& cxx = kCxxLayout[i];
        // Tags every failure in this iteration with the entry name, so a mismatched offset reports
        // which type.field differs.
        SCOPED_TRACE(cxx.name);
        // A name mismatch means the arrays were built from different lists or orders, and the size
        // checks after it then compare unrelated entries.
        EXPECT_STREQ(c.name, cxx.name);
        EXPECT_EQ(c.size, cxx.size);
        EXPECT_EQ(c.align, cxx.align);
        EXPECT_EQ(c.offset, cxx.offset);
    }
}

// The macro must equal 1, so a build on a target without the header asserts fails here instead of
// passing with unchecked layouts.
TEST(ClapLayout, HeadersCheckedOnThisTarget) {
    // The size and offset asserts in the headers are compiled only on 64-bit targets.
    EXPECT_EQ(CLAP_LAYOUT_CHECKED, 1);
}

TEST(ClapVersion, DeclaresOneTwoSix) {
    // constexpr proves CLAP_VERSION is a constant expression, which the static_asserts below also
    // rely on.
    constexpr clap_version_t v = CLAP_VERSION;
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 2u);
    EXPECT_EQ(v.revision, 6u);
    static_assert(CLAP_VERSION_EQ(1, 2, 6));
    // These hold only if the comparison orders by major, then minor, then revision: GE(0, 9, 9) is
    // true against 1.2.6 because major 1 exceeds 0, although its minor 9 exceeds 2 and its
    // revision 9 exceeds 6.
    static_assert(CLAP_VERSION_GE(1, 2, 6) && CLAP_VERSION_GE(1, 2, 0) && CLAP_VERSION_GE(0, 9, 9));
    // LT(1, 3, 0) holds because minor 2 is below 3 with equal majors; LT(1, 2, 7) is decided by
    // the revision alone.
    static_assert(CLAP_VERSION_LT(1, 2, 7) && CLAP_VERSION_LT(1, 3, 0) && CLAP_VERSION_LT(2, 0, 0));
    // Boundary checks: the declared version is not less than itself, and EQ needs all three parts
    // to match.
    static_assert(!CLAP_VERSION_LT(1, 2, 6) && !CLAP_VERSION_EQ(1, 2, 5));
}

TEST(ClapVersion, CompatibilityFollowsTheMajor) {
    struct Case {
        clap_version_t version;
        bool compatible;
    };
    // Only the major decides: 0.UINT32_MAX.UINT32_MAX is still refused, while any major from 1 up
    // to UINT32_MAX is accepted with any minor and revision.
    const Case cases[] = {
        {{0, 0, 0}, false}, {{0, 26, 0}, false},        {{0, UINT32_MAX, UINT32_MAX}, false},
        {{1, 0, 0}, true},  {{1, 2, 6}, true},          {{1, 99, 0}, true},
        {{2, 0, 0}, true},  {{UINT32_MAX, 0, 0}, true},
    };
    for (const Case& c : cases) {
        // The trace prints the version as dotted text, e.g. 0.26.0, so a failure names its case.
        SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor) + "." +
                     std::to_string(c.version.revision));
        EXPECT_EQ(clap_version_is_compatible(c.version), c.compatible);
        // The C wrapper returns int, so it is turned into bool with != 0 before the comparison; a
        // disagreement between the C and C++ compilations shows up here.
        EXPECT_EQ(c_version_is_compatible(c.version.major, c.version.minor, c.version.revision) !=
                      0,
                  c.compatible);
    }
    // This fails to compile unless the function can be evaluated at compile time on the declared
    // version.
    static_assert(clap_version_is_compatible(CLAP_VERSION), "usable in constant expressions");
}

TEST(ClapIds, ExtensionAndFactoryIds) {
    struct Case {
        std::string_view declared;
        std::string_view expected;
    };
    // Versioned ids and their compat spellings are listed separately, so changing either breaks
    // exactly one case.
    const Case cases[] = {
        {CLAP_PLUGIN_FACTORY_ID, "clap.plugin-factory"},
        {CLAP_EXT_AUDIO_PORTS, "clap.audio-ports"},
        {CLAP_EXT_AUDIO_PORTS_ACTIVATION, "clap.audio-ports-activation/2"},
        {CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT, "clap.audio-ports-activation/draft-2"},
        {CLAP_EXT_CONFIGURABLE_AUDIO_PORTS, "clap.configurable-audio-ports/1"},
        {CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT, "clap.configurable-audio-ports.draft1"},
        {CLAP_EXT_NOTE_PORTS, "clap.note-ports"},
        {CLAP_EXT_PARAMS, "clap.params"},
        {CLAP_EXT_STATE, "clap.state"},
        {CLAP_EXT_TAIL, "clap.tail"},
        {CLAP_EXT_LATENCY, "clap.latency"},
        {CLAP_EXT_RENDER, "clap.render"},
        {CLAP_EXT_GUI, "clap.gui"},
        {CLAP_EXT_LOG, "clap.log"},
        {CLAP_EXT_THREAD_CHECK, "clap.thread-check"},
        {CLAP_EXT_TIMER_SUPPORT, "clap.timer-support"},
        {CLAP_EXT_POSIX_FD_SUPPORT, "clap.posix-fd-support"},
        {CLAP_EXT_TRACK_INFO, "clap.track-info/1"},
        {CLAP_EXT_TRACK_INFO_COMPAT, "clap.track-info.draft/1"},
        {CLAP_EXT_CONTEXT_MENU, "clap.context-menu/1"},
        {CLAP_EXT_CONTEXT_MENU_COMPAT, "clap.context-menu.draft/0"},
        {CLAP_EXT_GAIN_ADJUSTMENT_METERING, "clap.gain-adjustment-metering/0"},
        {CLAP_EXT_ARA_PLUGINEXTENSION, "org.ara-audio.ara.pluginextension/2"},
        {CLAP_PLUGIN_AUV2_PARAM_ORDERING, "clap.plugin-auv2-param-ordering/0"},
        {CLAP_PLUGIN_AS_VST3, "clap.plugin-info-as-vst3/0"},
    };
    // string_view equality compares characters, not pointers, so macros expanding to distinct
    // literals with equal text pass.
    for (const Case& c : cases) EXPECT_EQ(c.declared, c.expected);
}

TEST(ClapIds, FeatureWindowAndPortTexts) {
    struct Case {
        std::string_view declared;
        std::string_view expected;
    };
    // The feature and port macros share the texts stereo and mono; both pairs are checked so
    // neither can drift from its text.
    const Case cases[] = {
        {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, "audio-effect"},
        {CLAP_PLUGIN_FEATURE_INSTRUMENT, "instrument"},
        {CLAP_PLUGIN_FEATURE_STEREO, "stereo"},
        {CLAP_PLUGIN_FEATURE_MONO, "mono"},
        {CLAP_PORT_STEREO, "stereo"},
        {CLAP_PORT_MONO, "mono"},
        {CLAP_WINDOW_API_X11, "x11"},
        {CLAP_WINDOW_API_COCOA, "cocoa"},
        {CLAP_WINDOW_API_WIN32, "win32"},
        {CLAP_WINDOW_API_WAYLAND, "wayland"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.declared, c.expected);
}

TEST(ClapConstants, Values) {
    struct Case {
        const char* name;
        // long long holds every constant here, including the 32-bit unsigned invalid id and the 1
        // << 31 factors, without narrowing or sign change.
        long long declared;
        long long expected;
    };
// Stringizes the constant's name for the failure message and casts its value, enumerator or const
// object alike, to long long.
#define C(name, expected)                                                                          \
    { #name, static_cast < long long>(name), expected }
    // CLAP_INVALID_ID is expected as 0xFFFFFFFFLL, that is 4294967295 and not -1, because a 32-bit
    // unsigned value keeps its magnitude in long long; the factors use 1LL << 31 since 1 << 31
    // overflows a 32-bit int.
    const Case cases[] = {
        C(CLAP_NAME_SIZE, 256),
        C(CLAP_PATH_SIZE, 1024),
        C(CLAP_INVALID_ID, 0xFFFFFFFFLL),
        C(CLAP_CORE_EVENT_SPACE_ID, 0),
        C(CLAP_BEATTIME_FACTOR, 1LL << 31),
        C(CLAP_SECTIME_FACTOR, 1LL << 31),

        C(CLAP_EVENT_IS_LIVE, 1),
        C(CLAP_EVENT_DONT_RECORD, 2),
        C(CLAP_EVENT_NOTE_ON, 0),
        C(CLAP_EVENT_NOTE_OFF, 1),
        C(CLAP_EVENT_NOTE_CHOKE, 2),
        C(CLAP_EVENT_NOTE_END, 3),
        C(CLAP_EVENT_NOTE_EXPRESSION, 4),
        C(CLAP_EVENT_PARAM_VALUE, 5),
        C(CLAP_EVENT_PARAM_MOD, 6),
        C(CLAP_EVENT_PARAM_GESTURE_BEGIN, 7),
        C(CLAP_EVENT_PARAM_GESTURE_END, 8),
        C(CLAP_EVENT_TRANSPORT, 9),
        C(CLAP_EVENT_MIDI, 10),
        C(CLAP_EVENT_MIDI_SYSEX, 11),
        C(CLAP_EVENT_MIDI2, 12),
        C(CLAP_TRANSPORT_HAS_TEMPO, 1),
        C(CLAP_TRANSPORT_IS_PLAYING, 16),
        C(CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL, 128),

        C(CLAP_PROCESS_ERROR, 0),
        C(CLAP_PROCESS_CONTINUE, 1),
        C(CLAP_PROCESS_CONTINUE_IF_NOT_QUIET, 2),
        C(CLAP_PROCESS_TAIL, 3),
        C(CLAP_PROCESS_SLEEP, 4),

        C(CLAP_AUDIO_PORT_IS_MAIN, 1),
        C(CLAP_AUDIO_PORT_SUPPORTS_64BITS, 2),
        C(CLAP_AUDIO_PORT_PREFERS_64BITS, 4),
        C(CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE, 8),
        C(CLAP_AUDIO_PORTS_RESCAN_NAMES, 1),
        C(CLAP_AUDIO_PORTS_RESCAN_LIST, 32),

        C(CLAP_NOTE_DIALECT_CLAP, 1),
        C(CLAP_NOTE_DIALECT_MIDI, 2),
        C(CLAP_NOTE_DIALECT_MIDI_MPE, 4),
        C(CLAP_NOTE_DIALECT_MIDI2, 8),
        C(CLAP_NOTE_PORTS_RESCAN_ALL, 1),
        C(CLAP_NOTE_PORTS_RESCAN_NAMES, 2),

        C(CLAP_PARAM_IS_STEPPED, 1 << 0),
        C(CLAP_PARAM_IS_PERIODIC, 1 << 1),
        C(CLAP_PARAM_IS_HIDDEN, 1 << 2),
        C(CLAP_PARAM_IS_READONLY, 1 << 3),
        C(CLAP_PARAM_IS_BYPASS, 1 << 4),
        C(CLAP_PARAM_IS_AUTOMATABLE, 1 << 5),
        C(CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID, 1 << 6),
        C(CLAP_PARAM_IS_AUTOMATABLE_PER_KEY, 1 << 7),
        C(CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL, 1 << 8),
        C(CLAP_PARAM_IS_AUTOMATABLE_PER_PORT, 1 << 9),
        C(CLAP_PARAM_IS_MODULATABLE, 1 << 10),
        C(CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID, 1 << 11),
        C(CLAP_PARAM_IS_MODULATABLE_PER_KEY, 1 << 12),
        C(CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL, 1 << 13),
        C(CLAP_PARAM_IS_MODULATABLE_PER_PORT, 1 << 14),
        C(CLAP_PARAM_REQUIRES_PROCESS, 1 << 15),
        C(CLAP_PARAM_IS_ENUM, 1 << 16),
        C(CLAP_PARAM_RESCAN_VALUES, 1),
        C(CLAP_PARAM_RESCAN_TEXT, 2),
        C(CLAP_PARAM_RESCAN_INFO, 4),
        C(CLAP_PARAM_RESCAN_ALL, 8),
        C(CLAP_PARAM_CLEAR_ALL, 1),
        C(CLAP_PARAM_CLEAR_AUTOMATIONS, 2),
        C(CLAP_PARAM_CLEAR_MODULATIONS, 4),

        C(CLAP_RENDER_REALTIME, 0),
        C(CLAP_RENDER_OFFLINE, 1),

        C(CLAP_LOG_DEBUG, 0),
        C(CLAP_LOG_INFO, 1),
        C(CLAP_LOG_WARNING, 2),
        C(CLAP_LOG_ERROR, 3),
        C(CLAP_LOG_FATAL, 4),
        C(CLAP_LOG_HOST_MISBEHAVING, 5),
        C(CLAP_LOG_PLUGIN_MISBEHAVING, 6),

        C(CLAP_POSIX_FD_READ, 1),
        C(CLAP_POSIX_FD_WRITE, 2),
        C(CLAP_POSIX_FD_ERROR, 4),

        C(CLAP_TRACK_INFO_HAS_TRACK_NAME, 1),
        C(CLAP_TRACK_INFO_HAS_TRACK_COLOR, 2),
        C(CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL, 4),
        C(CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK, 8),
        C(CLAP_TRACK_INFO_IS_FOR_BUS, 16),
        C(CLAP_TRACK_INFO_IS_FOR_MASTER, 32),

        C(CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL, 0),
        C(CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, 1),
        C(CLAP_CONTEXT_MENU_ITEM_ENTRY, 0),
        C(CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY, 1),
        C(CLAP_CONTEXT_MENU_ITEM_SEPARATOR, 2),
        C(CLAP_CONTEXT_MENU_ITEM_BEGIN_SUBMENU, 3),
        C(CLAP_CONTEXT_MENU_ITEM_END_SUBMENU, 4),
        C(CLAP_CONTEXT_MENU_ITEM_TITLE, 5),
    };
#undef C
    // Streams the stringized name, since the two numbers alone would not say which constant
    // differs.
    for (const Case& c : cases) EXPECT_EQ(c.declared, c.expected) << c.name;
}

TEST(ClapConstants, CSeesTheSameObjects) {
    // These two constants are static const objects, so each translation unit has its own; the C
    // functions return the values the C unit sees.
    EXPECT_EQ(c_invalid_id(), CLAP_INVALID_ID);
    EXPECT_EQ(c_core_event_space_id(), CLAP_CORE_EVENT_SPACE_ID);
}

} // namespace
