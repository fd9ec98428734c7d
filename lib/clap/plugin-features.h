/*
 * Defines the feature strings that a plugin lists in its descriptor's null-terminated features
 * array. They are grouped into main categories, audio-effect kinds and channel configurations.
 * Each one is a bare string-literal macro, so it can be placed directly in a static array
 * initialiser.
 */
#pragma once

// Feature texts for clap_plugin_descriptor.features. Hosts may know others.

// Main category: at least one of these.
#define CLAP_PLUGIN_FEATURE_INSTRUMENT "instrument"
// A plugin may carry more than one main category, for example an instrument that is also an audio
// effect.
#define CLAP_PLUGIN_FEATURE_AUDIO_EFFECT "audio-effect"
#define CLAP_PLUGIN_FEATURE_NOTE_EFFECT "note-effect"
#define CLAP_PLUGIN_FEATURE_NOTE_DETECTOR "note-detector"
#define CLAP_PLUGIN_FEATURE_ANALYZER "analyzer"

// Audio-effect kinds.
#define CLAP_PLUGIN_FEATURE_FILTER "filter"
#define CLAP_PLUGIN_FEATURE_PHASER "phaser"
#define CLAP_PLUGIN_FEATURE_EQUALIZER "equalizer"
#define CLAP_PLUGIN_FEATURE_PITCH_SHIFTER "pitch-shifter"
#define CLAP_PLUGIN_FEATURE_DISTORTION "distortion"
#define CLAP_PLUGIN_FEATURE_COMPRESSOR "compressor"
#define CLAP_PLUGIN_FEATURE_LIMITER "limiter"
#define CLAP_PLUGIN_FEATURE_FLANGER "flanger"
#define CLAP_PLUGIN_FEATURE_CHORUS "chorus"
#define CLAP_PLUGIN_FEATURE_DELAY "delay"
#define CLAP_PLUGIN_FEATURE_REVERB "reverb"
#define CLAP_PLUGIN_FEATURE_TREMOLO "tremolo"
#define CLAP_PLUGIN_FEATURE_UTILITY "utility"
#define CLAP_PLUGIN_FEATURE_MULTI_EFFECTS "multi-effects"

// Channel configuration.
#define CLAP_PLUGIN_FEATURE_MONO "mono"
// Channel features describe the plugin's main audio layout and sit beside its category and kind
// features.
#define CLAP_PLUGIN_FEATURE_STEREO "stereo"
#define CLAP_PLUGIN_FEATURE_SURROUND "surround"
#define CLAP_PLUGIN_FEATURE_AMBISONIC "ambisonic"
