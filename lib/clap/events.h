#pragma once

#include "fixedpoint.h"
#include "id.h"
#include "private/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

// Common head of every event record.
typedef struct clap_event_header {
    uint32_t size;     // size of the whole event record, header included
    uint32_t time;     // sample offset within the block
    uint16_t space_id; // event space; CLAP_CORE_EVENT_SPACE_ID for the core events
    uint16_t type;     // event type within the space
    uint32_t flags;    // see clap_event_flags
} clap_event_header_t;

CLAP_CHECK_SIZE(clap_event_header_t, 16);
CLAP_CHECK_OFFSET(clap_event_header_t, time, 4);
CLAP_CHECK_OFFSET(clap_event_header_t, space_id, 8);
CLAP_CHECK_OFFSET(clap_event_header_t, type, 10);
CLAP_CHECK_OFFSET(clap_event_header_t, flags, 12);

// The core events below all live in this space.
static const CLAP_CONSTEXPR uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum clap_event_flags {
    // The event comes from a live performance rather than a sequencer.
    CLAP_EVENT_IS_LIVE = 1 << 0,

    // The event should not be recorded by the host.
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// Event types of the core space.
enum {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Note on, off, choke and end. -1 in note_id, port_index, channel or key is a wildcard.
typedef struct clap_event_note {
    clap_event_header_t header;

    int32_t note_id;
    int16_t port_index;
    int16_t channel; // 0..15
    int16_t key;     // 0..127
    double velocity; // 0..1
} clap_event_note_t;

CLAP_CHECK_SIZE(clap_event_note_t, 40);
CLAP_CHECK_OFFSET(clap_event_note_t, note_id, 16);
CLAP_CHECK_OFFSET(clap_event_note_t, port_index, 20);
CLAP_CHECK_OFFSET(clap_event_note_t, channel, 22);
CLAP_CHECK_OFFSET(clap_event_note_t, key, 24);
CLAP_CHECK_OFFSET(clap_event_note_t, velocity, 32);

enum {
    CLAP_NOTE_EXPRESSION_VOLUME = 0,     // x >= 0, linear gain
    CLAP_NOTE_EXPRESSION_PAN = 1,        // 0 left, 0.5 centre, 1 right
    CLAP_NOTE_EXPRESSION_TUNING = 2,     // semitones, -120..120
    CLAP_NOTE_EXPRESSION_VIBRATO = 3,    // 0..1
    CLAP_NOTE_EXPRESSION_EXPRESSION = 4, // 0..1
    CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5, // 0..1
    CLAP_NOTE_EXPRESSION_PRESSURE = 6,   // 0..1
};
typedef int32_t clap_note_expression;

typedef struct clap_event_note_expression {
    clap_event_header_t header;

    clap_note_expression expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_note_expression_t;

CLAP_CHECK_SIZE(clap_event_note_expression_t, 40);
CLAP_CHECK_OFFSET(clap_event_note_expression_t, note_id, 20);
CLAP_CHECK_OFFSET(clap_event_note_expression_t, key, 28);
CLAP_CHECK_OFFSET(clap_event_note_expression_t, value, 32);

typedef struct clap_event_param_value {
    clap_event_header_t header;

    clap_id param_id;
    void* cookie; // the cookie of the parameter's clap_param_info, or null

    // Target of a polyphonic change; -1 is a wildcard.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;

    double value;
} clap_event_param_value_t;

CLAP_CHECK_SIZE(clap_event_param_value_t, 56);
CLAP_CHECK_OFFSET(clap_event_param_value_t, param_id, 16);
CLAP_CHECK_OFFSET(clap_event_param_value_t, cookie, 24);
CLAP_CHECK_OFFSET(clap_event_param_value_t, note_id, 32);
CLAP_CHECK_OFFSET(clap_event_param_value_t, port_index, 36);
CLAP_CHECK_OFFSET(clap_event_param_value_t, channel, 38);
CLAP_CHECK_OFFSET(clap_event_param_value_t, key, 40);
CLAP_CHECK_OFFSET(clap_event_param_value_t, value, 48);

typedef struct clap_event_param_mod {
    clap_event_header_t header;

    clap_id param_id;
    void* cookie;

    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;

    double amount; // modulation amount, added to the base value
} clap_event_param_mod_t;

CLAP_CHECK_SIZE(clap_event_param_mod_t, 56);
CLAP_CHECK_OFFSET(clap_event_param_mod_t, amount, 48);

// Begin or end of a user's adjustment of a parameter (for instance a knob drag).
typedef struct clap_event_param_gesture {
    clap_event_header_t header;

    clap_id param_id;
} clap_event_param_gesture_t;

CLAP_CHECK_SIZE(clap_event_param_gesture_t, 20);
CLAP_CHECK_OFFSET(clap_event_param_gesture_t, param_id, 16);

enum clap_transport_flags {
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

typedef struct clap_event_transport {
    clap_event_header_t header;

    uint32_t flags; // see clap_transport_flags

    clap_beattime song_pos_beats;  // position in beats
    clap_sectime song_pos_seconds; // position in seconds

    double tempo;     // beats per minute
    double tempo_inc; // tempo increment per sample until the next transport event

    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;

    clap_beattime bar_start; // start position of the current bar
    int32_t bar_number;      // first bar is 0

    uint16_t tsig_num;   // time signature numerator
    uint16_t tsig_denom; // time signature denominator
} clap_event_transport_t;

CLAP_CHECK_SIZE(clap_event_transport_t, 104);
CLAP_CHECK_OFFSET(clap_event_transport_t, flags, 16);
CLAP_CHECK_OFFSET(clap_event_transport_t, song_pos_beats, 24);
CLAP_CHECK_OFFSET(clap_event_transport_t, tempo, 40);
CLAP_CHECK_OFFSET(clap_event_transport_t, loop_start_beats, 56);
CLAP_CHECK_OFFSET(clap_event_transport_t, bar_start, 88);
CLAP_CHECK_OFFSET(clap_event_transport_t, bar_number, 96);
CLAP_CHECK_OFFSET(clap_event_transport_t, tsig_num, 100);
CLAP_CHECK_OFFSET(clap_event_transport_t, tsig_denom, 102);

// A MIDI 1.0 message of up to three bytes.
typedef struct clap_event_midi {
    clap_event_header_t header;

    uint16_t port_index;
    uint8_t data[3];
} clap_event_midi_t;

CLAP_CHECK_SIZE(clap_event_midi_t, 24);
CLAP_CHECK_OFFSET(clap_event_midi_t, port_index, 16);
CLAP_CHECK_OFFSET(clap_event_midi_t, data, 18);

// A MIDI system-exclusive message; the buffer lives until the end of the process call.
typedef struct clap_event_midi_sysex {
    clap_event_header_t header;

    uint16_t port_index;
    const uint8_t* buffer;
    uint32_t size;
} clap_event_midi_sysex_t;

CLAP_CHECK_SIZE(clap_event_midi_sysex_t, 40);
CLAP_CHECK_OFFSET(clap_event_midi_sysex_t, buffer, 24);
CLAP_CHECK_OFFSET(clap_event_midi_sysex_t, size, 32);

// A MIDI 2.0 universal packet.
typedef struct clap_event_midi2 {
    clap_event_header_t header;

    uint16_t port_index;
    uint32_t data[4];
} clap_event_midi2_t;

CLAP_CHECK_SIZE(clap_event_midi2_t, 36);
CLAP_CHECK_OFFSET(clap_event_midi2_t, data, 20);

// Input event list; events are sorted by time. Owned by the host.
typedef struct clap_input_events {
    void* ctx; // reserved, the host's pointer

    uint32_t(CLAP_ABI* size)(const struct clap_input_events* list);

    // The returned event stays valid until the end of the process call.
    const clap_event_header_t*(CLAP_ABI* get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

CLAP_CHECK_SIZE(clap_input_events_t, 24);
CLAP_CHECK_OFFSET(clap_input_events_t, size, 8);
CLAP_CHECK_OFFSET(clap_input_events_t, get, 16);

// Output event list; events must be pushed in time order. Owned by the host.
typedef struct clap_output_events {
    void* ctx; // reserved, the host's pointer

    // Copies the event; false when the event could not be taken.
    bool(CLAP_ABI* try_push)(const struct clap_output_events* list,
                             const clap_event_header_t* event);
} clap_output_events_t;

CLAP_CHECK_SIZE(clap_output_events_t, 16);
CLAP_CHECK_OFFSET(clap_output_events_t, try_push, 8);

#ifdef __cplusplus
}
#endif
