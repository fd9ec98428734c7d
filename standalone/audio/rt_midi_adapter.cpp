// The adapter's MIDI inputs: RtMidi 6's RtMidiIn over a MIDI back end (rt_backend.h), with a
// delivery record the library's thread reaches and a bounded close.

#include "bounded_call.h"
#include "jack_clients.h"
#include "rt_backend.h"

#include <atomic>
#include <chrono>

namespace pellwick::tarnwell::standalone {

// What an input's delivery thread reaches: the host's callback while the input is open. It lives
// until the library's input is closed, which may finish after the adapter's input is gone (see
// ~RtMidiIn).
struct MidiDelivery {
    std::atomic<bool> open{true};
    // Set by the main thread (user data first) while the delivery thread may already run.
    std::atomic<RtMidiCallback> callback{nullptr};
    std::atomic<void*> userData{nullptr};
};

namespace {

std::atomic<RtAudio::Api> s_audioApiForMidi{RtAudio::UNSPECIFIED};

// Closes of MIDI inputs that did not return in time and still run.
std::atomic<int> s_stuckMidiCloses{0};
constexpr auto kMidiCloseLimit = std::chrono::seconds(1);

void deliverMidi(double timeStamp, std::vector<unsigned char>* message, void* data) {
    auto* d = static_cast<MidiDelivery*>(data);
    if (!d->open.load()) return;
    if (const RtMidiCallback callback = d->callback.load())
        callback(timeStamp, message, d->userData.load());
}

} // namespace

// Once per cause until audio runs again, as the audio libraries' texts: the host prints a failed
// open on every retry while no MIDI system runs. Any thread but a real-time one.
void RtMidiError::printMessage() const noexcept {
    try {
        jackclients::reportOnce(installedTextInWords(message_), jackclients::Cause::Standing);
    } catch (...) {
    }
}

void RtMidiIn::setPreferredMidiApi(RtAudio::Api audioApi) {
    s_audioApiForMidi.store(audioApi);
}

RtMidiIn::RtMidiIn(RtMidi::Api api, const std::string& clientName, unsigned int queueSizeLimit)
    : backend_(makeInstalledMidiInput(api, s_audioApiForMidi.load(), clientName, queueSizeLimit)),
      delivery_(new MidiDelivery) {}

RtMidiIn::~RtMidiIn() {
    MidiDelivery* delivery = delivery_;
    delivery_ = nullptr;
    delivery->open.store(false);
    // Closing a JACK MIDI client while its server shuts down can block inside libjack for good.
    // The close runs on a thread of its own and is waited for a bounded time (not at all while an
    // earlier close is still stuck: it holds libjack's lock); one that does not return in time is
    // left running, with its delivery record, and the quit goes on.
    const bool stuck = s_stuckMidiCloses.load() > 0 || jackclients::libjackStuck();
    const auto limit =
        stuck ? std::chrono::milliseconds(0) : std::chrono::milliseconds(kMidiCloseLimit);
    callBounded(
        [in = std::shared_ptr<MidiInputBackend>(std::move(backend_)), delivery]() mutable {
            in.reset();
            delete delivery;
            return true;
        },
        [](bool) {}, limit, s_stuckMidiCloses);
}

RtMidi::Api RtMidiIn::getCurrentApi() {
    return backend_->api();
}

unsigned int RtMidiIn::getPortCount() {
    return backend_->portCount();
}

std::string RtMidiIn::getPortName(unsigned int portNumber) {
    return backend_->portName(portNumber);
}

void RtMidiIn::openPort(unsigned int portNumber, const std::string& portName) {
    backend_->openPort(portNumber, portName);
}

void RtMidiIn::setCallback(RtMidiCallback callback, void* userData) {
    delivery_->userData.store(userData);
    delivery_->callback.store(callback);
    backend_->setDelivery(deliverMidi, delivery_);
}

} // namespace pellwick::tarnwell::standalone
