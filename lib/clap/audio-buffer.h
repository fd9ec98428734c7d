#pragma once

#include "private/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

// One audio port's channels for one process call. Exactly one of data32 and data64 is set,
// as agreed through the audio-ports flags.
typedef struct clap_audio_buffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency; // latency from/to the audio interface, in samples
    // Bit i set: channel i holds one value for the whole block (data[i][0]). Only the first 64
    // channels can be flagged.
    uint64_t constant_mask;
} clap_audio_buffer_t;

CLAP_CHECK_SIZE(clap_audio_buffer_t, 32);
CLAP_CHECK_OFFSET(clap_audio_buffer_t, data64, 8);
CLAP_CHECK_OFFSET(clap_audio_buffer_t, channel_count, 16);
CLAP_CHECK_OFFSET(clap_audio_buffer_t, latency, 20);
CLAP_CHECK_OFFSET(clap_audio_buffer_t, constant_mask, 24);

#ifdef __cplusplus
}
#endif
