#pragma once

#include "audio-buffer.h"
#include "events.h"
#include "private/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    // Processing failed; the output buffers must be discarded.
    CLAP_PROCESS_ERROR = 0,

    // Processing succeeded; keep calling process.
    CLAP_PROCESS_CONTINUE = 1,

    // Processing succeeded; keep calling process while the input is not quiet.
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,

    // Rely on the tail extension to decide when to stop.
    CLAP_PROCESS_TAIL = 3,

    // Processing succeeded; the plugin may sleep until the next event or non-quiet input.
    CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_process {
    // Running sample count, -1 when not available.
    int64_t steady_time;

    // Number of frames to process.
    uint32_t frames_count;

    // Transport at sample 0, or null for a free-running host.
    const clap_event_transport_t* transport;

    // Audio buffers, as many as the plugin's audio ports of each direction.
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;

    // Input events are sorted by time; output events must be pushed in time order.
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

CLAP_CHECK_SIZE(clap_process_t, 64);
CLAP_CHECK_OFFSET(clap_process_t, frames_count, 8);
CLAP_CHECK_OFFSET(clap_process_t, transport, 16);
CLAP_CHECK_OFFSET(clap_process_t, audio_inputs, 24);
CLAP_CHECK_OFFSET(clap_process_t, audio_outputs, 32);
CLAP_CHECK_OFFSET(clap_process_t, audio_inputs_count, 40);
CLAP_CHECK_OFFSET(clap_process_t, audio_outputs_count, 44);
CLAP_CHECK_OFFSET(clap_process_t, in_events, 48);
CLAP_CHECK_OFFSET(clap_process_t, out_events, 56);

#ifdef __cplusplus
}
#endif
