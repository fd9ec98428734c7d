#pragma once

// An audio library of the installed kind (RtAudio 5.2) for the adapter's tests: devices by
// position, and errors the way that library raises them. Until an instance has opened its
// first stream every error is an exception; from then on it reports errors of its calls through
// the error sink on the calling thread and returns as if the call had worked, aborting a
// running stream on any error that is not a warning (the library's own error path). The
// stream's "device" is a thread calling the callback every millisecond; it can stall (no more
// blocks), lose its server (blocks at full speed, each failing from the audio thread, as a dead
// PulseAudio connection does, reported as the installed back end reports it), fail every block
// with a warning that says nothing of a lost server, or be slow (a block now and then waits
// long, as on a busy PulseAudio server).

#include <rt_backend.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwell_test {

namespace sa = pellwick::tarnwell::standalone;

inline sa::RtAudio::DeviceInfo device(const char* name, unsigned out, unsigned in,
                                      std::vector<unsigned> rates, unsigned current = 0,
                                      unsigned preferred = 0) {
    sa::RtAudio::DeviceInfo d;
    d.name = name;
    d.outputChannels = out;
    d.inputChannels = in;
    d.sampleRates = std::move(rates);
    d.currentSampleRate = current;
    d.preferredSampleRate =
        preferred ? preferred : (d.sampleRates.empty() ? 0 : d.sampleRates.back());
    return d;
}

// What the fake's instances saw and hold; shared with the test, which keeps it after the
// adapter goes.
struct FakeAudioSystem {
    std::mutex mutex;
    std::vector<sa::RtAudio::DeviceInfo> devices;
    unsigned defaultIn = 0, defaultOut = 0;
    // Set: the next call of that kind fails with this.
    bool failOpen = false;
    sa::LegacyErrorKind openError = sa::LegacyErrorKind::InvalidUse;
    // A stream on the device of this name is refused (a device another program holds).
    std::string refusedDevice;
    bool failStart = false;
    // Describing the device at this position fails as a device that left between the count
    // and the query does (-1: none).
    int failInfoAt = -1;
    unsigned chosenFrames = 0; // frames the "device" picks; 0 keeps what was asked
    // Set: stopping the stream never returns (a library waiting for a server gone away).
    std::atomic<bool> stopHangs{false};

    // Recorded.
    std::atomic<bool> open{false}, running{false};
    int openCount = 0, startCount = 0, stopCount = 0, abortCount = 0, closeCount = 0;
    std::atomic<int> callbackAborts{0};
    // Set: closing a stream hangs until it is cleared (a library thread stuck in the device);
    // such a late close is counted apart.
    std::atomic<bool> hangClose{false};
    std::atomic<int> lateCloses{0};
    std::atomic<int> destroyedInstances{0};
    int queryInstances = 0;
    sa::BackendStreamParameters lastOut{}, lastIn{};
    bool lastHadOut = false, lastHadIn = false;
    unsigned lastRate = 0, lastFramesAsked = 0;
};

class FakeBackend final : public sa::AudioBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeAudioSystem> sys) : sys_(std::move(sys)) {}
    ~FakeBackend() override {
        stopThread();
        sys_->destroyedInstances.fetch_add(1);
    }

    sa::RtAudio::Api api() override { return sa::RtAudio::RTAUDIO_DUMMY; }
    unsigned int deviceCount() override {
        std::lock_guard<std::mutex> lock(sys_->mutex);
        return unsigned(sys_->devices.size());
    }
    sa::RtAudio::DeviceInfo deviceInfo(unsigned int index) override {
        {
            std::lock_guard<std::mutex> lock(sys_->mutex);
            if (index < sys_->devices.size() && int(index) != sys_->failInfoAt) {
                sa::RtAudio::DeviceInfo d = sys_->devices[index];
                d.isDefaultInput = index == sys_->defaultIn;
                d.isDefaultOutput = index == sys_->defaultOut;
                return d;
            }
        }
        fail(sa::LegacyErrorKind::InvalidUse, "RtApiFake::getDeviceInfo: device ID is invalid!");
        return {};
    }
    unsigned int defaultInputIndex() override { return sys_->defaultIn; }
    unsigned int defaultOutputIndex() override { return sys_->defaultOut; }
    void openStream(const sa::BackendStreamParameters* out, const sa::BackendStreamParameters* in,
                    sa::RtAudioFormat, unsigned int rate, unsigned int* frames,
                    sa::RtAudioCallback callback, void* user,
                    const sa::RtAudio::StreamOptions*) override {
        if (open_) {
            fail(sa::LegacyErrorKind::InvalidUse, "RtApi::openStream: a stream is already open!");
            return;
        }
        // The library forgets its error callback here: what fails from now on throws again.
        opened_ = false;
        if (!out && !in) throw sa::BackendError{sa::LegacyErrorKind::InvalidUse, "no direction"};
        if (sys_->failOpen) throw sa::BackendError{sys_->openError, "refused"};
        {
            std::lock_guard<std::mutex> lock(sys_->mutex);
            for (const sa::BackendStreamParameters* p : {out, in})
                if (p && p->deviceIndex < sys_->devices.size() &&
                    sys_->devices[p->deviceIndex].name == sys_->refusedDevice)
                    throw sa::BackendError{sys_->openError, "device busy"};
        }
        ++sys_->openCount;
        sys_->lastHadOut = out != nullptr;
        sys_->lastHadIn = in != nullptr;
        if (out) sys_->lastOut = *out;
        if (in) sys_->lastIn = *in;
        sys_->lastRate = rate;
        sys_->lastFramesAsked = *frames;
        if (sys_->chosenFrames) *frames = sys_->chosenFrames;
        frames_ = *frames;
        outCh_ = out ? out->nChannels : 0;
        inCh_ = in ? in->nChannels : 0;
        callback_ = callback;
        user_ = user;
        mode_ = Mode::Normal;
        open_ = true;
        opened_ = true;
        sys_->open = true;
    }
    void closeStream() override {
        if (!open_) {
            fail(sa::LegacyErrorKind::Warning,
                 "RtApiFake::closeStream(): no open stream to close!");
            return;
        }
        if (sys_->hangClose.load()) {
            while (sys_->hangClose.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopThread();
            open_ = false;
            running_ = false;
            sys_->lateCloses.fetch_add(1);
            return;
        }
        stopThread();
        ++sys_->closeCount;
        open_ = false;
        running_ = false;
        sys_->open = false;
        sys_->running = false;
    }
    void startStream() override {
        if (!open_) {
            fail(sa::LegacyErrorKind::InvalidUse, "RtApi:: a stream is not open!");
            return;
        }
        if (sys_->failStart) {
            fail(sa::LegacyErrorKind::SystemError,
                 "RtApiFake::startStream: error preparing device.");
            return;
        }
        stopThread();
        ++sys_->startCount;
        running_ = true;
        sys_->running = true;
        quit_ = false;
        thread_ = std::thread([this] { run(); });
    }
    void stopStream() override {
        while (sys_->stopHangs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopThread();
        ++sys_->stopCount;
        running_ = false;
        sys_->running = false;
    }
    void abortStream() override {
        while (sys_->stopHangs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopThread();
        ++sys_->abortCount;
        running_ = false;
        sys_->running = false;
    }
    bool isStreamOpen() override { return open_; }
    bool isStreamRunning() override { return running_; }
    void showWarnings(bool) override {}
    void setErrorSink(std::function<void(sa::LegacyErrorKind, const std::string&)> sink) override {
        sink_ = std::move(sink);
    }
    std::unique_ptr<sa::AudioBackend> openQueryInstance() override {
        if (!withQueryInstances) return nullptr;
        ++sys_->queryInstances;
        return std::make_unique<FakeBackend>(sys_);
    }

    // The "server" goes away: the stream is closed behind the adapter's back.
    void loseStream() {
        stopThread();
        open_ = false;
        running_ = false;
        sys_->open = false;
        sys_->running = false;
    }
    // Stops delivering blocks while the stream still counts as running (a stalled device).
    void stall() { mode_ = Mode::Stalled; }
    // The server connection dies under a running stream: every block fails at once, and the
    // back end says the server is gone.
    void loseServer() { mode_ = Mode::ServerGone; }
    // Every block fails at once with a warning that does not tell why.
    void failEveryBlock() { mode_ = Mode::Failing; }
    // From now on every 50th block waits lateMs before it comes (a slow server).
    void slowDown(int lateMs) {
        lateMs_ = lateMs;
        mode_ = Mode::Late;
    }
    // From now on every tenth block warns from the audio thread (an xrun).
    void warnOnXruns() { mode_ = Mode::Xruns; }
    // A report on a thread of the library that is not an adapter call's.
    void raiseOnLibraryThread(sa::LegacyErrorKind kind, const std::string& text) {
        std::thread([&] {
            if (sink_) sink_(kind, text);
        }).join();
    }

    std::atomic<long> blocks{0};
    // Off: the fake answers its queries itself, as a library whose queries never disturb
    // its stream.
    bool withQueryInstances = true;

private:
    enum class Mode { Normal, Xruns, Stalled, ServerGone, Failing, Late };

    // The library's error path: an exception until the first stream opened, afterwards a
    // report through the sink, which also aborts a running stream unless it is a warning.
    void fail(sa::LegacyErrorKind kind, const std::string& text) {
        const bool warning =
            kind == sa::LegacyErrorKind::Warning || kind == sa::LegacyErrorKind::DebugWarning;
        if (!opened_) {
            if (warning) return;
            throw sa::BackendError{kind, text};
        }
        if (!warning && running_) abortStream();
        if (sink_) sink_(kind, text);
    }

    void run() {
        const std::string xrun = "RtApiFake::callbackEvent: audio write error, underrun.";
        const std::string gone =
            "RtApiFake::callbackEvent: audio write error, Connection terminated.";
        const std::string failing = "RtApiFake::callbackEvent: audio write error, Unknown.";
        std::vector<float> out(size_t(frames_) * std::max(1u, outCh_));
        std::vector<float> in(size_t(frames_) * std::max(1u, inCh_), 0.25f);
        long n = 0;
        while (!quit_.load()) {
            const Mode mode = mode_.load();
            if (mode == Mode::Stalled) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const int result = callback_(outCh_ ? out.data() : nullptr, inCh_ ? in.data() : nullptr,
                                         frames_, 0.0, 0, user_);
            blocks.fetch_add(1);
            if (result != 0) {
                // The stream stops itself from its own thread and waits to be closed.
                sys_->callbackAborts.fetch_add(1);
                running_ = false;
                sys_->running = false;
                return;
            }
            ++n;
            if (mode == Mode::ServerGone || mode == Mode::Failing) {
                // The write to a dead connection takes a moment to fail, after the callback.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (sink_)
                    sink_(mode == Mode::ServerGone ? sa::LegacyErrorKind::StreamGone
                                                   : sa::LegacyErrorKind::Warning,
                          mode == Mode::ServerGone ? gone : failing);
                std::this_thread::yield();
                continue;
            }
            if (mode == Mode::Late && n % 50 == 0)
                for (const auto until = std::chrono::steady_clock::now() +
                                        std::chrono::milliseconds(lateMs_.load());
                     std::chrono::steady_clock::now() < until && !quit_.load();)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (mode == Mode::Xruns && n % 10 == 0 && sink_)
                sink_(sa::LegacyErrorKind::Warning, xrun);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void stopThread() {
        quit_ = true;
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

    std::shared_ptr<FakeAudioSystem> sys_;
    std::function<void(sa::LegacyErrorKind, const std::string&)> sink_;
    sa::RtAudioCallback callback_ = nullptr;
    void* user_ = nullptr;
    unsigned frames_ = 0, outCh_ = 0, inCh_ = 0;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> open_{false}, running_{false};
    std::atomic<Mode> mode_{Mode::Normal};
    std::atomic<int> lateMs_{0};
    // The library keeps its error callback from the first open on.
    bool opened_ = false;
};

// Errors the adapter reported, in order, with whether each came on the thread that built the
// log (the test's main thread).
struct ErrorLog {
    std::mutex mutex;
    std::vector<std::pair<sa::RtAudioErrorType, std::string>> entries;
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> offMainThread{0};
    sa::RtAudioErrorCallback callback() {
        return [this](sa::RtAudioErrorType t, const std::string& s) {
            if (std::this_thread::get_id() != mainThread) offMainThread.fetch_add(1);
            std::lock_guard<std::mutex> lock(mutex);
            entries.emplace_back(t, s);
        };
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }
    size_t countOf(sa::RtAudioErrorType type) {
        std::lock_guard<std::mutex> lock(mutex);
        return size_t(std::count_if(entries.begin(), entries.end(),
                                    [&](const auto& e) { return e.first == type; }));
    }
};

} // namespace tarnwell_test
