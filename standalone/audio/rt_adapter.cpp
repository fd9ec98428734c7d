// The audio adapter's own logic: device ids by name, return codes, error renumbering, the
// hand-over of the library threads' reports and the lost-stream watch. The installed library sits
// behind AudioBackend.

#include "rt_backend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

namespace pellwick::tarnwell::standalone {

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
    case LegacyErrorKind::DeviceDisconnect:
    case LegacyErrorKind::StreamGone:
        return RTAUDIO_DEVICE_DISCONNECT;
    }
    return RTAUDIO_UNKNOWN_ERROR;
}

namespace {

// Stands in when the installed library cannot be opened at all: no devices, every stream
// refused.
class NoBackend final : public AudioBackend {
public:
    RtAudio::Api api() override { return RtAudio::RTAUDIO_DUMMY; }
    unsigned int deviceCount() override { return 0; }
    RtAudio::DeviceInfo deviceInfo(unsigned int) override {
        throw BackendError{LegacyErrorKind::InvalidParameter, "no audio library is open"};
    }
    unsigned int defaultInputIndex() override { return 0; }
    unsigned int defaultOutputIndex() override { return 0; }
    void openStream(const BackendStreamParameters*, const BackendStreamParameters*, RtAudioFormat,
                    unsigned int, unsigned int*, RtAudioCallback, void*,
                    const RtAudio::StreamOptions*) override {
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
    if (api == RtAudio::UNIX_JACK) return makeJackAudioBackend();
    if (api != RtAudio::UNSPECIFIED) return makeInstalledAudioBackend(api);
    std::unique_ptr<AudioBackend> jack = makeJackAudioBackend();
    if (jack->deviceCount() > 0) return jack;
    jack.reset();
    std::unique_ptr<AudioBackend> last;
    for (RtAudio::Api candidate : installedCompiledApis()) {
        if (candidate == RtAudio::UNIX_JACK) continue;
        try {
            std::unique_ptr<AudioBackend> b = makeInstalledAudioBackend(candidate);
            if (b->deviceCount() > 0) return b;
            last = std::move(b);
        } catch (const BackendError&) {
        }
    }
    // No other library opens: the JACK back end, without devices for now, rather than the
    // installed library's own choice, whose JACK client would open unbounded.
    return last ? std::move(last) : makeJackAudioBackend();
}

using Clock = std::chrono::steady_clock;

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

bool isWarning(LegacyErrorKind kind) {
    return kind == LegacyErrorKind::Warning || kind == LegacyErrorKind::DebugWarning;
}

// What the library reported during one adapter call on this thread, in order.
struct CallRecord {
    std::vector<std::pair<RtAudioErrorType, std::string>> reports;
    RtAudioErrorType firstError = RTAUDIO_NO_ERROR;
    // thrown: the call did not return, so even a warning means it failed.
    void add(RtAudioErrorType type, const std::string& text, bool thrown = false) {
        reports.emplace_back(type, text);
        if (firstError == RTAUDIO_NO_ERROR && (type != RTAUDIO_WARNING || thrown))
            firstError = type != RTAUDIO_WARNING ? type : RTAUDIO_UNKNOWN_ERROR;
    }
};

// Set while this thread is inside an adapter call; null on the library's own threads.
thread_local CallRecord* t_call = nullptr;

// A stream that delivers no block, or only failing ones, for this long is lost (at least
// three of its periods, for very long buffers), even without a report that its server or
// device went away. A healthy but slow server holds a block far longer than a period:
// RtAudio 5.2's PulseAudio thread waits in pa_simple_write for room in a playback buffer of
// up to 2 s (the server's default), measured 1.1 s on the first write of an idle server and
// longer on a busy machine. A server or device that does not take a block for 5 s is lost to
// the user anyway; one that closed its connection or removed the device is reported by the
// library at once, without this limit.
constexpr long long kStallLimitNs = 5'000'000'000;
// A block that waited longer than this for the device counts as an xrun (a warning).
constexpr long long kLateBlockNs = 500'000'000;
// Bounds a stop or close of the stream whose audio thread hangs inside the library.
constexpr auto kStuckCallLimit = std::chrono::seconds(2);

constexpr const char* kLostText = "The audio device or server went away; the stream has stopped.";

} // namespace

// Reports of the library's own threads, waiting for the main thread. Written lock-free by
// those threads, read by checkStreamLost. Shared with the sinks, which a library instance may
// outlive the adapter with (see disposeLostStream).
struct RtAudio::ErrorFlags {
    // Warnings and errors raised on library threads, counted; each is a block that failed.
    std::atomic<unsigned long long> failures{0};
    // Reports of the stream's thread that its server or device is gone, counted; the first
    // one's text waits in the pending slot as an RTAUDIO_DEVICE_DISCONNECT.
    std::atomic<unsigned long long> goneReports{0};
    // The first error not yet handed on: its kind (RTAUDIO_NO_ERROR: none, the slot is free)
    // and text. Only the thread that claimed the kind writes the text; ready publishes it.
    std::atomic<int> pendingKind{RTAUDIO_NO_ERROR};
    std::atomic<bool> pendingReady{false};
    std::array<char, 256> pendingText{};

    // Any thread. On an adapter call's thread the report joins the call's record; elsewhere it
    // is only noted, without a lock or an allocation.
    void onLibraryReport(LegacyErrorKind kind, const std::string& text) noexcept {
        if (CallRecord* record = t_call) {
            try {
                record->add(mapLegacyError(kind), text);
            } catch (...) {
            }
            return;
        }
        failures.fetch_add(1, std::memory_order_relaxed);
        if (isWarning(kind)) return;
        int expected = RTAUDIO_NO_ERROR;
        if (pendingKind.compare_exchange_strong(expected, mapLegacyError(kind))) {
            const size_t n = std::min(text.size(), pendingText.size() - 1);
            std::memcpy(pendingText.data(), text.data(), n);
            pendingText[n] = '\0';
            pendingReady.store(true, std::memory_order_release);
        }
        // After the text: the watch that sees the count finds the text published.
        if (kind == LegacyErrorKind::StreamGone)
            goneReports.fetch_add(1, std::memory_order_release);
    }
};

// One opened stream as its audio thread sees it: the host's callback, and the flag that cuts
// the host off once the stream is lost.
struct RtAudio::StreamState {
    RtAudioCallback callback = nullptr;
    void* userData = nullptr;
    size_t outputBytesPerFrame = 0;
    std::atomic<bool> abandoned{false};
    // Calls of the audio thread inside the host's callback (0 or 1).
    std::atomic<int> inside{0};
    std::atomic<unsigned long long> blocks{0};

    // The library's audio thread.
    static int process(void* out, void* in, unsigned int frames, double time,
                       RtAudioStreamStatus status, void* self) {
        auto* s = static_cast<StreamState*>(self);
        // Entered before abandoned is read (both sequentially consistent, as in cutOff): either
        // cutOff sees this call inside, or this call sees the stream abandoned.
        s->inside.fetch_add(1);
        if (s->abandoned.load()) {
            s->inside.fetch_sub(1);
            // Asks the library to abort the stream: a stream whose device is gone would
            // otherwise call again at once, forever.
            if (out) std::memset(out, 0, size_t(frames) * s->outputBytesPerFrame);
            return 2;
        }
        s->blocks.fetch_add(1, std::memory_order_relaxed);
        const int result =
            s->callback ? s->callback(out, in, frames, time, status, s->userData) : 0;
        s->inside.fetch_sub(1, std::memory_order_release);
        return result;
    }

    // Main thread. Cuts the host off the stream: once this returns, no call of the stream's
    // thread is inside the host's callback or will enter it, and what such calls did happens
    // before whatever the caller does next (the host may then change or free what the callback
    // used, though the library's thread lives on). The callback never blocks, so the wait is
    // short; it is bounded all the same.
    void cutOff() {
        abandoned.store(true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (inside.load() != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

RtAudio::RtAudio(Api api, RtAudioErrorCallback&& errorCallback)
    : errorCallback_(std::move(errorCallback)), flags_(std::make_shared<ErrorFlags>()) {
    try {
        backend_ = openBackend(api);
    } catch (const BackendError& e) {
        backend_ = std::make_unique<NoBackend>();
        report(mapLegacyError(e.kind), e.message);
    } catch (const std::exception& e) {
        backend_ = std::make_unique<NoBackend>();
        report(RTAUDIO_SYSTEM_ERROR, e.what());
    }
    installSink();
}

RtAudio::RtAudio(std::unique_ptr<AudioBackend> backend, RtAudioErrorCallback&& errorCallback)
    : backend_(std::move(backend)), errorCallback_(std::move(errorCallback)),
      flags_(std::make_shared<ErrorFlags>()) {
    installSink();
}

void RtAudio::installSink() {
    auto sink = [flags = flags_](LegacyErrorKind kind, const std::string& text) {
        flags->onLibraryReport(kind, text);
    };
    backend_->setErrorSink(sink);
    call([&] { queryBackend_ = backend_->openQueryInstance(); });
    if (queryBackend_) queryBackend_->setErrorSink(sink);
}

RtAudio::~RtAudio() {
    // Closing an open stream may still report through the sink; a stream the library lost is
    // not closed again.
    if (!backend_) return;
    if (streamLost_)
        disposeLostStream();
    else
        callOnStreamBounded([](AudioBackend& b) {
            if (b.isStreamOpen()) b.closeStream();
        });
    if (backend_) backend_->setErrorSink(nullptr);
    if (queryBackend_) queryBackend_->setErrorSink(nullptr);
}

void RtAudio::report(RtAudioErrorType type, const std::string& text) {
    if (!errorCallback_) return;
    try {
        errorCallback_(type, text);
    } catch (...) {
        // A failing error display must not take the audio path down with it.
    }
}

template <typename F>
RtAudioErrorType RtAudio::call(F&& body) {
    CallRecord record;
    CallRecord* const outer = t_call;
    t_call = &record;
    try {
        body();
    } catch (const BackendError& e) {
        record.add(mapLegacyError(e.kind), e.message, true);
    } catch (const std::exception& e) {
        record.add(RTAUDIO_UNKNOWN_ERROR, e.what(), true);
    } catch (...) {
        record.add(RTAUDIO_UNKNOWN_ERROR, "unknown audio library failure", true);
    }
    t_call = outer;
    // Reported once the library has returned: the error callback never runs inside it.
    for (const auto& [type, text] : record.reports) report(type, text);
    return record.firstError;
}

AudioBackend& RtAudio::queries() {
    return queryBackend_ ? *queryBackend_ : *backend_;
}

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
    call([&] { api = backend_->api(); });
    return api;
}

RtAudio::DeviceInfo RtAudio::describe(unsigned int index) {
    for (const InUse& u : inUse_)
        if (u.index == index) return u.info;
    DeviceInfo info;
    if (call([&] { info = queries().deviceInfo(index); }) != RTAUDIO_NO_ERROR) return {};
    return info;
}

void RtAudio::probe() {
    unsigned int n = 0;
    if (call([&] { n = queries().deviceCount(); }) != RTAUDIO_NO_ERROR) n = 0;
    std::vector<std::string> raw, shown;
    raw.reserve(n);
    shown.reserve(n);
    for (unsigned int i = 0; i < n; ++i) {
        // A device that cannot be described keeps its position but gets no id.
        raw.push_back(describe(i).name);
        std::string name = raw.back();
        // The second and later devices of one name are numbered in probe order.
        for (int k = 2; !name.empty() && std::find(shown.begin(), shown.end(), name) != shown.end();
             ++k)
            name = raw.back() + " (" + std::to_string(k) + ")";
        shown.push_back(std::move(name));
    }
    probedRawNames_ = std::move(raw);
    probedNames_ = std::move(shown);
    for (const std::string& name : probedNames_) {
        if (name.empty()) continue;
        if (std::find(idNames_.begin(), idNames_.end(), name) == idNames_.end())
            idNames_.push_back(name);
    }
}

int RtAudio::indexOfId(unsigned int id) const {
    if (id == 0 || id > idNames_.size()) return -1;
    const std::string& name = idNames_[id - 1];
    for (size_t i = 0; i < probedNames_.size(); ++i)
        if (probedNames_[i] == name) return static_cast<int>(i);
    return -1;
}

std::vector<unsigned int> RtAudio::getDeviceIds() {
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
    if (probedNames_.empty()) probe();
    int index = indexOfId(deviceId);
    DeviceInfo info;
    if (index >= 0) info = describe(static_cast<unsigned int>(index));
    if (index >= 0 && info.name != probedRawNames_[size_t(index)]) {
        // The devices moved since the last probe: look again.
        probe();
        index = indexOfId(deviceId);
        if (index >= 0) info = describe(static_cast<unsigned int>(index));
        if (index >= 0 && info.name != probedRawNames_[size_t(index)]) index = -1;
    }
    if (index < 0) {
        report(RTAUDIO_INVALID_PARAMETER, "RtAudio::getDeviceInfo: deviceId argument not found.");
        return {};
    }
    info.name = probedNames_[size_t(index)];
    info.ID = deviceId;
    return info;
}

unsigned int RtAudio::getDefaultInputDevice() {
    probe();
    unsigned int index = 0;
    if (call([&] { index = queries().defaultInputIndex(); }) != RTAUDIO_NO_ERROR) return 0;
    if (index >= probedNames_.size() || probedNames_[index].empty()) return 0;
    for (size_t k = 0; k < idNames_.size(); ++k)
        if (idNames_[k] == probedNames_[index]) {
            // The library answers position 0 even when no device takes input.
            const DeviceInfo info = getDeviceInfo(static_cast<unsigned int>(k + 1));
            return info.inputChannels > 0 ? static_cast<unsigned int>(k + 1) : 0;
        }
    return 0;
}

unsigned int RtAudio::getDefaultOutputDevice() {
    probe();
    unsigned int index = 0;
    if (call([&] { index = queries().defaultOutputIndex(); }) != RTAUDIO_NO_ERROR) return 0;
    if (index >= probedNames_.size() || probedNames_[index].empty()) return 0;
    for (size_t k = 0; k < idNames_.size(); ++k)
        if (idNames_[k] == probedNames_[index]) {
            const DeviceInfo info = getDeviceInfo(static_cast<unsigned int>(k + 1));
            return info.outputChannels > 0 ? static_cast<unsigned int>(k + 1) : 0;
        }
    return 0;
}

RtAudioErrorType RtAudio::openStream(StreamParameters* outputParameters,
                                     StreamParameters* inputParameters, RtAudioFormat format,
                                     unsigned int sampleRate, unsigned int* bufferFrames,
                                     RtAudioCallback callback, void* userData,
                                     StreamOptions* options) {
    if (streamLost_) disposeLostStream();
    bool open = false;
    call([&] { open = backend_->isStreamOpen(); });
    if (open) {
        // RtAudio 5.2 would report this through its error callback and carry on as if the
        // stream had opened.
        report(RTAUDIO_INVALID_USE, "RtAudio::openStream: a stream is already open!");
        return RTAUDIO_INVALID_USE;
    }
    if (probedNames_.empty()) probe();
    BackendStreamParameters out{}, in{};
    auto translate = [&](const StreamParameters* p, BackendStreamParameters& b,
                         const char* side) -> bool {
        const int index = indexOfId(p->deviceId);
        if (index < 0) {
            report(RTAUDIO_INVALID_USE,
                   std::string("RtAudio::openStream: ") + side + " device ID is invalid.");
            return false;
        }
        b = {static_cast<unsigned int>(index), p->nChannels, p->firstChannel};
        return true;
    };
    if (outputParameters && !translate(outputParameters, out, "output")) return RTAUDIO_INVALID_USE;
    if (inputParameters && !translate(inputParameters, in, "input")) return RTAUDIO_INVALID_USE;
    // Described before the library holds them: it cannot probe a device its stream uses.
    std::vector<InUse> inUse;
    if (outputParameters) inUse.push_back({out.deviceIndex, describe(out.deviceIndex)});
    if (inputParameters) inUse.push_back({in.deviceIndex, describe(in.deviceIndex)});

    auto state = std::make_shared<StreamState>();
    state->callback = callback;
    state->userData = userData;
    state->outputBytesPerFrame =
        outputParameters ? size_t(outputParameters->nChannels) * sizeof(float) : 0;
    streamStarted_ = false;
    RtAudioErrorType result = call([&] {
        backend_->openStream(outputParameters ? &out : nullptr, inputParameters ? &in : nullptr,
                             format, sampleRate, bufferFrames, &StreamState::process, state.get(),
                             options);
    });
    open = false;
    call([&] { open = backend_->isStreamOpen(); });
    if (result == RTAUDIO_NO_ERROR && !open) {
        result = RTAUDIO_SYSTEM_ERROR;
        report(result, "RtAudio::openStream: the stream did not open.");
    }
    if (result != RTAUDIO_NO_ERROR) {
        // Whatever the library left behind, the stream did not open.
        if (open)
            call([&] {
                if (backend_->isStreamOpen()) backend_->closeStream();
            });
        return result;
    }
    stream_ = std::move(state);
    inUse_ = std::move(inUse);
    discardLibraryThreadErrors_ = false;
    stallLimitNs_ = kStallLimitNs;
    if (bufferFrames && sampleRate > 0)
        stallLimitNs_ =
            std::max<long long>(kStallLimitNs, 3LL * 1'000'000'000LL * *bufferFrames / sampleRate);
    return RTAUDIO_NO_ERROR;
}

void RtAudio::closeStream() {
    streamStarted_ = false;
    if (streamLost_) {
        disposeLostStream();
        return;
    }
    callOnStreamBounded([](AudioBackend& b) {
        if (b.isStreamOpen()) b.closeStream();
    });
    inUse_.clear();
}

RtAudioErrorType RtAudio::startStream() {
    bool open = false;
    call([&] { open = backend_->isStreamOpen(); });
    if (!open || streamLost_) {
        report(RTAUDIO_INVALID_USE, "RtAudio::startStream: a stream is not open!");
        return RTAUDIO_INVALID_USE;
    }
    RtAudioErrorType result = call([&] { backend_->startStream(); });
    bool running = false;
    call([&] { running = backend_->isStreamOpen() && backend_->isStreamRunning(); });
    if (result == RTAUDIO_NO_ERROR && !running) {
        result = RTAUDIO_SYSTEM_ERROR;
        report(result, "RtAudio::startStream: the stream did not start.");
    }
    if (result != RTAUDIO_NO_ERROR) return result;
    streamStarted_ = true;
    seenBlocks_ = stream_ ? stream_->blocks.load() : 0;
    seenFailures_ = flags_->failures.load();
    seenGoneReports_ = flags_->goneReports.load();
    lastProgressNs_ = nowNs();
    return RTAUDIO_NO_ERROR;
}

RtAudioErrorType RtAudio::stopStream() {
    streamStarted_ = false;
    bool running = false;
    call([&] { running = backend_->isStreamOpen() && backend_->isStreamRunning(); });
    if (!running || streamLost_) return RTAUDIO_WARNING;
    return callOnStreamBounded([](AudioBackend& b) { b.abortStream(); }).value_or(RTAUDIO_WARNING);
}

bool RtAudio::isStreamOpen() {
    if (streamLost_) return false;
    bool open = false;
    call([&] { open = backend_->isStreamOpen(); });
    return open;
}

bool RtAudio::isStreamRunning() {
    if (streamLost_) return false;
    bool running = false;
    call([&] { running = backend_->isStreamOpen() && backend_->isStreamRunning(); });
    return running;
}

unsigned int RtAudio::getStreamSampleRate() {
    unsigned int rate = 0;
    call([&] { rate = backend_->isStreamOpen() ? backend_->streamSampleRate() : 0; });
    return rate;
}

void RtAudio::showWarnings(bool value) {
    call([&] { backend_->showWarnings(value); });
}

void RtAudio::deliverLibraryThreadErrors() {
    ErrorFlags& f = *flags_;
    if (!f.pendingReady.load(std::memory_order_acquire)) return;
    const auto type = static_cast<RtAudioErrorType>(f.pendingKind.load());
    const std::string text(f.pendingText.data());
    f.pendingReady.store(false, std::memory_order_relaxed);
    f.pendingKind.store(RTAUDIO_NO_ERROR, std::memory_order_release);
    // A gone server or device is the watch's to report, once per stream: such a report left
    // here came from a stream already reported lost (its last blocks before it aborted) or
    // from one nobody watches.
    if (!discardLibraryThreadErrors_ && type != RTAUDIO_DEVICE_DISCONNECT) report(type, text);
}

bool RtAudio::checkStreamLost() {
    const bool lost = watchStream();
    // The back end learns of a declared loss (the JACK back end then closes every libjack client
    // of the lost server at once) and does its own periodic work.
    if (lost) call([&] { backend_->streamLost(); });
    call([&] { backend_->service(); });
    deliverLibraryThreadErrors();
    return lost;
}

bool RtAudio::watchStream() {
    if (!streamStarted_ || !stream_) return false;
    bool open = true;
    call([&] { open = backend_->isStreamOpen(); });
    const long long now = nowNs();
    const unsigned long long blocks = stream_->blocks.load(std::memory_order_relaxed);
    const unsigned long long failures = flags_->failures.load(std::memory_order_relaxed);
    const unsigned long long gone = flags_->goneReports.load(std::memory_order_acquire);
    const unsigned long long newBlocks = blocks - seenBlocks_;
    const unsigned long long newFailures = failures - seenFailures_;
    seenBlocks_ = blocks;
    seenFailures_ = failures;
    // Progress: blocks went through, most of them without the library complaining. A block
    // that waited long for a slow server is an xrun, not a loss.
    if (newBlocks > 0 && newFailures * 2 < newBlocks) {
        const long long waited = now - lastProgressNs_;
        lastProgressNs_ = now;
        if (waited > kLateBlockNs)
            report(RTAUDIO_WARNING, "RtAudio: the device took no block for " +
                                        std::to_string(waited / 1'000'000) +
                                        " ms (an xrun); the stream runs on.");
    }
    // Lost only on evidence: the library closed the stream (a JACK server's shutdown), the
    // stream's thread reported its server connection closed or its device removed, or
    // nothing went through for the stall limit.
    const bool goneReported = gone != seenGoneReports_;
    if (open && !goneReported && now - lastProgressNs_ < stallLimitNs_) return false;
    streamStarted_ = false;
    streamLost_ = open;
    stream_->cutOff();
    if (!open) inUse_.clear();
    std::string text = kLostText;
    ErrorFlags& f = *flags_;
    if (goneReported && f.pendingReady.load(std::memory_order_acquire) &&
        f.pendingKind.load() == RTAUDIO_DEVICE_DISCONNECT) {
        // The library's own words on what went away.
        text += std::string(" (") + f.pendingText.data() + ")";
        f.pendingReady.store(false, std::memory_order_relaxed);
        f.pendingKind.store(RTAUDIO_NO_ERROR, std::memory_order_release);
    }
    // What the library's threads report from now on (every further failing block, its
    // failing abort of the dead stream) follows from the loss: the user hears of it once.
    discardLibraryThreadErrors_ = true;
    report(RTAUDIO_DEVICE_DISCONNECT, text);
    return true;
}

void RtAudio::disposeLostStream() {
    streamLost_ = false;
    inUse_.clear();
    // The stream's callback no longer reaches the host; a stream still spinning has aborted
    // itself from its callback. What the close reports follows from the loss, which the user
    // has been told of.
    CallRecord quiet;
    CallRecord* const outer = t_call;
    t_call = &quiet;
    callOnStreamBounded([](AudioBackend& b) {
        if (b.isStreamOpen()) {
            if (b.isStreamRunning()) b.abortStream();
            b.closeStream();
        }
    });
    t_call = outer;
}

// A library thread that hangs inside the device (a server that stopped answering: stopped with
// SIGSTOP, or a suspended machine) holds the library's stream lock, and the library's stop and
// close wait for it. The caller must not hang with it: work runs on a thread of its own and is
// given up after a while. The instance is then left to that thread, which deletes it should the
// work ever return (closing whatever is still open), and a fresh instance takes its place: the
// stream counts as closed, and its callback never reaches the host again.
std::optional<RtAudioErrorType>
RtAudio::callOnStreamBounded(std::function<void(AudioBackend&)> work) {
    struct Shared {
        CallRecord record;
        // 0: running, 1: returned, 2: given up (the worker then owns the instance).
        std::atomic<int> state{0};
    };
    auto shared = std::make_shared<Shared>();
    AudioBackend* instance = backend_.get();
    std::thread worker([instance, shared, work = std::move(work), keep = stream_, flags = flags_] {
        t_call = &shared->record;
        try {
            work(*instance);
        } catch (const BackendError& e) {
            shared->record.add(mapLegacyError(e.kind), e.message, true);
        } catch (const std::exception& e) {
            shared->record.add(RTAUDIO_UNKNOWN_ERROR, e.what(), true);
        } catch (...) {
            shared->record.add(RTAUDIO_UNKNOWN_ERROR, "unknown audio library failure", true);
        }
        t_call = nullptr;
        if (shared->state.exchange(1) == 2) delete instance;
    });
    const auto until = Clock::now() + kStuckCallLimit;
    while (shared->state.load() == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::unique_ptr<AudioBackend> fresh;
    if (shared->state.load() == 0) call([&] { fresh = queries().openQueryInstance(); });
    if (!fresh || shared->state.exchange(2) == 1) {
        // Returned in time, or nothing can stand in for the instance: wait for it after all.
        shared->state.store(1);
        worker.join();
        // Reported once the library has returned, as by call().
        if (CallRecord* outer = t_call)
            for (const auto& [type, text] : shared->record.reports) outer->add(type, text);
        else
            for (const auto& [type, text] : shared->record.reports) report(type, text);
        return shared->record.firstError;
    }
    worker.detach();
    (void)backend_.release(); // the worker deletes it, should it ever come back
    backend_ = std::move(fresh);
    backend_->setErrorSink([flags = flags_](LegacyErrorKind kind, const std::string& text) {
        flags->onLibraryReport(kind, text);
    });
    if (stream_) stream_->cutOff();
    streamStarted_ = false;
    streamLost_ = false;
    inUse_.clear();
    return std::nullopt;
}

} // namespace pellwick::tarnwell::standalone
