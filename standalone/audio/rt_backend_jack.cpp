// The JACK back end of the audio adapter, on libjack (jackd2's library, or PipeWire's, which
// serves the same calls). One client for the back end's life, named after the application; a
// stream registers the ports it uses ("in_1", "in_2", "out_1", "out_2") and connects them to the
// chosen devices' ports. Devices are the other clients that own audio ports.
//
// Threads: every AudioBackend call runs on the main thread. The server calls the process
// callback on its real-time thread and the shutdown, xrun and sample-rate notifications on a
// thread of libjack (jackd2 calls the shutdown from the real-time thread when the server dies
// mid-period); those only touch atomics of the client's Client record. Calls that wait for the
// server (open, activate, port registration, connect, close) run on a helper thread and are waited
// for a bounded time: a server that hangs or dies mid-call costs a few seconds, never a hang; a
// call that returns after the wait was given up undoes what it did on its own thread. While such
// a call has not returned, libjack counts as stuck for every client of the process
// (jack_clients.h): nothing is opened, and closes are handed over without a wait.
//
// The client is enrolled with the owner of the process's libjack clients (jack_clients.h), which
// closes it, with the JACK MIDI inputs, as soon as its server is lost and before any client is
// opened again. The service (every 80 ms) also watches the open stream's connections: a device
// that leaves is told once, and connected again when its ports are back.

#include "rt_backend_jack.h"
#include "bounded_call.h"
#include "jack_clients.h"
#include "rt_backend.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pellwick::tarnwell::standalone {

// ---------------------------------------------------------------- the period

JackPeriodCore::JackPeriodCore()
    : inBuffer_(new float[size_t(kMaxSliceFrames) * kMaxChannels]()),
      outBuffer_(new float[size_t(kMaxSliceFrames) * kMaxChannels]()) {}

void JackPeriodCore::configure(RtAudioCallback callback, void* userData, unsigned int inputChannels,
                               unsigned int outputChannels, uint32_t sliceFrames,
                               unsigned int sampleRate) {
    callback_ = callback;
    userData_ = userData;
    inChannels_ = std::min(inputChannels, kMaxChannels);
    outChannels_ = std::min(outputChannels, kMaxChannels);
    slice_ = std::clamp<uint32_t>(sliceFrames, 1, kMaxSliceFrames);
    rate_.store(sampleRate ? sampleRate : 48000, std::memory_order_relaxed);
    streamTime_ = 0.0;
    xrunsSeen_ = xruns_.load(std::memory_order_relaxed);
}

bool JackPeriodCore::period(const float* const* in, float* const* out, uint32_t n) noexcept {
    RtAudioStreamStatus status = 0;
    const unsigned long xruns = xruns_.load(std::memory_order_relaxed);
    if (xruns != xrunsSeen_) {
        xrunsSeen_ = xruns;
        if (inChannels_) status |= RTAUDIO_INPUT_OVERFLOW;
        if (outChannels_) status |= RTAUDIO_OUTPUT_UNDERFLOW;
    }
    float* const inBuf = inBuffer_.get();
    float* const outBuf = outBuffer_.get();
    const unsigned int inCh = inChannels_;
    const unsigned int outCh = outChannels_;
    const unsigned int rate = rate_.load(std::memory_order_relaxed);
    for (uint32_t done = 0; done < n;) {
        const uint32_t len = std::min(slice_, n - done);
        if (inCh == 2) {
            const float* l = in[0] + done;
            const float* r = in[1] + done;
            for (uint32_t j = 0; j < len; ++j) {
                inBuf[2 * j] = l[j];
                inBuf[2 * j + 1] = r[j];
            }
        } else if (inCh == 1) {
            std::memcpy(inBuf, in[0] + done, sizeof(float) * len);
        }
        const int result = callback_(outCh ? outBuf : nullptr, inCh ? inBuf : nullptr, len,
                                     streamTime_, status, userData_);
        if (outCh == 2) {
            float* l = out[0] + done;
            float* r = out[1] + done;
            for (uint32_t j = 0; j < len; ++j) {
                l[j] = outBuf[2 * j];
                r[j] = outBuf[2 * j + 1];
            }
        } else if (outCh == 1) {
            std::memcpy(out[0] + done, outBuf, sizeof(float) * len);
        }
        streamTime_ += double(len) / double(rate);
        status = 0;
        done += len;
        if (result != 0) {
            // The callback stopped the stream: this slice plays, the rest of the period is
            // silent.
            for (unsigned int c = 0; c < outCh; ++c)
                std::memset(out[c] + done, 0, sizeof(float) * (n - done));
            return false;
        }
    }
    return true;
}

namespace {

constexpr auto kOpenLimit = std::chrono::seconds(5);
constexpr auto kCallLimit = std::chrono::seconds(2);
constexpr auto kStopLimit = std::chrono::seconds(2);
// How long the device of the open stream must stay away before its departure is told.
constexpr auto kAwayDelay = std::chrono::milliseconds(500);
// How long a device that left stays listed (see deviceCount).
constexpr auto kLinger = std::chrono::seconds(1);
constexpr unsigned int kPorts = JackPeriodCore::kMaxChannels;

// One open client and what its threads share. Allocated per client and left behind, never
// freed, when a call into the client did not return: the server's threads may still use it.
struct Client final : jackclients::ClientRecord {
    void stop() noexcept override { running.store(false); }

    jack_port_t* inPorts[kPorts]{};
    jack_port_t* outPorts[kPorts]{};
    // The server's rate, from the sample-rate notification (any thread).
    std::atomic<unsigned int> sampleRate{0};
    // Written by the main thread; the process thread runs the stream only while it is set.
    std::atomic<bool> running{false};
    // Written by the main thread; the process thread touches the ports only while it is set.
    // The main thread registers and unregisters ports only while it is clear and no period runs.
    std::atomic<bool> portsLive{false};
    // Set by the server's port registration and connection notifications (any thread), cleared
    // by the main thread's service, which then looks at the stream's connections.
    std::atomic<bool> graphChanged{false};
    // Set by the process thread when the stream callback asked to stop.
    std::atomic<bool> callbackStopped{false};
    // Periods begun and ended by the process thread: equal when no period runs (the stop waits
    // for that).
    std::atomic<unsigned long> entered{0};
    std::atomic<unsigned long> left{0};
    // The registered ports of the open stream, in_1.. and out_1..; written by the main thread
    // while portsLive is clear.
    unsigned int inUsed = 0;
    unsigned int outUsed = 0;
    JackPeriodCore core;
};

// The process thread, which libjack may cancel asynchronously: it runs through
// jackclients::uncancelled, like the notifications below.
int processPeriod(jack_nframes_t n, void* arg) {
    auto* c = static_cast<Client*>(arg);
    c->entered.fetch_add(1);
    if (!c->portsLive.load()) {
        c->left.fetch_add(1);
        return 0;
    }
    bool silent = true;
    if (c->running.load()) {
        const float* in[kPorts]{};
        float* out[kPorts]{};
        for (unsigned int i = 0; i < c->inUsed; ++i)
            in[i] = static_cast<const float*>(jack_port_get_buffer(c->inPorts[i], n));
        for (unsigned int i = 0; i < c->outUsed; ++i)
            out[i] = static_cast<float*>(jack_port_get_buffer(c->outPorts[i], n));
        if (!c->core.period(in, out, n)) {
            c->callbackStopped.store(true);
            c->running.store(false);
        }
        silent = false;
    }
    // A stopped stream's outputs play silence, not the last period again.
    for (unsigned int i = 0; silent && i < c->outUsed; ++i)
        std::memset(jack_port_get_buffer(c->outPorts[i], n), 0, sizeof(float) * n);
    c->left.fetch_add(1);
    return 0;
}

// The notification callbacks run on libjack's notification thread, which libjack cancels
// asynchronously when it closes a client whose server is gone (a shutdown notification may be
// running then): they only store atomics, and run through jackclients::uncancelled, so the
// cancellation takes effect once they are back in libjack.
void serverShutdown(jack_status_t, const char*, void* arg) {
    static_cast<Client*>(arg)->gone.store(true);
    jackclients::noteServerLost();
}

int sampleRateChanged(jack_nframes_t rate, void* arg) {
    auto* c = static_cast<Client*>(arg);
    c->sampleRate.store(rate);
    c->core.setRate(rate);
    return 0;
}

void portRegistered(jack_port_id_t, int, void* arg) {
    static_cast<Client*>(arg)->graphChanged.store(true);
}

void portConnected(jack_port_id_t, jack_port_id_t, int, void* arg) {
    static_cast<Client*>(arg)->graphChanged.store(true);
}

int xrun(void* arg) {
    static_cast<Client*>(arg)->core.noteXrun();
    return 0;
}

// A device: the audio ports of one other client, by full port name in the server's order.
struct Device {
    std::string name;
    std::vector<std::string> playback; // ports the device plays (our outputs connect to them)
    std::vector<std::string> capture;  // ports the device records (connect to our inputs)
    bool physicalPlayback = false;
    bool physicalCapture = false;
    std::chrono::steady_clock::time_point seen; // the last listing that found it
};

class JackBackend final : public AudioBackend {
public:
    explicit JackBackend(std::string clientName) : clientName_(std::move(clientName)) {
        jackclients::installMessageHandlers();
    }

    ~JackBackend() override { dropClient(); }

    RtAudio::Api api() override { return RtAudio::UNIX_JACK; }

    unsigned int deviceCount() override {
        std::vector<Device> previous = std::move(devices_);
        devices_.clear();
        if (!ensureClient()) return 0;
        const auto now = std::chrono::steady_clock::now();
        jack_client_t* h = client_->handle;
        client_->sampleRate.store(jack_get_sample_rate(h));
        const std::string own = jack_get_client_name(h);
        // NULL when the server has no audio port, or could not answer: the lingering devices
        // below stay listed either way.
        const char** ports = jack_get_ports(h, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0);
        for (const char** p = ports; p && *p; ++p) {
            const std::string full = *p;
            // A port that went away since the list was made is skipped.
            const jack_port_t* port = jack_port_by_name(h, *p);
            if (!port) continue;
            const char* shortName = jack_port_short_name(port);
            std::string owner;
            const size_t shortLen = shortName ? std::strlen(shortName) : 0;
            if (shortLen > 0 && full.size() > shortLen + 1 &&
                full.compare(full.size() - shortLen, shortLen, shortName) == 0 &&
                full[full.size() - shortLen - 1] == ':')
                owner = full.substr(0, full.size() - shortLen - 1);
            else
                owner = full.substr(0, full.find(':'));
            if (owner.empty() || owner == own) continue;
            auto it = std::find_if(devices_.begin(), devices_.end(),
                                   [&](const Device& d) { return d.name == owner; });
            if (it == devices_.end()) {
                devices_.push_back(Device{owner, {}, {}, false, false, now});
                it = devices_.end() - 1;
            }
            const int flags = jack_port_flags(port);
            const bool physical = (flags & JackPortIsPhysical) != 0;
            if (flags & JackPortIsInput) {
                it->playback.push_back(full);
                it->physicalPlayback = it->physicalPlayback || physical;
            } else if (flags & JackPortIsOutput) {
                it->capture.push_back(full);
                it->physicalCapture = it->physicalCapture || physical;
            }
        }
        if (ports) jack_free(ports);
        // A device that left a moment ago stays listed a little longer: the host reads ids,
        // names and descriptions in separate calls, each of which lists again, and a client
        // leaving between two of them must not turn the listing into an error. Opening it then
        // fails at the connection.
        for (Device& d : previous) {
            const bool listed = std::any_of(devices_.begin(), devices_.end(),
                                            [&](const Device& e) { return e.name == d.name; });
            if (!listed && now - d.seen < kLinger) devices_.push_back(std::move(d));
        }
        return static_cast<unsigned int>(devices_.size());
    }

    RtAudio::DeviceInfo deviceInfo(unsigned int index) override {
        if (index >= devices_.size())
            throw BackendError{LegacyErrorKind::InvalidParameter,
                               "RtApiJack::getDeviceInfo: device ID is invalid!"};
        const Device& d = devices_[index];
        RtAudio::DeviceInfo info;
        info.name = d.name;
        info.outputChannels = static_cast<unsigned int>(d.playback.size());
        info.inputChannels = static_cast<unsigned int>(d.capture.size());
        if (info.outputChannels && info.inputChannels)
            info.duplexChannels = std::min(info.outputChannels, info.inputChannels);
        info.isDefaultOutput = index == defaultOutputIndex();
        info.isDefaultInput = index == defaultInputIndex();
        // Every device runs at the server's rate.
        const unsigned int rate = client_ && !client_->gone.load() ? client_->sampleRate.load() : 0;
        if (rate) info.sampleRates = {rate};
        info.currentSampleRate = rate;
        info.preferredSampleRate = rate;
        info.nativeFormats = RTAUDIO_FLOAT32;
        return info;
    }

    // The first device with physical ports of that direction, else the first with any.
    unsigned int defaultOutputIndex() override {
        return defaultIndex([](const Device& d) { return d.physicalPlayback; },
                            [](const Device& d) { return !d.playback.empty(); });
    }
    unsigned int defaultInputIndex() override {
        return defaultIndex([](const Device& d) { return d.physicalCapture; },
                            [](const Device& d) { return !d.capture.empty(); });
    }

    void openStream(const BackendStreamParameters* output, const BackendStreamParameters* input,
                    RtAudioFormat format, unsigned int, unsigned int* bufferFrames,
                    RtAudioCallback callback, void* userData,
                    const RtAudio::StreamOptions*) override {
        if (isStreamOpen())
            throw BackendError{LegacyErrorKind::InvalidUse,
                               "RtApiJack::openStream: a stream is already open!"};
        if (!output && !input)
            throw BackendError{LegacyErrorKind::InvalidUse,
                               "RtApiJack::openStream: input and output StreamParameters "
                               "structures are both NULL!"};
        if (format != RTAUDIO_FLOAT32)
            throw BackendError{LegacyErrorKind::InvalidParameter,
                               "RtApiJack::openStream: only 32-bit float samples are served."};
        if (!callback || !bufferFrames)
            throw BackendError{LegacyErrorKind::InvalidParameter,
                               "RtApiJack::openStream: no callback given."};
        if (!ensureClient())
            throw BackendError{LegacyErrorKind::DriverError,
                               "The JACK server is not running or does not answer."};
        auto ports = [&](const BackendStreamParameters* p, bool playback,
                         const char* side) -> std::vector<std::string> {
            if (!p) return {};
            if (p->deviceIndex >= devices_.size())
                throw BackendError{LegacyErrorKind::InvalidParameter,
                                   std::string("RtApiJack::openStream: ") + side +
                                       " device ID is invalid!"};
            const std::vector<std::string>& all =
                playback ? devices_[p->deviceIndex].playback : devices_[p->deviceIndex].capture;
            if (p->nChannels == 0 || p->nChannels > kPorts ||
                size_t(p->firstChannel) + p->nChannels > all.size())
                throw BackendError{LegacyErrorKind::InvalidParameter,
                                   std::string("RtApiJack::openStream: the ") + side +
                                       " device does not have the requested channels."};
            return {all.begin() + p->firstChannel, all.begin() + p->firstChannel + p->nChannels};
        };
        const std::vector<std::string> playbackPorts = ports(output, true, "output");
        const std::vector<std::string> capturePorts = ports(input, false, "input");

        Client* c = client_;
        jack_client_t* h = c->handle;
        if (!quiesce())
            throw BackendError{LegacyErrorKind::DriverError,
                               "The JACK server's process thread does not return."};
        const unsigned int rate = jack_get_sample_rate(h);
        c->sampleRate.store(rate);
        const uint32_t frames =
            std::min<uint32_t>(jack_get_buffer_size(h), JackPeriodCore::kMaxSliceFrames);
        const unsigned int inCount = static_cast<unsigned int>(capturePorts.size());
        const unsigned int outCount = static_cast<unsigned int>(playbackPorts.size());

        // Our ports, then to the device's: out_i feeds the device's playback port i, the
        // device's capture port i feeds in_i.
        const std::optional<bool> registered = jackclients::callLibjack(
            [c, h, inCount, outCount, playbackPorts, capturePorts] {
                for (unsigned int i = 0; i < inCount; ++i) {
                    const std::string name = "in_" + std::to_string(i + 1);
                    c->inPorts[i] = jack_port_register(h, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                       JackPortIsInput, 0);
                    if (!c->inPorts[i]) return false;
                    c->inUsed = i + 1;
                }
                for (unsigned int i = 0; i < outCount; ++i) {
                    const std::string name = "out_" + std::to_string(i + 1);
                    c->outPorts[i] = jack_port_register(h, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                        JackPortIsOutput, 0);
                    if (!c->outPorts[i]) return false;
                    c->outUsed = i + 1;
                }
                for (unsigned int i = 0; i < outCount; ++i) {
                    const int r =
                        jack_connect(h, jack_port_name(c->outPorts[i]), playbackPorts[i].c_str());
                    if (r != 0 && r != EEXIST) return false;
                }
                for (unsigned int i = 0; i < inCount; ++i) {
                    const int r =
                        jack_connect(h, capturePorts[i].c_str(), jack_port_name(c->inPorts[i]));
                    if (r != 0 && r != EEXIST) return false;
                }
                return true;
            },
            // Registered after all, on a client given up meanwhile: its ports and connections
            // must not stay behind as a ghost device, so the client closes here.
            [h](bool) { jack_client_close(h); }, kCallLimit);
        if (!registered) abandonClient(true);
        if (!registered.value_or(false)) {
            unregisterPorts();
            throw BackendError{LegacyErrorKind::DriverError,
                               "RtApiJack::openStream: the device's ports could not be "
                               "connected."};
        }
        links_.clear();
        for (unsigned int i = 0; i < outCount; ++i)
            links_.push_back(Link{c->outPorts[i], playbackPorts[i], true});
        for (unsigned int i = 0; i < inCount; ++i)
            links_.push_back(Link{c->inPorts[i], capturePorts[i], false});
        deviceAway_ = false;
        awaySince_.reset();
        c->graphChanged.store(false);
        c->callbackStopped.store(false);
        c->core.configure(callback, userData, inCount, outCount, frames, rate);
        c->portsLive.store(true);
        *bufferFrames = frames;
        streamOpen_ = true;
    }

    void closeStream() override {
        if (!streamOpen_) return;
        stopStream();
        streamOpen_ = false;
        links_.clear();
        if (client_ && quiesce()) unregisterPorts();
    }

    void startStream() override {
        if (!isStreamOpen())
            throw BackendError{LegacyErrorKind::InvalidUse,
                               "RtApiJack::startStream: the stream is not open!"};
        client_->callbackStopped.store(false);
        client_->running.store(true);
    }

    void stopStream() override {
        if (!streamOpen_ || !client_) return;
        client_->running.store(false);
        waitIdle();
    }

    bool isStreamOpen() override { return streamOpen_ && client_ && !client_->gone.load(); }
    bool isStreamRunning() override {
        return isStreamOpen() && client_->running.load() && !client_->callbackStopped.load();
    }
    unsigned int streamSampleRate() override {
        return isStreamOpen() ? client_->sampleRate.load() : 0;
    }
    void showWarnings(bool) override {}
    void setErrorSink(std::function<void(LegacyErrorKind, const std::string&)> sink) override {
        sink_ = std::move(sink);
    }

    void service() override {
        jackclients::closeClientsOfLostServer();
        watchConnections();
        std::string text;
        while (jackclients::takeThreadMessage(text)) {
            jackclients::reportOnce("JACK: " + text);
            if (sink_) sink_(LegacyErrorKind::Warning, "JACK: " + text);
        }
    }

    void streamLost() override {
        // Every client of the process on that server goes now, before anything opens another.
        jackclients::noteServerLost();
        jackclients::closeClientsOfLostServer();
    }

private:
    template <typename Physical, typename Any>
    unsigned int defaultIndex(Physical physical, Any any) const {
        for (size_t i = 0; i < devices_.size(); ++i)
            if (physical(devices_[i])) return static_cast<unsigned int>(i);
        for (size_t i = 0; i < devices_.size(); ++i)
            if (any(devices_[i])) return static_cast<unsigned int>(i);
        return 0;
    }

    // The one client, opened on first need. A client whose server went away is closed and a
    // new one opened (the server may be back).
    bool ensureClient() {
        // libjack's rule comes first: the clients of a lost server, ours and the MIDI inputs',
        // are closed before a new client is opened.
        jackclients::closeClientsOfLostServer();
        if (client_ && client_->gone.load()) dropClient();
        if (client_) return true;
        auto* c = new Client;
        const bool opened = jackclients::openClient(
            c, clientName_,
            [c](jack_client_t* h) {
                using jackclients::uncancelled;
                bool ok = jack_set_process_callback(h, uncancelled<processPeriod>, c) == 0;
                jack_on_info_shutdown(h, uncancelled<serverShutdown>, c);
                ok = ok &&
                     jack_set_sample_rate_callback(h, uncancelled<sampleRateChanged>, c) == 0;
                ok = ok && jack_set_xrun_callback(h, uncancelled<xrun>, c) == 0;
                ok = ok &&
                     jack_set_port_registration_callback(h, uncancelled<portRegistered>, c) == 0;
                ok = ok && jack_set_port_connect_callback(h, uncancelled<portConnected>, c) == 0;
                c->sampleRate.store(jack_get_sample_rate(h));
                return ok;
            },
            kOpenLimit, kCallLimit);
        if (!opened) return false;
        client_ = c;
        return true;
    }

    // Waits until no period runs (bounded). A process thread stuck inside a period gives the
    // client up: it stays allocated, as that thread still uses it, and the stream counts as
    // lost. Periods that begin later see what the main thread stored before.
    bool waitIdle() {
        Client* c = client_;
        if (!c) return false;
        const auto end = std::chrono::steady_clock::now() + kStopLimit;
        for (;;) {
            const unsigned long entered = c->entered.load();
            if (c->left.load() == entered) return true;
            if (std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::fprintf(stderr, "JACK: the process thread did not return; the client is given up\n");
        abandonClient();
        return false;
    }

    // Keeps the process thread off the stream and the ports; false when the client was given
    // up.
    bool quiesce() {
        if (!client_) return false;
        client_->running.store(false);
        client_->portsLive.store(false);
        return waitIdle();
    }

    // Unregisters the stream's ports (which disconnects them). Only while quiesced.
    void unregisterPorts() {
        Client* c = client_;
        if (!c) return;
        std::vector<jack_port_t*> ports;
        for (unsigned int i = 0; i < c->inUsed; ++i) ports.push_back(c->inPorts[i]);
        for (unsigned int i = 0; i < c->outUsed; ++i) ports.push_back(c->outPorts[i]);
        c->inUsed = c->outUsed = 0;
        if (ports.empty() || c->gone.load()) return;
        jack_client_t* h = c->handle;
        if (!jackclients::callLibjack(
                [h, ports] {
                    for (jack_port_t* p : ports) jack_port_unregister(h, p);
                    return true;
                },
                [h](bool) { jack_client_close(h); }, kCallLimit))
            abandonClient(true);
    }

    // Closes the client (bounded). A client whose server went away is closed too: libjack
    // only then lets go of the dead server, so that a new client can reach a new one.
    void dropClient() {
        Client* c = client_;
        client_ = nullptr;
        streamOpen_ = false;
        devices_.clear();
        if (!c) return;
        jackclients::releaseClient(c, kCallLimit);
    }

    // Gives the client up without calling into it again; its record stays allocated. closing:
    // the call that did not return closes the client itself once it does.
    void abandonClient(bool closing = false) {
        if (!client_) return;
        client_->running.store(false);
        client_->gone.store(true);
        // The owner must not close it as well: either the late call closes it, or it stays.
        if (closing) (void)jackclients::withdraw(client_->enrolment);
        jackclients::keepForever(client_);
        client_ = nullptr;
        streamOpen_ = false;
        devices_.clear();
    }

    // Our stream's ports and the device ports they were connected to at the open.
    struct Link {
        jack_port_t* own;
        std::string device;
        bool outgoing; // own feeds device
    };

    // After the server told of ports or connections that changed: a device port of the open
    // stream that is gone is reported once (the device left: our ports stay, playing into
    // nothing); once all of them are back, the stream is connected to them again.
    void watchConnections() {
        Client* c = client_;
        if (!streamOpen_ || !c || c->gone.load() || links_.empty() || jackclients::libjackStuck())
            return;
        if (!c->graphChanged.exchange(false) && !awaySince_) return;
        jack_client_t* h = c->handle;
        std::vector<std::string> away;
        for (const Link& l : links_) {
            if (jack_port_by_name(h, l.device.c_str())) continue;
            const std::string owner = l.device.substr(0, l.device.rfind(':'));
            if (std::find(away.begin(), away.end(), owner) == away.end()) away.push_back(owner);
        }
        if (!away.empty()) {
            if (deviceAway_) return;
            // Told only once it stays away a moment: a server that shuts down takes its clients
            // with it first, and that is a lost server, reported as such.
            const auto now = std::chrono::steady_clock::now();
            if (!awaySince_) awaySince_ = now;
            if (now - *awaySince_ < kAwayDelay) return;
            awaySince_.reset();
            deviceAway_ = true;
            std::string names;
            for (const std::string& n : away)
                names += (names.empty() ? "\u201c" : ", \u201c") + n + "\u201d";
            if (sink_)
                sink_(LegacyErrorKind::DeviceDisconnect,
                      "The audio device " + names +
                          " went away; the sound comes back when it returns.");
            return;
        }
        awaySince_.reset();
        // Every device port is there: what is not connected (a device that came back) is
        // connected again.
        std::vector<std::pair<std::string, std::string>> missing;
        for (const Link& l : links_) {
            const std::string own = jack_port_name(l.own);
            if (jack_port_connected_to(l.own, l.device.c_str())) continue;
            if (l.outgoing)
                missing.emplace_back(own, l.device);
            else
                missing.emplace_back(l.device, own);
        }
        deviceAway_ = false;
        if (missing.empty()) return;
        const std::optional<bool> connected = jackclients::callLibjack(
            [h, missing] {
                bool ok = true;
                for (const auto& [from, to] : missing) {
                    const int r = jack_connect(h, from.c_str(), to.c_str());
                    ok = ok && (r == 0 || r == EEXIST);
                }
                return ok;
            },
            // Connected after all, on a client given up meanwhile: it closes here, so that no
            // ghost of the application stays in the graph and keeps its name taken.
            [h](bool) { jack_client_close(h); }, kCallLimit);
        if (!connected) abandonClient(true);
    }

    std::vector<Link> links_;
    bool deviceAway_ = false;
    std::optional<std::chrono::steady_clock::time_point> awaySince_;
    std::string clientName_;
    std::function<void(LegacyErrorKind, const std::string&)> sink_;
    Client* client_ = nullptr;
    std::vector<Device> devices_;
    bool streamOpen_ = false;
};

} // namespace

std::unique_ptr<AudioBackend> makeJackAudioBackend(const std::string& clientName) {
    return std::make_unique<JackBackend>(clientName);
}

} // namespace pellwick::tarnwell::standalone
