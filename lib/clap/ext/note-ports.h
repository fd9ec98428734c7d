#pragma once

#include "../id.h"
#include "../plugin.h"
#include "../private/layout.h"
#include "../string-sizes.h"

// Note (and MIDI) ports of a plugin.

static CLAP_CONSTEXPR const char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

#ifdef __cplusplus
extern "C" {
#endif

enum clap_note_dialect {
    // CLAP note events (clap_event_note and friends).
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,

    // MIDI 1.0 messages (clap_event_midi, clap_event_midi_sysex).
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,

    // MIDI 1.0 with MPE.
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,

    // MIDI 2.0 packets (clap_event_midi2).
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

typedef struct clap_note_port_info {
    clap_id id;                  // stable id, unique within the port list of one direction
    uint32_t supported_dialects; // bitfield of clap_note_dialect
    uint32_t preferred_dialect;  // one clap_note_dialect value
    char name[CLAP_NAME_SIZE];   // displayable name
} clap_note_port_info_t;

CLAP_CHECK_SIZE(clap_note_port_info_t, 268);
CLAP_CHECK_OFFSET(clap_note_port_info_t, supported_dialects, 4);
CLAP_CHECK_OFFSET(clap_note_port_info_t, preferred_dialect, 8);
CLAP_CHECK_OFFSET(clap_note_port_info_t, name, 12);

typedef struct clap_plugin_note_ports {
    // Number of ports of one direction. [main-thread]
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);

    // Fills info for port number index; false when there is no such port. [main-thread]
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                        clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

CLAP_CHECK_SIZE(clap_plugin_note_ports_t, 16);
CLAP_CHECK_OFFSET(clap_plugin_note_ports_t, get, 8);

enum {
    // The ports changed; the plugin must be deactivated for this.
    CLAP_NOTE_PORTS_RESCAN_ALL = 1 << 0,

    // The ports' names changed.
    CLAP_NOTE_PORTS_RESCAN_NAMES = 1 << 1,
};

typedef struct clap_host_note_ports {
    // Bitfield of the dialects the host supports. [main-thread]
    uint32_t(CLAP_ABI* supported_dialects)(const clap_host_t* host);

    // [main-thread]
    void(CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_note_ports_t;

CLAP_CHECK_SIZE(clap_host_note_ports_t, 16);
CLAP_CHECK_OFFSET(clap_host_note_ports_t, rescan, 8);

#ifdef __cplusplus
}
#endif
