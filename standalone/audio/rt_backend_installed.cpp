// The installed RtAudio 5.2 and RtMidi 5.0 behind the adapter. The only file that includes
// their headers.

#include "bounded_call.h"
#include "jack_clients.h"
#include "pulse_server.h"
#include "rt_backend.h"

#include <RtAudio.h>
#include <RtMidi.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace pellwick::tarnwell::standalone {

namespace {

LegacyErrorKind kindOf(::RtAudioError::Type type) {
    switch (type) {
    case ::RtAudioError::WARNING:
        return LegacyErrorKind::Warning;
    case ::RtAudioError::DEBUG_WARNING:
        return LegacyErrorKind::DebugWarning;
    case ::RtAudioError::UNSPECIFIED:
        return LegacyErrorKind::Unspecified;
    case ::RtAudioError::NO_DEVICES_FOUND:
        return LegacyErrorKind::NoDevicesFound;
    case ::RtAudioError::INVALID_DEVICE:
        return LegacyErrorKind::InvalidDevice;
    case ::RtAudioError::MEMORY_ERROR:
        return LegacyErrorKind::MemoryError;
    case ::RtAudioError::INVALID_PARAMETER:
        return LegacyErrorKind::InvalidParameter;
    case ::RtAudioError::INVALID_USE:
        return LegacyErrorKind::InvalidUse;
    case ::RtAudioError::DRIVER_ERROR:
        return LegacyErrorKind::DriverError;
    case ::RtAudioError::SYSTEM_ERROR:
        return LegacyErrorKind::SystemError;
    case ::RtAudioError::THREAD_ERROR:
        return LegacyErrorKind::ThreadError;
    }
    return LegacyErrorKind::Unspecified;
}

RtAudio::Api toAdapter(::RtAudio::Api api) {
    switch (api) {
    case ::RtAudio::UNSPECIFIED:
        return RtAudio::UNSPECIFIED;
    case ::RtAudio::LINUX_ALSA:
        return RtAudio::LINUX_ALSA;
    case ::RtAudio::LINUX_PULSE:
        return RtAudio::LINUX_PULSE;
    case ::RtAudio::LINUX_OSS:
        return RtAudio::LINUX_OSS;
    case ::RtAudio::UNIX_JACK:
        return RtAudio::UNIX_JACK;
    case ::RtAudio::MACOSX_CORE:
        return RtAudio::MACOSX_CORE;
    case ::RtAudio::WINDOWS_WASAPI:
        return RtAudio::WINDOWS_WASAPI;
    case ::RtAudio::WINDOWS_ASIO:
        return RtAudio::WINDOWS_ASIO;
    case ::RtAudio::WINDOWS_DS:
        return RtAudio::WINDOWS_DS;
    case ::RtAudio::RTAUDIO_DUMMY:
        return RtAudio::RTAUDIO_DUMMY;
    default:
        return RtAudio::UNSPECIFIED;
    }
}

::RtAudio::Api toInstalled(RtAudio::Api api) {
    switch (api) {
    case RtAudio::UNSPECIFIED:
        return ::RtAudio::UNSPECIFIED;
    case RtAudio::LINUX_ALSA:
        return ::RtAudio::LINUX_ALSA;
    case RtAudio::LINUX_PULSE:
        return ::RtAudio::LINUX_PULSE;
    case RtAudio::LINUX_OSS:
        return ::RtAudio::LINUX_OSS;
    case RtAudio::UNIX_JACK:
        return ::RtAudio::UNIX_JACK;
    case RtAudio::MACOSX_CORE:
        return ::RtAudio::MACOSX_CORE;
    case RtAudio::WINDOWS_WASAPI:
        return ::RtAudio::WINDOWS_WASAPI;
    case RtAudio::WINDOWS_ASIO:
        return ::RtAudio::WINDOWS_ASIO;
    case RtAudio::WINDOWS_DS:
        return ::RtAudio::WINDOWS_DS;
    case RtAudio::RTAUDIO_DUMMY:
        return ::RtAudio::RTAUDIO_DUMMY;
    default:
        return ::RtAudio::UNSPECIFIED;
    }
}

// How RtAudio 5.2's audio thread ends its warning for a failed read or write (after "audio
// read error, " or "audio write error, ") when the stream can never run again. The library
// reports these as warnings, on every block, at full speed.
constexpr const char* kGoneReasons[] = {
    // PulseAudio: the server's connection closed (the server went away).
    "Connection terminated.",
    // PulseAudio: the server removed the stream (its sink or source was removed and nothing
    // could take the stream over).
    "Entity killed.",
    // PulseAudio: the stream or its context failed.
    "Bad state.",
    // ALSA: the device was unplugged.
    "No such device.",
};

// Any thread; takes no lock and copies nothing.
bool meansStreamGone(::RtAudioError::Type type, const std::string& text) {
    if (type != ::RtAudioError::WARNING) return false;
    if (text.find("read error, ") == std::string::npos &&
        text.find("write error, ") == std::string::npos)
        return false;
    for (const char* reason : kGoneReasons) {
        const size_t n = std::char_traits<char>::length(reason);
        if (text.size() >= n && text.compare(text.size() - n, n, reason) == 0) return true;
    }
    return false;
}

class InstalledBackend;

// The library's stream error callback is a plain function without user data: it reaches the
// backend whose stream is open through this pointer. Set before a stream opens, cleared when that
// backend goes.
std::atomic<InstalledBackend*> s_streamOwner{nullptr};

// The libraries' texts a user meets while a sound server or MIDI system is missing, by a piece
// of each, what they mean (null: the text says it) and what they tell of.
struct Worded {
    const char* piece;
    const char* words;
    jackclients::Cause cause;
};
constexpr Worded kWorded[] = {
    // RtAudio's PulseAudio probe, at each look at the devices while no server answers.
    {"pa_context_connect() failed", "The PulseAudio sound server cannot be reached.",
     jackclients::Cause::Audio},
    // RtMidi's JACK MIDI input.
    {"JACK server not running", "No JACK server is running, so there is no JACK MIDI.",
     jackclients::Cause::Standing},
    // Our JACK MIDI input while a call into libjack waits on a server that does not answer.
    {"the JACK server does not answer",
     "The JACK server does not answer, so there is no JACK MIDI until it does.",
     jackclients::Cause::Standing},
    // RtMidi's ALSA MIDI input on a system without a sequencer.
    {"error creating ALSA sequencer client",
     "The ALSA MIDI sequencer cannot be opened, so there is no ALSA MIDI.",
     jackclients::Cause::Standing},
    // RtAudio's PulseAudio stream thread as it starts ("_NOT_ running ..." without the rights).
    {"running realtime scheduling", nullptr, jackclients::Cause::Standing},
};

// A line the libraries printed, to standard error once per cause.
void reportLibraryLine(const std::string& line) {
    jackclients::Cause cause = jackclients::Cause::Audio;
    for (const Worded& w : kWorded)
        if (line.find(w.piece) != std::string::npos) cause = w.cause;
    jackclients::reportOnce(installedTextInWords(line), cause);
}

// std::cerr's buffer from the first WarningsCaught on, for the rest of the process: what a
// thread prints while a WarningsCaught lives on it is kept for that WarningsCaught; what a thread
// prints otherwise (a stream's thread as it starts; only the libraries print on std::cerr) goes
// to standard error line by line, once per cause, as the caught texts do. It is set once, on the
// main thread, before any thread of the libraries exists, and never swapped again: the stream's
// thread prints on the same std::cerr (as it starts), so a buffer swapped around each call would
// race it.
class CerrRouter final : public std::streambuf {
public:
    // Where this thread's prints are kept; null: they go on to standard error.
    static thread_local std::string* t_kept;

    static void install() {
        static CerrRouter* const router = [] {
            // Never freed: the libraries may print while the process exits.
            auto* r = new CerrRouter;
            std::cerr.rdbuf(r);
            return r;
        }();
        (void)router;
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        if (t_kept) {
            t_kept->append(text, size_t(n));
            return n;
        }
        // Another thread's line, told once complete.
        thread_local std::string line;
        for (std::streamsize i = 0; i < n; ++i) {
            if (text[i] != '\n') {
                line.push_back(text[i]);
                continue;
            }
            if (!line.empty()) reportLibraryLine(line);
            line.clear();
        }
        return n;
    }
    int sync() override { return 0; }
};

thread_local std::string* CerrRouter::t_kept = nullptr;

// The libraries print their warnings on std::cerr, each between blank lines: RtAudio those of
// its constructor, of every device probe (RtApiPulse connects to the server for each: while the
// server is down, every look at the device lists finds it refused again) and of a stream's
// opening; RtMidi ("MidiInJack::initialize: JACK server not running?") those of a constructor
// before an error callback can be set. What the calling thread prints while one lives goes to
// standard error once per cause (jackclients::reportOnce), a line for each non-empty line,
// whether or not a stream of the library runs meanwhile (its thread's own prints go their way).
class WarningsCaught {
public:
    WarningsCaught() : outer_(CerrRouter::t_kept) {
        CerrRouter::install();
        CerrRouter::t_kept = &kept_;
    }
    ~WarningsCaught() {
        CerrRouter::t_kept = outer_;
        try {
            std::istringstream lines(kept_);
            for (std::string line; std::getline(lines, line);)
                if (!line.empty()) reportLibraryLine(line);
        } catch (...) {
            // Nothing to tell with.
        }
    }
    WarningsCaught(const WarningsCaught&) = delete;
    WarningsCaught& operator=(const WarningsCaught&) = delete;

private:
    std::string* const outer_;
    std::string kept_;
};

[[noreturn]] void rethrow(const ::RtAudioError& e) {
    throw BackendError{kindOf(e.getType()), e.getMessage()};
}

constexpr const char* kPulseSilentText =
    "The PulseAudio server takes connections but does not answer (stuck or stopped): no device "
    "of PulseAudio or ALSA is used until it answers again.";

class InstalledBackend final : public AudioBackend {
public:
    explicit InstalledBackend(RtAudio::Api api) {
        WarningsCaught caught;
        try {
            audio_ = std::make_unique<::RtAudio>(toInstalled(api));
        } catch (const ::RtAudioError& e) {
            rethrow(e);
        }
    }

    ~InstalledBackend() override {
        InstalledBackend* self = this;
        s_streamOwner.compare_exchange_strong(self, nullptr);
    }

    RtAudio::Api api() override { return toAdapter(audio_->getCurrentApi()); }

    unsigned int deviceCount() override {
        // The library waits without end for a server that stopped answering, and lists the
        // devices of its last look when the server went away: without an answering server there
        // are none. One that refuses is still asked, for the library's words on why.
        const PulseServerState server = pulseServer();
        if (server == PulseServerState::Silent) return 0;
        unsigned int count = 0;
        {
            WarningsCaught caught;
            try {
                count = audio_->getDeviceCount();
            } catch (const ::RtAudioError& e) {
                rethrow(e);
            }
        }
        if (audio_->getCurrentApi() == ::RtAudio::LINUX_PULSE &&
            server != PulseServerState::Answers)
            return 0;
        return count;
    }

    RtAudio::DeviceInfo deviceInfo(unsigned int index) override {
        ::RtAudio::DeviceInfo d;
        WarningsCaught caught;
        // Under JACK every description is a fresh client connection, which a busy server now
        // and then refuses; a device that fails to describe itself is asked again before it is
        // taken as gone.
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                d = audio_->getDeviceInfo(index);
            } catch (const ::RtAudioError& e) {
                rethrow(e);
            }
            if (d.probed || audio_->getCurrentApi() != ::RtAudio::UNIX_JACK) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        RtAudio::DeviceInfo info;
        info.name = d.name;
        info.outputChannels = d.outputChannels;
        info.inputChannels = d.inputChannels;
        info.duplexChannels = d.duplexChannels;
        info.isDefaultOutput = d.isDefaultOutput;
        info.isDefaultInput = d.isDefaultInput;
        info.sampleRates = d.sampleRates;
        info.preferredSampleRate = d.preferredSampleRate;
        info.nativeFormats = d.nativeFormats;
        // This library version does not tell the running rate. Under JACK every device runs at
        // the server's rate, which is the one rate it lists.
        if (audio_->getCurrentApi() == ::RtAudio::UNIX_JACK)
            info.currentSampleRate = d.preferredSampleRate;
        return info;
    }

    unsigned int defaultInputIndex() override {
        WarningsCaught caught;
        try {
            return audio_->getDefaultInputDevice();
        } catch (const ::RtAudioError& e) {
            rethrow(e);
        }
    }

    unsigned int defaultOutputIndex() override {
        WarningsCaught caught;
        try {
            return audio_->getDefaultOutputDevice();
        } catch (const ::RtAudioError& e) {
            rethrow(e);
        }
    }

    void openStream(const BackendStreamParameters* output, const BackendStreamParameters* input,
                    RtAudioFormat format, unsigned int sampleRate, unsigned int* bufferFrames,
                    RtAudioCallback callback, void* userData,
                    const RtAudio::StreamOptions* options) override {
        ::RtAudio::StreamParameters out, in;
        if (output) out = {output->deviceIndex, output->nChannels, output->firstChannel};
        if (input) in = {input->deviceIndex, input->nChannels, input->firstChannel};
        ::RtAudio::StreamOptions opts;
        if (options) {
            opts.flags = options->flags;
            opts.numberOfBuffers = options->numberOfBuffers;
            opts.streamName = options->streamName;
            opts.priority = options->priority;
        }
        // The library waits without end for a server that stopped answering (ALSA's default
        // device too, through it).
        if (pulseServer() == PulseServerState::Silent)
            throw BackendError{LegacyErrorKind::SystemError, kPulseSilentText};
        s_streamOwner.store(this);
        WarningsCaught caught;
        try {
            audio_->openStream(output ? &out : nullptr, input ? &in : nullptr, format, sampleRate,
                               bufferFrames, callback, userData, options ? &opts : nullptr,
                               &InstalledBackend::streamError);
        } catch (const ::RtAudioError& e) {
            rethrow(e);
        }
        // Audio runs: after trouble, a later outage is told again.
        jackclients::forgetReports();
    }

    void closeStream() override {
        try {
            audio_->closeStream();
        } catch (const ::RtAudioError& e) {
            rethrow(e);
        }
    }

    void startStream() override {
        try {
            audio_->startStream();
        } catch (const ::RtAudioError& e) {
            rethrow(e);
        }
    }

    void stopStream() override {
        try {
            audio_->stopStream();
        } catch (const ::RtAudioError& e) {
            rethrow(e);
        }
    }

    void abortStream() override {
        try {
            audio_->abortStream();
        } catch (const ::RtAudioError& e) {
            rethrow(e);
        }
    }

    bool isStreamOpen() override { return audio_->isStreamOpen(); }
    bool isStreamRunning() override { return audio_->isStreamRunning(); }
    unsigned int streamSampleRate() override {
        try {
            return audio_->isStreamOpen() ? audio_->getStreamSampleRate() : 0;
        } catch (const ::RtAudioError&) {
            return 0;
        }
    }
    void showWarnings(bool value) override { audio_->showWarnings(value); }

    // Set by the adapter before a stream opens and cleared after it closed, so the library's
    // threads only ever read it.
    void setErrorSink(std::function<void(LegacyErrorKind, const std::string&)> sink) override {
        sink_ = std::move(sink);
    }

    // A library instance of its own never opens a stream, so its errors stay exceptions and
    // can never abort this instance's stream.
    std::unique_ptr<AudioBackend> openQueryInstance() override {
        return std::make_unique<InstalledBackend>(toAdapter(audio_->getCurrentApi()));
    }

private:
    // How the PulseAudio server answers now, for an instance whose devices may go through it:
    // PulseAudio's own, and ALSA's (its default device plays through the server where one
    // runs, and the library waits on it as long). Answers under any other audio system. A silent
    // one is told once.
    PulseServerState pulseServer() const {
        const ::RtAudio::Api api = audio_->getCurrentApi();
        if (api != ::RtAudio::LINUX_PULSE && api != ::RtAudio::LINUX_ALSA)
            return PulseServerState::Answers;
        const PulseServerState state = pulseServerState(std::chrono::seconds(1));
        if (state == PulseServerState::Silent) jackclients::reportOnce(kPulseSilentText);
        return state;
    }

    // Runs on the main thread inside a call or on a thread of the library, the audio thread
    // included (a warning on every xrun): it takes no lock and copies nothing. A failed read or
    // write whose reason means the server or device is gone goes on as StreamGone.
    static void streamError(::RtAudioError::Type type, const std::string& text) {
        InstalledBackend* owner = s_streamOwner.load(std::memory_order_acquire);
        if (!owner || !owner->sink_) return;
        owner->sink_(meansStreamGone(type, text) ? LegacyErrorKind::StreamGone : kindOf(type),
                     text);
    }

    // Its warnings outside a stream go to std::cerr, caught by the calls above; those of a
    // stream (any thread) go to streamError.
    std::unique_ptr<::RtAudio> audio_;
    std::function<void(LegacyErrorKind, const std::string&)> sink_;
};

} // namespace

std::unique_ptr<AudioBackend> makeInstalledAudioBackend(RtAudio::Api api) {
    return std::make_unique<InstalledBackend>(api);
}

std::vector<RtAudio::Api> installedCompiledApis() {
    std::vector<::RtAudio::Api> apis;
    ::RtAudio::getCompiledApi(apis);
    std::vector<RtAudio::Api> result;
    for (::RtAudio::Api a : apis) result.push_back(toAdapter(a));
    return result;
}

std::string installedApiName(RtAudio::Api api) {
    return ::RtAudio::getApiName(toInstalled(api));
}

std::string installedApiDisplayName(RtAudio::Api api) {
    return ::RtAudio::getApiDisplayName(toInstalled(api));
}

std::string installedTextInWords(const std::string& text) {
    for (const Worded& w : kWorded)
        if (w.words && text.find(w.piece) != std::string::npos)
            return std::string(w.words) + " Details: " + text;
    return text;
}

// ---- MIDI ----

namespace {

[[noreturn]] void rethrowMidi(const ::RtMidiError& e) {
    throw RtMidiError(e.getMessage());
}

RtMidi::Api toAdapter(::RtMidi::Api api) {
    switch (api) {
    case ::RtMidi::MACOSX_CORE:
        return RtMidi::MACOSX_CORE;
    case ::RtMidi::LINUX_ALSA:
        return RtMidi::LINUX_ALSA;
    case ::RtMidi::UNIX_JACK:
        return RtMidi::UNIX_JACK;
    case ::RtMidi::WINDOWS_MM:
        return RtMidi::WINDOWS_MM;
    case ::RtMidi::RTMIDI_DUMMY:
        return RtMidi::RTMIDI_DUMMY;
    case ::RtMidi::WEB_MIDI_API:
        return RtMidi::WEB_MIDI_API;
    default:
        return RtMidi::UNSPECIFIED;
    }
}

::RtMidi::Api toInstalled(RtMidi::Api api) {
    switch (api) {
    case RtMidi::MACOSX_CORE:
        return ::RtMidi::MACOSX_CORE;
    case RtMidi::LINUX_ALSA:
        return ::RtMidi::LINUX_ALSA;
    case RtMidi::UNIX_JACK:
        return ::RtMidi::UNIX_JACK;
    case RtMidi::WINDOWS_MM:
        return ::RtMidi::WINDOWS_MM;
    case RtMidi::RTMIDI_DUMMY:
        return ::RtMidi::RTMIDI_DUMMY;
    case RtMidi::WEB_MIDI_API:
        return ::RtMidi::WEB_MIDI_API;
    default:
        return ::RtMidi::UNSPECIFIED;
    }
}

void midiWarning(::RtMidiError::Type type, const std::string& text, void*) {
    if (type != ::RtMidiError::DEBUG_WARNING)
        jackclients::reportOnce(installedTextInWords(text), jackclients::Cause::Standing);
}

// One input of the installed library (ALSA sequencer). Main thread, but for the destructor
// (the adapter's closing thread).
class InstalledMidiInput final : public MidiInputBackend {
public:
    InstalledMidiInput(::RtMidi::Api api, const std::string& clientName,
                       unsigned int queueSizeLimit) {
        try {
            WarningsCaught caught;
            in_ = std::make_unique<::RtMidiIn>(api, clientName, queueSizeLimit);
        } catch (const ::RtMidiError& e) {
            rethrowMidi(e);
        }
        in_->setErrorCallback(midiWarning, nullptr);
        api_ = toAdapter(in_->getCurrentApi());
    }

    RtMidi::Api api() override { return api_; }

    unsigned int portCount() override {
        try {
            WarningsCaught caught;
            return in_->getPortCount();
        } catch (const ::RtMidiError& e) {
            rethrowMidi(e);
        }
    }

    std::string portName(unsigned int port) override {
        try {
            WarningsCaught caught;
            return in_->getPortName(port);
        } catch (const ::RtMidiError& e) {
            rethrowMidi(e);
        }
    }

    void openPort(unsigned int port, const std::string& portName) override {
        try {
            WarningsCaught caught;
            in_->openPort(port, portName);
        } catch (const ::RtMidiError& e) {
            rethrowMidi(e);
        }
    }

    void setDelivery(RtMidiCallback deliver, void* data) override {
        try {
            in_->setCallback(deliver, data);
        } catch (const ::RtMidiError& e) {
            rethrowMidi(e);
        }
    }

private:
    std::unique_ptr<::RtMidiIn> in_;
    RtMidi::Api api_ = RtMidi::UNSPECIFIED;
};

// JACK MIDI is our own input (see makeJackMidiInput), every other API the installed library's.
std::unique_ptr<MidiInputBackend> openMidiInput(::RtMidi::Api api, const std::string& clientName,
                                                unsigned int queueSizeLimit) {
    if (api == ::RtMidi::UNIX_JACK) return makeJackMidiInput(clientName);
    return std::make_unique<InstalledMidiInput>(api, clientName, queueSizeLimit);
}

} // namespace

std::unique_ptr<MidiInputBackend> makeInstalledMidiInput(RtMidi::Api api, RtAudio::Api audioApi,
                                                         const std::string& clientName,
                                                         unsigned int queueSizeLimit) {
    if (api != RtMidi::UNSPECIFIED)
        return openMidiInput(toInstalled(api), clientName, queueSizeLimit);
    // The library's own choice fails outright when the ALSA sequencer is missing, even with a
    // JACK server running: follow the audio side instead.
    if (audioApi == RtAudio::UNIX_JACK) return makeJackMidiInput(clientName);
    std::vector<::RtMidi::Api> apis;
    ::RtMidi::getCompiledApi(apis);
    std::string lastError = "RtMidiIn: no compiled MIDI API could be opened.";
    for (::RtMidi::Api candidate : apis) {
        try {
            std::unique_ptr<MidiInputBackend> in =
                openMidiInput(candidate, clientName, queueSizeLimit);
            (void)in->portCount();
            return in;
        } catch (const RtMidiError& e) {
            lastError = e.getMessage();
        }
    }
    throw RtMidiError(lastError);
}

} // namespace pellwick::tarnwell::standalone
