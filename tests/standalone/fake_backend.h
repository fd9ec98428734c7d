#pragma once

// An audio library of the installed kind for the adapter's tests: devices by position, errors
// as exceptions, and a stream whose "device" is a thread calling the callback every
// millisecond.

#include <rt_backend.h>

#include <atomic>
#include <chrono>
#include <mutex>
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

// What the fake saw and holds; shared with the test, which keeps it after the adapter goes.
struct FakeAudioSystem {
    std::mutex mutex;
    std::vector<sa::RtAudio::DeviceInfo> devices;
    unsigned defaultIn = 0, defaultOut = 0;
    // Set: the next call of that kind throws this.
    bool failOpen = false;
    sa::LegacyErrorKind openError = sa::LegacyErrorKind::InvalidUse;
    unsigned chosenFrames = 0; // frames the "device" picks; 0 keeps what was asked
    // Set: stopping the stream never returns (a library waiting for a server gone away).
    std::atomic<bool> stopHangs{false};

    // Recorded.
    bool open = false, running = false;
    int openCount = 0, startCount = 0, stopCount = 0, closeCount = 0;
    sa::BackendStreamParameters lastOut{}, lastIn{};
    bool lastHadOut = false, lastHadIn = false;
    unsigned lastRate = 0, lastFramesAsked = 0;
};

class FakeBackend final : public sa::AudioBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeAudioSystem> sys) : sys_(std::move(sys)) {}
    ~FakeBackend() override { stopThread(); }

    sa::RtAudio::Api api() override { return sa::RtAudio::RTAUDIO_DUMMY; }
    unsigned int deviceCount() override {
        std::lock_guard<std::mutex> lock(sys_->mutex);
        return unsigned(sys_->devices.size());
    }
    sa::RtAudio::DeviceInfo deviceInfo(unsigned int index) override {
        std::lock_guard<std::mutex> lock(sys_->mutex);
        if (index >= sys_->devices.size())
            throw sa::BackendError{sa::LegacyErrorKind::InvalidParameter, "no such device"};
        sa::RtAudio::DeviceInfo d = sys_->devices[index];
        d.isDefaultInput = index == sys_->defaultIn;
        d.isDefaultOutput = index == sys_->defaultOut;
        return d;
    }
    unsigned int defaultInputIndex() override { return sys_->defaultIn; }
    unsigned int defaultOutputIndex() override { return sys_->defaultOut; }
    void openStream(const sa::BackendStreamParameters* out, const sa::BackendStreamParameters* in,
                    sa::RtAudioFormat, unsigned int rate, unsigned int* frames,
                    sa::RtAudioCallback callback, void* user,
                    const sa::RtAudio::StreamOptions*) override {
        if (sys_->open)
            throw sa::BackendError{sa::LegacyErrorKind::InvalidUse, "a stream is already open"};
        if (!out && !in) throw sa::BackendError{sa::LegacyErrorKind::InvalidUse, "no direction"};
        if (sys_->failOpen) throw sa::BackendError{sys_->openError, "refused"};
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
        sys_->open = true;
    }
    void closeStream() override {
        stopThread();
        ++sys_->closeCount;
        sys_->open = false;
        sys_->running = false;
    }
    void startStream() override {
        ++sys_->startCount;
        sys_->running = true;
        quit_ = false;
        thread_ = std::thread([this] {
            std::vector<float> out(size_t(frames_) * std::max(1u, outCh_));
            std::vector<float> in(size_t(frames_) * std::max(1u, inCh_), 0.25f);
            while (!quit_.load()) {
                callback_(outCh_ ? out.data() : nullptr, inCh_ ? in.data() : nullptr, frames_, 0.0,
                          0, user_);
                blocks.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void stopStream() override {
        while (sys_->stopHangs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopThread();
        ++sys_->stopCount;
        sys_->running = false;
    }
    bool isStreamOpen() override { return sys_->open; }
    bool isStreamRunning() override { return sys_->running; }
    void showWarnings(bool) override {}
    void setErrorSink(std::function<void(sa::LegacyErrorKind, const std::string&)> sink) override {
        sink_ = std::move(sink);
    }

    // The "server" goes away: the stream is closed behind the adapter's back.
    void loseStream() {
        stopThread();
        sys_->open = false;
        sys_->running = false;
    }
    // Stops delivering blocks while the stream still counts as running (a stalled device).
    void stall() { stopThread(); }
    void raiseOnLibraryThread(sa::LegacyErrorKind kind, const std::string& text) {
        if (sink_) sink_(kind, text);
    }

    std::atomic<long> blocks{0};

private:
    void stopThread() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }

    std::shared_ptr<FakeAudioSystem> sys_;
    std::function<void(sa::LegacyErrorKind, const std::string&)> sink_;
    sa::RtAudioCallback callback_ = nullptr;
    void* user_ = nullptr;
    unsigned frames_ = 0, outCh_ = 0, inCh_ = 0;
    std::thread thread_;
    std::atomic<bool> quit_{false};
};

// Errors the adapter reported, in order.
struct ErrorLog {
    std::mutex mutex;
    std::vector<std::pair<sa::RtAudioErrorType, std::string>> entries;
    sa::RtAudioErrorCallback callback() {
        return [this](sa::RtAudioErrorType t, const std::string& s) {
            std::lock_guard<std::mutex> lock(mutex);
            entries.emplace_back(t, s);
        };
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }
};

} // namespace tarnwell_test
