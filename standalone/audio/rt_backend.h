#pragma once

// What the adapter of rt_adapter.h needs from an audio library, in the installed library's own
// terms: devices by position, errors as exceptions of its own kinds. The installed RtAudio
// serves ALSA and PulseAudio, our own back end on libjack serves JACK; tests put a fake one
// behind the adapter.

#include "rt_adapter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pellwick::tarnwell::standalone {

// The installed library's error kinds, by name.
enum class LegacyErrorKind {
    Warning,
    DebugWarning,
    Unspecified,
    NoDevicesFound,
    InvalidDevice,
    MemoryError,
    InvalidParameter,
    InvalidUse,
    DriverError,
    SystemError,
    ThreadError,
    // Not a kind of the installed library: a device the open stream is connected to went away
    // while the stream stays open (our JACK back end). RtAudio 6's RTAUDIO_DEVICE_DISCONNECT.
    DeviceDisconnect,
    // Not a kind of the installed library: a report from the stream's own thread that its
    // server connection closed or its device was removed, so the stream can never run again.
    // A back end raises it for what the library itself only reports as a warning.
    StreamGone,
};

// RtAudio 6's number for a kind of the installed library.
RtAudioErrorType mapLegacyError(LegacyErrorKind kind) noexcept;

struct BackendError {
    LegacyErrorKind kind;
    std::string message;
};

struct BackendStreamParameters {
    unsigned int deviceIndex{};
    unsigned int nChannels{};
    unsigned int firstChannel{};
};

// Calls may throw BackendError. Like RtAudio 5.2, a backend may instead report an error of a
// call through the sink given to setErrorSink, on the calling thread, once a stream has been
// opened (the call then returns as if it had worked). Warnings and errors raised on the
// library's own threads (the audio thread among them) arrive through the sink on those threads;
// the sink must then neither block nor allocate.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual RtAudio::Api api() = 0;
    virtual unsigned int deviceCount() = 0;
    // currentSampleRate 0 when the library does not know it.
    virtual RtAudio::DeviceInfo deviceInfo(unsigned int index) = 0;
    virtual unsigned int defaultInputIndex() = 0;
    virtual unsigned int defaultOutputIndex() = 0;
    virtual void openStream(const BackendStreamParameters* output,
                            const BackendStreamParameters* input, RtAudioFormat format,
                            unsigned int sampleRate, unsigned int* bufferFrames,
                            RtAudioCallback callback, void* userData,
                            const RtAudio::StreamOptions* options) = 0;
    virtual void closeStream() = 0;
    virtual void startStream() = 0;
    virtual void stopStream() = 0;
    // Stops the stream without waiting for the device to play out what it holds.
    virtual void abortStream() { stopStream(); }
    virtual bool isStreamOpen() = 0;
    virtual bool isStreamRunning() = 0;
    // The rate the open stream runs at; 0 when no stream is open or the library cannot tell.
    virtual unsigned int streamSampleRate() { return 0; }
    virtual void showWarnings(bool value) = 0;
    virtual void setErrorSink(std::function<void(LegacyErrorKind, const std::string&)> sink) = 0;
    // A second instance of the same library and API, for device queries that must not touch
    // this instance's stream; null when queries never disturb the stream. (RtAudio 5.2, once it
    // has opened a stream, aborts a running stream when any later call of the same instance
    // fails, a device query included.)
    virtual std::unique_ptr<AudioBackend> openQueryInstance() { return nullptr; }
    // Main thread, every 80 ms from the adapter's service: hands on what the library's threads
    // noted (through the sink, as if raised inside a call) and looks after the library's own
    // state.
    virtual void service() {}
    // Main thread: the adapter declared the started stream lost (it stopped making progress).
    virtual void streamLost() {}
};

// The installed library for api (UNSPECIFIED: its own choice). Throws BackendError.
std::unique_ptr<AudioBackend> makeInstalledAudioBackend(RtAudio::Api api);
std::vector<RtAudio::Api> installedCompiledApis();
// The JACK back end of our own (rt_backend_jack.cpp): one client of that name for the back end's
// life. Never throws.
std::unique_ptr<AudioBackend> makeJackAudioBackend(const std::string& clientName = "Vellomire");
std::string installedApiName(RtAudio::Api api);
std::string installedApiDisplayName(RtAudio::Api api);
// A text the installed libraries print or throw, as a line for standard error: one a user meets
// when a sound server or MIDI system is missing comes in words, with the text itself kept at
// the end as the detail; any other as it is.
std::string installedTextInWords(const std::string& text);

// One input of a MIDI library. Calls may throw RtMidiError. Destroying it closes the library's
// input, which may block inside the library while its server shuts down: the adapter destroys it
// on a thread of its own and waits a bounded time.
class MidiInputBackend {
public:
    virtual ~MidiInputBackend() = default;
    virtual RtMidi::Api api() = 0;
    virtual unsigned int portCount() = 0;
    virtual std::string portName(unsigned int port) = 0;
    virtual void openPort(unsigned int port, const std::string& portName) = 0;
    // From now on the library calls deliver(time, message, data) on its delivery thread; data
    // stays alive until the back end has been destroyed.
    virtual void setDelivery(RtMidiCallback deliver, void* data) = 0;
};

// An input of the installed RtMidi, or for JACK MIDI our own (makeJackMidiInput). api
// UNSPECIFIED follows audioApi (the audio library's choice): JACK MIDI with UNIX_JACK, else the
// first compiled API that opens and counts its ports.
std::unique_ptr<MidiInputBackend> makeInstalledMidiInput(RtMidi::Api api, RtAudio::Api audioApi,
                                                         const std::string& clientName,
                                                         unsigned int queueSizeLimit);
// A JACK MIDI input on libjack (midi_input_jack.cpp), a client under the rule of
// jack_clients.h: every call that waits for the server is bounded and skipped while libjack is
// stuck; should its server be lost, it is closed early and answers as an input without ports
// until its server is back. Never throws when no server runs (it has no ports then).
std::unique_ptr<MidiInputBackend> makeJackMidiInput(const std::string& clientName);

} // namespace pellwick::tarnwell::standalone
