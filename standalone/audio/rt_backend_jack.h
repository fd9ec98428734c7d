#pragma once

// The per-period work of the JACK back end (rt_backend_jack.cpp), apart from libjack so that it
// can be measured and tested without a server: one JACK period of non-interleaved port buffers
// becomes one or more calls of the stream callback on interleaved buffers.

#include "rt_adapter.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace pellwick::tarnwell::standalone {

class JackPeriodCore {
public:
    // Ports per direction: "in_1", "in_2" and "out_1", "out_2".
    static constexpr unsigned int kMaxChannels = 2;
    // Largest slice one callback gets; a longer period is cut into slices. JACK servers and
    // PipeWire run periods of at most 8192 frames.
    static constexpr uint32_t kMaxSliceFrames = 8192;

    JackPeriodCore();

    // Main thread, while no period runs the callback (the stream is stopped). sliceFrames is the
    // size the stream was opened with: the callback never gets more frames than that, whatever
    // period the server runs later. The stream time counts in sampleRate.
    void configure(RtAudioCallback callback, void* userData, unsigned int inputChannels,
                   unsigned int outputChannels, uint32_t sliceFrames, unsigned int sampleRate);

    // The JACK process thread: one period of n frames. in[c] and out[c] are the port buffers of
    // the configured channels. Allocates nothing, locks nothing. Answers false when the
    // callback asked to stop (the rest of the period is silent).
    bool period(const float* const* in, float* const* out, uint32_t n) noexcept;

    // The server's notification thread: the server runs at rate from now on; the stream time
    // counts in it from the next period.
    void setRate(unsigned int rate) noexcept {
        if (rate) rate_.store(rate, std::memory_order_relaxed);
    }

    // Any thread: an xrun happened; the next callback gets the overflow/underflow status.
    void noteXrun() noexcept { xruns_.fetch_add(1, std::memory_order_relaxed); }
    unsigned long xruns() const noexcept { return xruns_.load(std::memory_order_relaxed); }

private:
    RtAudioCallback callback_ = nullptr;
    void* userData_ = nullptr;
    unsigned int inChannels_ = 0;
    unsigned int outChannels_ = 0;
    uint32_t slice_ = 1;
    // Written by configure and the sample-rate notification, read by the process thread.
    std::atomic<unsigned int> rate_{48000};
    // Process thread only.
    double streamTime_ = 0.0;
    unsigned long xrunsSeen_ = 0;
    // Written by the server's xrun notification (any thread), read by the process thread.
    std::atomic<unsigned long> xruns_{0};
    // Interleaved slices, kMaxSliceFrames frames of kMaxChannels each, allocated once.
    std::unique_ptr<float[]> inBuffer_;
    std::unique_ptr<float[]> outBuffer_;
};

} // namespace pellwick::tarnwell::standalone
