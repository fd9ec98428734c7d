#pragma once

// The audio and MIDI library calls the host core makes, in the form of RtAudio 6 and RtMidi 6.
// Only rt_adapter.cpp and rt_backend_*.cpp know which library version is installed; everything
// else includes this header.
//
// Differences from the installed library that this adapter hides:
// - Device ids are handed out per device name, from 1, and kept for the adapter's life (0 means
//   no device); the library itself numbers devices by position, which shifts when a device
//   goes away. Devices of equal names are told apart by a numbered suffix in probe order
//   ("USB Audio", "USB Audio (2)").
// - Calls never throw and answer what went wrong: the library's exceptions, and the errors
//   RtAudio 5.2 reports through its error callback instead once a stream has been opened,
//   become a return code and a report through the error callback, with the error kind
//   renumbered to RtAudio 6's RtAudioErrorType.
// - Device queries go to an instance of the library that never opens a stream, so a failing
//   query cannot abort the running stream.
// - Reports raised on the library's own threads (the audio thread's warnings on every xrun
//   among them) never run the error callback there: they are noted lock-free and handed on by
//   checkStreamLost on the main thread.
// - stopStream never waits for the device to play out what it holds: the host silences the
//   stream before it stops it, and a device that went away could not drain anyway.
// - A stream is taken as lost only on evidence that its server or device is gone, and then
//   reported once as RTAUDIO_DEVICE_DISCONNECT by checkStreamLost; its callback then no longer
//   reaches the host. The evidence: the back end closed the stream (a JACK server's shutdown),
//   the stream's thread reported its server connection closed or its device removed (a killed
//   PulseAudio server, an unplugged ALSA device: within the next poll), or no block went
//   through, or only failing ones, for 5 s. A slow server is not a lost one: RtAudio 5.2's
//   PulseAudio thread may wait a second or more for a healthy server under load; such a late
//   block, like an xrun, is at most a warning.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellwick::tarnwell::standalone {

using RtAudioFormat = unsigned long;
constexpr RtAudioFormat RTAUDIO_FLOAT32 = 0x10;

using RtAudioStreamFlags = unsigned int;
constexpr RtAudioStreamFlags RTAUDIO_SCHEDULE_REALTIME = 0x8;

using RtAudioStreamStatus = unsigned int;
// Status bits a callback may get: the device lost input or output data before this buffer.
constexpr RtAudioStreamStatus RTAUDIO_INPUT_OVERFLOW = 0x1;
constexpr RtAudioStreamStatus RTAUDIO_OUTPUT_UNDERFLOW = 0x2;

// Called on the audio thread once per device buffer; return 0 to keep the stream running.
using RtAudioCallback = int (*)(void* outputBuffer, void* inputBuffer, unsigned int nFrames,
                                double streamTime, RtAudioStreamStatus status, void* userData);

enum RtAudioErrorType {
    RTAUDIO_NO_ERROR = 0,
    RTAUDIO_WARNING,
    RTAUDIO_UNKNOWN_ERROR,
    RTAUDIO_NO_DEVICES_FOUND,
    RTAUDIO_INVALID_DEVICE,
    RTAUDIO_DEVICE_DISCONNECT,
    RTAUDIO_MEMORY_ERROR,
    RTAUDIO_INVALID_PARAMETER,
    RTAUDIO_INVALID_USE,
    RTAUDIO_DRIVER_ERROR,
    RTAUDIO_SYSTEM_ERROR,
    RTAUDIO_THREAD_ERROR,
};

// May run on the main thread (during calls) or on a thread of the audio library.
using RtAudioErrorCallback = std::function<void(RtAudioErrorType type, const std::string& text)>;

class AudioBackend;

class RtAudio {
public:
    enum Api {
        UNSPECIFIED,
        MACOSX_CORE,
        LINUX_ALSA,
        UNIX_JACK,
        LINUX_PULSE,
        LINUX_OSS,
        WINDOWS_ASIO,
        WINDOWS_WASAPI,
        WINDOWS_DS,
        RTAUDIO_DUMMY,
        NUM_APIS,
    };

    struct DeviceInfo {
        unsigned int ID{};
        std::string name;
        unsigned int outputChannels{};
        unsigned int inputChannels{};
        unsigned int duplexChannels{};
        bool isDefaultOutput{false};
        bool isDefaultInput{false};
        std::vector<unsigned int> sampleRates;
        unsigned int currentSampleRate{};
        unsigned int preferredSampleRate{};
        RtAudioFormat nativeFormats{};
    };

    struct StreamParameters {
        unsigned int deviceId{};
        unsigned int nChannels{};
        unsigned int firstChannel{};
    };

    struct StreamOptions {
        RtAudioStreamFlags flags{};
        unsigned int numberOfBuffers{};
        std::string streamName;
        int priority{};
    };

    // Opens the installed library for api. UNSPECIFIED picks the first compiled API that has a
    // device; a library that cannot be opened leaves a dummy behind and reports the error.
    explicit RtAudio(Api api = UNSPECIFIED, RtAudioErrorCallback&& errorCallback = nullptr);
    // Runs over the given backend (tests use a fake one).
    RtAudio(std::unique_ptr<AudioBackend> backend, RtAudioErrorCallback&& errorCallback);
    ~RtAudio();
    RtAudio(const RtAudio&) = delete;
    RtAudio& operator=(const RtAudio&) = delete;

    static std::string getApiName(Api api);
    static std::string getApiDisplayName(Api api);
    static void getCompiledApi(std::vector<Api>& apis);
    Api getCurrentApi();

    // Each call probes the devices again and gives new names new ids.
    std::vector<unsigned int> getDeviceIds();
    std::vector<std::string> getDeviceNames();
    // An unknown id reports RTAUDIO_INVALID_PARAMETER and answers an empty description.
    DeviceInfo getDeviceInfo(unsigned int deviceId);
    // 0 when there is no such device.
    unsigned int getDefaultInputDevice();
    unsigned int getDefaultOutputDevice();

    RtAudioErrorType openStream(StreamParameters* outputParameters,
                                StreamParameters* inputParameters, RtAudioFormat format,
                                unsigned int sampleRate, unsigned int* bufferFrames,
                                RtAudioCallback callback, void* userData = nullptr,
                                StreamOptions* options = nullptr);
    void closeStream();
    RtAudioErrorType startStream();
    RtAudioErrorType stopStream();
    bool isStreamOpen();
    bool isStreamRunning();
    // The rate the open stream runs at (under JACK the server's, which may change while it
    // runs); 0 without an open stream.
    unsigned int getStreamSampleRate();
    void showWarnings(bool value = true);

    // Main thread, polled by the host every 80 ms. Watches a stream started through the
    // adapter, then reports what the library's threads noted since the last poll: true exactly
    // once when the stream is lost (see above); the disconnect has then been reported, the
    // stream's callback no longer reaches the host and the stream counts as neither open nor
    // running (the adapter closes what the library still holds at the next openStream or
    // closeStream).
    bool checkStreamLost();

private:
    struct ErrorFlags;
    struct StreamState;

    void report(RtAudioErrorType type, const std::string& text);
    // Looks id up in the name table against the last probe; -1 when not present.
    int indexOfId(unsigned int id) const;
    void probe();
    // Runs a library call on this thread; afterwards reports what it threw or reported and
    // answers the first error (RTAUDIO_NO_ERROR when there was none, warnings included).
    template <typename F>
    RtAudioErrorType call(F&& body);
    AudioBackend& queries();
    // Description of library position index: a device the open stream uses keeps the one taken
    // when it opened (the library cannot probe a device it holds).
    RtAudio::DeviceInfo describe(unsigned int index);
    void deliverLibraryThreadErrors();
    // The loss watch of checkStreamLost: evidence of a gone server or device, and progress.
    bool watchStream();
    void disposeLostStream();
    // Runs work on the stream's library instance on a thread of its own and waits a bounded
    // time for it; see the definition. Answers the call's first error, or nothing when the
    // instance was given up.
    std::optional<RtAudioErrorType> callOnStreamBounded(std::function<void(AudioBackend&)> work);
    void installSink();

    std::unique_ptr<AudioBackend> backend_;
    std::unique_ptr<AudioBackend> queryBackend_;
    RtAudioErrorCallback errorCallback_;
    // Ids by name, kept for the adapter's life; index i holds the name of id i + 1.
    std::vector<std::string> idNames_;
    // Names of the devices at each library position, as of the last probe: as the library
    // gives them, and as the adapter shows them (equal names numbered).
    std::vector<std::string> probedRawNames_;
    std::vector<std::string> probedNames_;
    // The positions and descriptions of the devices the open stream uses.
    struct InUse {
        unsigned int index;
        DeviceInfo info;
    };
    std::vector<InUse> inUse_;
    std::shared_ptr<ErrorFlags> flags_;
    std::shared_ptr<StreamState> stream_;
    bool streamStarted_ = false;
    bool streamLost_ = false;
    bool discardLibraryThreadErrors_ = false;
    // Loss watch of the started stream (main thread): the counts of blocks, failing blocks and
    // reports of a gone server or device as of the last poll, and when blocks last went
    // through.
    unsigned long long seenBlocks_ = 0;
    unsigned long long seenFailures_ = 0;
    unsigned long long seenGoneReports_ = 0;
    long long lastProgressNs_ = 0;
    long long stallLimitNs_ = 0;
};

// The MIDI calls of RtMidi 6 the host uses.
class RtMidiError {
public:
    explicit RtMidiError(std::string message) : message_(std::move(message)) {}
    void printMessage() const noexcept;
    const std::string& getMessage() const { return message_; }

private:
    std::string message_;
};

class RtMidi {
public:
    enum Api {
        UNSPECIFIED,
        MACOSX_CORE,
        LINUX_ALSA,
        UNIX_JACK,
        WINDOWS_MM,
        RTMIDI_DUMMY,
        WEB_MIDI_API,
        WINDOWS_UWP,
        ANDROID_AMIDI,
        NUM_APIS,
    };
};

// Called on a MIDI delivery thread; different inputs may deliver on different threads.
using RtMidiCallback = void (*)(double timeStamp, std::vector<unsigned char>* message,
                                void* userData);

class MidiInputBackend;
struct MidiDelivery;

class RtMidiIn {
public:
    // UNSPECIFIED picks the MIDI API that goes with the audio library's choice (see
    // setPreferredMidiApi). Throws RtMidiError when no MIDI API can be opened.
    RtMidiIn(RtMidi::Api api = RtMidi::UNSPECIFIED,
             const std::string& clientName = "RtMidi Input Client",
             unsigned int queueSizeLimit = 100);
    ~RtMidiIn();
    RtMidiIn(const RtMidiIn&) = delete;
    RtMidiIn& operator=(const RtMidiIn&) = delete;

    RtMidi::Api getCurrentApi();
    unsigned int getPortCount();
    std::string getPortName(unsigned int portNumber);
    void openPort(unsigned int portNumber, const std::string& portName = "RtMidi Input");
    void setCallback(RtMidiCallback callback, void* userData = nullptr);

    // The MIDI API an UNSPECIFIED input uses: with UNIX_JACK audio the inputs use JACK MIDI,
    // otherwise the first compiled API that opens and counts its ports. Main thread.
    static void setPreferredMidiApi(RtAudio::Api audioApi);

private:
    std::unique_ptr<MidiInputBackend> backend_;
    // What the library's delivery thread reaches; freed with the library's input (see
    // ~RtMidiIn).
    MidiDelivery* delivery_ = nullptr;
};

} // namespace pellwick::tarnwell::standalone
