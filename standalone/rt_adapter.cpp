// The audio adapter's own logic: device ids by name, return codes, error renumbering and the
// lost-stream check. The installed library sits behind AudioBackend.

#include "rt_backend.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace pellwick::tarnwell::standalone {

// Maps the back end's error kinds onto RtAudio's codes. Both warning kinds become RTAUDIO_WARNING;
// each other kind has a code of its own.
RtAudioErrorType mapLegacyError(LegacyErrorKind kind) noexcept {
    switch (kind) {
    case LegacyErrorKind::Warning:
    case LegacyErrorKind::DebugWarning:
        return RTAUDIO_WARNING;
    case LegacyErrorKind::Unspecified:
        return RTAUDIO_UNKNOWN_ERROR;
    case LegacyErrorKind::NoDevicesFound:
        return RTAUDIO_NO_DEVICES_FOUND;
    case LegacyErrorKind::InvalidDevice:
        return RTAUDIO_INVALID_DEVICE;
    case LegacyErrorKind::MemoryError:
        return RTAUDIO_MEMORY_ERROR;
    case LegacyErrorKind::InvalidParameter:
        return RTAUDIO_INVALID_PARAMETER;
    case LegacyErrorKind::InvalidUse:
        return RTAUDIO_INVALID_USE;
    case LegacyErrorKind::DriverError:
        return RTAUDIO_DRIVER_ERROR;
    case LegacyErrorKind::SystemError:
        return RTAUDIO_SYSTEM_ERROR;
    case LegacyErrorKind::ThreadError:
        return RTAUDIO_THREAD_ERROR;
    }
    // Reached only by a value outside the enumerators, such as a cast integer. It is reported as
    // an unknown error.
    return RTAUDIO_UNKNOWN_ERROR;
}

namespace {

// Stands in when the installed library cannot be opened at all: no devices, every stream
// refused.
class NoBackend final : public AudioBackend {
public:
    // A constructor that could not open any library answers RTAUDIO_DUMMY from getCurrentApi, not
    // UNSPECIFIED.
    RtAudio::Api api() override { return RtAudio::RTAUDIO_DUMMY; }
    unsigned int deviceCount() override { return 0; }
    RtAudio::DeviceInfo deviceInfo(unsigned int) override {
        // With zero devices counted, probe never asks for a description, so this throw answers
        // only a direct call.
        throw BackendError{LegacyErrorKind::InvalidParameter, "no audio library is open"};
    }
    unsigned int defaultInputIndex() override { return 0; }
    unsigned int defaultOutputIndex() override { return 0; }
    void openStream(const BackendStreamParameters*, const BackendStreamParameters*, RtAudioFormat,
                    unsigned int, unsigned int*, RtAudioCallback, void*,
                    const RtAudio::StreamOptions*) override {
        // The throw arrives at RtAudio::openStream as InvalidUse, so a stream request returns
        // RTAUDIO_INVALID_USE.
        throw BackendError{LegacyErrorKind::InvalidUse, "no audio library is open"};
    }
    void closeStream() override {}
    void startStream() override {}
    void stopStream() override {}
    bool isStreamOpen() override { return false; }
    bool isStreamRunning() override { return false; }
    void showWarnings(bool) override {}
    void setErrorSink(std::function<void(LegacyErrorKind, const std::string&)>) override {}
};

} // namespace

namespace {

// JACK is served by our own back end, everything else by the installed library. UNSPECIFIED
// takes the first API that has a device, JACK first, as the installed library would; the back
// end that answered is kept (a JACK client opened to count devices stays the one client).
std::unique_ptr<AudioBackend> openBackend(RtAudio::Api api) {
    // Asking for an API by name opens that back end directly. Any failure propagates to the
    // constructor.
    if (api == RtAudio::UNIX_JACK) return makeJackAudioBackend();
    if (api != RtAudio::UNSPECIFIED) return makeInstalledAudioBackend(api);
    std::unique_ptr<AudioBackend> jack = makeJackAudioBackend();
    // The first back end that counts a device is returned itself, not reopened, so the JACK client
    // that counted is the one that plays.
    if (jack->deviceCount() > 0) return jack;
    // A JACK back end without devices is released before the installed library's APIs are opened.
    jack.reset();
    std::unique_ptr<AudioBackend> last;
    for (RtAudio::Api candidate : installedCompiledApis()) {
        if (candidate == RtAudio::UNIX_JACK) continue;
        try {
            // A candidate that throws while opening or counting is skipped.
            std::unique_ptr<AudioBackend> b = makeInstalledAudioBackend(candidate);
            if (b->deviceCount() > 0) return b;
            // last keeps the newest back end that opened but had no device. Each later one
            // replaces and destroys the earlier.
            last = std::move(b);
        } catch (const BackendError&) {
        }
    }
    // Example: ALSA throws and PULSE opens with no devices, so the PULSE back end is returned. If
    // no candidate opened at all, the library's own choice is made, and that may still throw.
    return last ? std::move(last) : makeInstalledAudioBackend(RtAudio::UNSPECIFIED);
}

} // namespace

RtAudio::RtAudio(Api api, RtAudioErrorCallback&& errorCallback)
    : errorCallback_(std::move(errorCallback)) {
    // errorCallback_ is initialised before this body runs, so a failure to open can already be
    // reported.
    try {
        backend_ = openBackend(api);
    } catch (const BackendError& e) {
        backend_ = std::make_unique<NoBackend>();
        report(mapLegacyError(e.kind), e.message);
    } catch (const std::exception& e) {
        backend_ = std::make_unique<NoBackend>();
        report(RTAUDIO_SYSTEM_ERROR, e.what());
    }
    // The sink captures this, so it must be cleared before the object goes. The destructor does
    // that.
    backend_->setErrorSink([this](LegacyErrorKind kind, const std::string& text) {
        report(mapLegacyError(kind), text);
    });
}

RtAudio::RtAudio(std::unique_ptr<AudioBackend> backend, RtAudioErrorCallback&& errorCallback)
    : backend_(std::move(backend)), errorCallback_(std::move(errorCallback)) {
    // The given back end must not be null: its sink is set here without a check.
    backend_->setErrorSink([this](LegacyErrorKind kind, const std::string& text) {
        report(mapLegacyError(kind), text);
    });
}

RtAudio::~RtAudio() {
    // Closing an open stream may still report through the sink; a stream the library lost is
    // not closed again.
    if (backend_) {
        guarded([&] {
            if (backend_->isStreamOpen()) backend_->closeStream();
        });
        // The sink is cleared only after the close, so errors from closing still arrive. Nothing
        // can arrive after this object is gone.
        backend_->setErrorSink(nullptr);
    }
}

void RtAudio::report(RtAudioErrorType type, const std::string& text) {
    // Without a callback, reports are dropped.
    if (!errorCallback_) return;
    try {
        errorCallback_(type, text);
    } catch (...) {
        // A failing error display must not take the audio path down with it.
    }
}

template <typename F>
bool RtAudio::guarded(F&& call) {
    try {
        call();
        return true;
    } catch (const BackendError& e) {
        report(mapLegacyError(e.kind), e.message);
    } catch (const std::exception& e) {
        report(RTAUDIO_UNKNOWN_ERROR, e.what());
    } catch (...) {
        report(RTAUDIO_UNKNOWN_ERROR, "unknown audio library failure");
    }
    return false;
}

// The static lookups answer an empty name or an empty list on any failure, instead of throwing.
std::string RtAudio::getApiName(Api api) {
    try {
        return installedApiName(api);
    } catch (...) {
        return {};
    }
}

std::string RtAudio::getApiDisplayName(Api api) {
    try {
        return installedApiDisplayName(api);
    } catch (...) {
        return {};
    }
}

void RtAudio::getCompiledApi(std::vector<Api>& apis) {
    try {
        apis = installedCompiledApis();
    } catch (...) {
        apis.clear();
    }
}

RtAudio::Api RtAudio::getCurrentApi() {
    Api api = UNSPECIFIED;
    guarded([&] { api = backend_->api(); });
    return api;
}

// Rebuilds probedNames_ position by position. idNames_ only grows: a name gets id position+1 the
// first time it is seen, and keeps that id after the device leaves. Example: a probe of A,B gives
// A=1 and B=2. A later probe of B,C gives probedNames_ B,C and idNames_ A,B,C, so id 2 now maps to
// position 0.
void RtAudio::probe() {
    std::vector<std::string> names;
    // If deviceCount itself throws, names stays empty, and every id becomes unknown until the next
    // probe.
    guarded([&] {
        const unsigned int n = backend_->deviceCount();
        names.reserve(n);
        for (unsigned int i = 0; i < n; ++i) {
            // A device that cannot be described keeps its position but gets no id.
            try {
                names.push_back(backend_->deviceInfo(i).name);
            } catch (const BackendError& e) {
                report(mapLegacyError(e.kind), e.message);
                names.emplace_back();
            }
        }
    });
    probedNames_ = std::move(names);
    for (const std::string& name : probedNames_) {
        if (name.empty()) continue;
        bool known = false;
        // Devices with the same name share one id. indexOfId finds the first of them.
        for (const std::string& n : idNames_) known = known || n == name;
        if (!known) idNames_.push_back(name);
    }
}

int RtAudio::indexOfId(unsigned int id) const {
    // Id 0 and ids past the list give -1. So does an id whose device is absent from the latest
    // probe.
    if (id == 0 || id > idNames_.size()) return -1;
    const std::string& name = idNames_[id - 1];
    for (size_t i = 0; i < probedNames_.size(); ++i)
        if (probedNames_[i] == name) return static_cast<int>(i);
    return -1;
}

std::vector<unsigned int> RtAudio::getDeviceIds() {
    // Probes fresh each time and returns ids in the current device order, skipping positions that
    // could not be described.
    probe();
    std::vector<unsigned int> ids;
    for (const std::string& name : probedNames_) {
        if (name.empty()) continue;
        for (size_t k = 0; k < idNames_.size(); ++k)
            if (idNames_[k] == name) {
                ids.push_back(static_cast<unsigned int>(k + 1));
                break;
            }
    }
    return ids;
}

std::vector<std::string> RtAudio::getDeviceNames() {
    probe();
    std::vector<std::string> names;
    for (const std::string& name : probedNames_)
        if (!name.empty()) names.push_back(name);
    return names;
}

RtAudio::DeviceInfo RtAudio::getDeviceInfo(unsigned int deviceId) {
    // Probes only when the last probe found nothing. Otherwise the cached position is used and
    // checked by name below.
    if (probedNames_.empty()) probe();
    int index = indexOfId(deviceId);
    if (index < 0) {
        report(RTAUDIO_INVALID_PARAMETER, "RtAudio::getDeviceInfo: deviceId argument not found.");
        return {};
    }
    DeviceInfo info;
    if (!guarded([&] { info = backend_->deviceInfo(static_cast<unsigned int>(index)); })) return {};
    // A name mismatch means the positions are stale. The devices are probed once more, and a
    // second miss is reported as an unknown id.
    if (info.name != idNames_[deviceId - 1]) {
        // The devices moved since the last probe: look again.
        probe();
        index = indexOfId(deviceId);
        if (index < 0 ||
            !guarded([&] { info = backend_->deviceInfo(static_cast<unsigned int>(index)); })) {
            report(RTAUDIO_INVALID_PARAMETER,
                   "RtAudio::getDeviceInfo: deviceId argument not found.");
            return {};
        }
    }
    // The back end's positional ID is replaced by the stable id.
    info.ID = deviceId;
    return info;
}

unsigned int RtAudio::getDefaultInputDevice() {
    probe();
    unsigned int index = 0;
    if (!guarded([&] { index = backend_->defaultInputIndex(); })) return 0;
    // The back end answers a position. It is turned into an id through the device's name. A
    // position out of range, or one that could not be described, gives 0.
    if (index >= probedNames_.size() || probedNames_[index].empty()) return 0;
    for (size_t k = 0; k < idNames_.size(); ++k)
        if (idNames_[k] == probedNames_[index]) {
            // The library answers position 0 even when no device takes input.
            const DeviceInfo info = getDeviceInfo(static_cast<unsigned int>(k + 1));
            // Only a device that actually has input channels is returned as the default input.
            return info.inputChannels > 0 ? static_cast<unsigned int>(k + 1) : 0;
        }
    return 0;
}

unsigned int RtAudio::getDefaultOutputDevice() {
    probe();
    unsigned int index = 0;
    if (!guarded([&] { index = backend_->defaultOutputIndex(); })) return 0;
    if (index >= probedNames_.size() || probedNames_[index].empty()) return 0;
    for (size_t k = 0; k < idNames_.size(); ++k)
        if (idNames_[k] == probedNames_[index]) {
            const DeviceInfo info = getDeviceInfo(static_cast<unsigned int>(k + 1));
            // Likewise, a default output must have output channels.
            return info.outputChannels > 0 ? static_cast<unsigned int>(k + 1) : 0;
        }
    return 0;
}

RtAudioErrorType RtAudio::openStream(StreamParameters* outputParameters,
                                     StreamParameters* inputParameters, RtAudioFormat format,
                                     unsigned int sampleRate, unsigned int* bufferFrames,
                                     RtAudioCallback callback, void* userData,
                                     StreamOptions* options) {
    if (probedNames_.empty()) probe();
    BackendStreamParameters out{}, in{};
    auto translate = [&](const StreamParameters* p, BackendStreamParameters& b,
                         const char* side) -> bool {
        // Ids are translated into positions from the latest probe. Channel count and first channel
        // are copied as given.
        const int index = indexOfId(p->deviceId);
        if (index < 0) {
            report(RTAUDIO_INVALID_USE,
                   std::string("RtAudio::openStream: ") + side + " device ID is invalid.");
            return false;
        }
        b = {static_cast<unsigned int>(index), p->nChannels, p->firstChannel};
        return true;
    };
    // An unknown id returns before the back end is touched.
    if (outputParameters && !translate(outputParameters, out, "output")) return RTAUDIO_INVALID_USE;
    if (inputParameters && !translate(inputParameters, in, "input")) return RTAUDIO_INVALID_USE;
    RtAudioErrorType result = RTAUDIO_NO_ERROR;
    try {
        backend_->openStream(outputParameters ? &out : nullptr, inputParameters ? &in : nullptr,
                             format, sampleRate, bufferFrames, callback, userData, options);
    } catch (const BackendError& e) {
        report(mapLegacyError(e.kind), e.message);
        // Whatever the kind, the stream did not open.
        result = mapLegacyError(e.kind);
        // A warning-kind throw still left no stream, so it is returned as RTAUDIO_UNKNOWN_ERROR
        // rather than as a warning.
        if (result == RTAUDIO_WARNING) result = RTAUDIO_UNKNOWN_ERROR;
    } catch (const std::exception& e) {
        result = RTAUDIO_SYSTEM_ERROR;
        report(result, e.what());
    }
    // Cleared on every open, whatever its outcome. Only startStream arms the lost-stream check.
    streamStarted_ = false;
    return result;
}

void RtAudio::closeStream() {
    // Cleared before closing, so checkStreamLost never reports a stream that was closed on purpose
    // as lost.
    streamStarted_ = false;
    guarded([&] {
        if (backend_->isStreamOpen()) backend_->closeStream();
    });
}

RtAudioErrorType RtAudio::startStream() {
    bool open = false;
    guarded([&] { open = backend_->isStreamOpen(); });
    if (!open) {
        report(RTAUDIO_INVALID_USE, "RtAudio::startStream: a stream is not open!");
        return RTAUDIO_INVALID_USE;
    }
    // Whatever kind of error the start threw, it has been reported, and the caller gets
    // RTAUDIO_SYSTEM_ERROR.
    if (!guarded([&] { backend_->startStream(); })) return RTAUDIO_SYSTEM_ERROR;
    streamStarted_ = true;
    return RTAUDIO_NO_ERROR;
}

RtAudioErrorType RtAudio::stopStream() {
    streamStarted_ = false;
    bool running = false;
    guarded([&] { running = backend_->isStreamOpen() && backend_->isStreamRunning(); });
    // Stopping a stream that is not running returns RTAUDIO_WARNING without a report.
    if (!running) return RTAUDIO_WARNING;
    if (!guarded([&] { backend_->stopStream(); })) return RTAUDIO_SYSTEM_ERROR;
    return RTAUDIO_NO_ERROR;
}

bool RtAudio::isStreamOpen() {
    bool open = false;
    guarded([&] { open = backend_->isStreamOpen(); });
    return open;
}

bool RtAudio::isStreamRunning() {
    bool running = false;
    guarded([&] { running = backend_->isStreamOpen() && backend_->isStreamRunning(); });
    return running;
}

unsigned int RtAudio::getStreamSampleRate() {
    unsigned int rate = 0;
    // The rate is 0 when no stream is open or the query fails.
    guarded([&] { rate = backend_->isStreamOpen() ? backend_->streamSampleRate() : 0; });
    return rate;
}

void RtAudio::showWarnings(bool value) {
    guarded([&] { backend_->showWarnings(value); });
}

bool RtAudio::checkStreamLost() {
    // Reports at most once per successful start. After reporting, the flag is cleared, so later
    // calls return false until the next startStream.
    if (!streamStarted_) return false;
    bool open = true;
    // If the query throws, open stays true, and a failed query is not taken as a loss.
    guarded([&] { open = backend_->isStreamOpen(); });
    if (open) return false;
    streamStarted_ = false;
    // The loss reaches errorCallback_ as RTAUDIO_DEVICE_DISCONNECT.
    report(RTAUDIO_DEVICE_DISCONNECT,
           "The audio device or server went away; the stream has stopped.");
    return true;
}

void RtMidiError::printMessage() const noexcept {
    // Writes the message to standard error, with a blank line before and after it.
    std::fprintf(stderr, "\n%s\n\n", message_.c_str());
}

} // namespace pellwick::tarnwell::standalone
