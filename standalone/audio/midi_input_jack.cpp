// The JACK MIDI input of the adapter, on libjack, in the manner of RtMidi's JACK input (a client
// of the given name, an input port "RtMidi Input" connected to the chosen source port; sysex,
// timing and active-sensing messages are left out, as RtMidi does by default).
//
// It is our own rather than RtMidi's so that it follows the rule of the process's libjack
// clients (jack_clients.h) as the audio back end does: every call that waits for the server
// (open, port registration, connect, close) runs bounded, and none is made while an earlier one
// is stuck; the client has its own shutdown notification, so a server lost while only MIDI
// inputs are open is noted before libjack opens anything again (RtMidi's client has none and is
// out of reach); and what the client's process thread reaches stays allocated for as long as a
// close that was not waited for can let that thread run.
//
// Threads: every call on the main thread, but for the destructor (any thread, one at a time).
// The process callback and the shutdown notification run on libjack's threads.

#include "jack_clients.h"
#include "rt_backend.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pellwick::tarnwell::standalone {

namespace {

constexpr auto kOpenLimit = std::chrono::seconds(5);
constexpr auto kCallLimit = std::chrono::seconds(1);
// The longest message delivered (larger events are sysex, left out anyway).
constexpr size_t kMessageBytes = 256;

// What the client's threads share with the main thread (see jackclients::ClientRecord).
struct MidiClient final : jackclients::ClientRecord {
    MidiClient() { message.reserve(kMessageBytes); }
    void stop() noexcept override { delivering.store(false); }

    // Set once the port is registered (main thread); read by the process thread.
    std::atomic<jack_port_t*> port{nullptr};
    // The adapter's delivery. The process thread calls it only while delivering is set, and
    // counts itself in inDelivery meanwhile: once delivering is clear and inDelivery is 0, no
    // call reaches the delivery again.
    std::atomic<bool> delivering{false};
    std::atomic<int> inDelivery{0};
    std::atomic<RtMidiCallback> deliver{nullptr};
    std::atomic<void*> data{nullptr};
    // Process thread only; its capacity is reserved, so delivering allocates nothing.
    std::vector<unsigned char> message;
    jack_time_t lastTime = 0;
    bool first = true;
};

// Copies a port buffer's event into to. The port buffers are written and read by the process
// threads of the server's clients in the order the server's graph gives them, through futexes in
// shared memory that ThreadSanitizer does not see: the bytes are read outside its view (and
// byte by byte, so that the loop stays a loop and not its intercepted memcpy).
[[gnu::no_sanitize_thread]] void copyEvent(const jack_midi_data_t* from, size_t n,
                                           std::vector<unsigned char>& to) {
    to.resize(n);
    const volatile jack_midi_data_t* bytes = from;
    for (size_t i = 0; i < n; ++i) to[i] = bytes[i];
}

bool leftOut(unsigned char status) {
    return status == 0xF0 || status == 0xF7 || status == 0xF1 || status == 0xF8 || status == 0xFE;
}

// The client's process thread. libjack may cancel it asynchronously (closing a client
// deactivates it): it runs through jackclients::uncancelled, so the cancellation takes effect
// once it is back in libjack, never inside the delivery to the host.
int processMidi(jack_nframes_t n, void* arg) {
    auto* c = static_cast<MidiClient*>(arg);
    jack_port_t* port = c->port.load();
    if (!port) return 0;
    void* buffer = jack_port_get_buffer(port, n);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        if (event.size == 0 || event.size > kMessageBytes) continue;
        copyEvent(event.buffer, event.size, c->message);
        if (leftOut(c->message[0])) continue;
        const jack_time_t now = jack_get_time();
        const double stamp = c->first ? 0.0 : double(now - c->lastTime) * 1e-6;
        c->first = false;
        c->lastTime = now;
        c->inDelivery.fetch_add(1);
        if (c->delivering.load())
            if (const RtMidiCallback deliver = c->deliver.load())
                deliver(stamp, &c->message, c->data.load());
        c->inDelivery.fetch_sub(1);
    }
    return 0;
}

// Runs on libjack's notification thread, which libjack may cancel asynchronously: only atomics,
// through jackclients::uncancelled (see rt_backend_jack.cpp's notifications).
void midiServerShutdown(jack_status_t, const char*, void* arg) {
    static_cast<MidiClient*>(arg)->gone.store(true);
    jackclients::noteServerLost();
}

class JackMidiInput final : public MidiInputBackend {
public:
    explicit JackMidiInput(std::string clientName) : clientName_(std::move(clientName)) {
        jackclients::installMessageHandlers();
        if (!ensureClient())
            jackclients::reportOnce(installedTextInWords(
                jackclients::libjackStuck()
                    ? "MidiInJack::initialize: the JACK server does not answer."
                    : "MidiInJack::initialize: JACK server not running?"),
                jackclients::Cause::Standing);
    }

    ~JackMidiInput() override {
        MidiClient* c = client_;
        client_ = nullptr;
        if (!c) return;
        c->delivering.store(false);
        // A delivery under way ends before the adapter may free what it delivers to. It takes
        // microseconds; the wait is bounded all the same.
        const auto end = std::chrono::steady_clock::now() + kCallLimit;
        while (c->inDelivery.load() != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        jackclients::releaseClient(c, kCallLimit);
    }

    RtMidi::Api api() override { return RtMidi::UNIX_JACK; }

    unsigned int portCount() override {
        const char** ports = sourcePorts();
        if (!ports) return 0;
        unsigned int n = 0;
        while (ports[n]) ++n;
        jack_free(ports);
        return n;
    }

    std::string portName(unsigned int port) override {
        const char** ports = sourcePorts();
        if (!ports) return {};
        std::string name;
        for (unsigned int i = 0; ports[i]; ++i)
            if (i == port) name = ports[i];
        jack_free(ports);
        return name;
    }

    void openPort(unsigned int port, const std::string& portName) override {
        const std::string source = this->portName(port);
        if (source.empty())
            throw RtMidiError("MidiInJack::openPort: the 'portNumber' argument (" +
                              std::to_string(port) + ") is invalid.");
        MidiClient* c = client_;
        if (c->port.load()) throw RtMidiError("MidiInJack::openPort: a port is already open.");
        jack_client_t* h = c->handle;
        const std::optional<bool> opened = jackclients::callLibjack(
            [c, h, source, portName] {
                jack_port_t* own = jack_port_register(h, portName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                                      JackPortIsInput, 0);
                if (!own) return false;
                c->port.store(own);
                return jack_connect(h, source.c_str(), jack_port_name(own)) == 0;
            },
            // Registered after all, on a client given up meanwhile: it closes here.
            [h](bool) { jack_client_close(h); }, kCallLimit);
        if (!opened) {
            abandonClient();
            throw RtMidiError("MidiInJack::openPort: the JACK server does not answer.");
        }
        if (!*opened) throw RtMidiError("MidiInJack::openPort: JACK error connecting port.");
    }

    void setDelivery(RtMidiCallback deliver, void* data) override {
        if (!client_) return;
        client_->data.store(data);
        client_->deliver.store(deliver);
        client_->delivering.store(deliver != nullptr);
    }

private:
    // The client, opened on first need (as RtMidi does, the input connects again when its
    // server was missing). A client whose server went away is closed first: the owner's rule.
    bool ensureClient() {
        jackclients::closeClientsOfLostServer();
        if (client_ && client_->gone.load()) {
            jackclients::releaseClient(client_, kCallLimit);
            client_ = nullptr;
        }
        if (client_) return true;
        auto* c = new MidiClient;
        const bool opened = jackclients::openClient(
            c, clientName_,
            [c](jack_client_t* h) {
                jack_on_info_shutdown(h, jackclients::uncancelled<midiServerShutdown>, c);
                return jack_set_process_callback(h, jackclients::uncancelled<processMidi>, c) ==
                       0;
            },
            kOpenLimit, kCallLimit);
        if (!opened) return false;
        client_ = c;
        return true;
    }

    // The MIDI ports a source offers (null when there is none or no server); jack_free it.
    const char** sourcePorts() {
        if (!ensureClient()) return nullptr;
        return jack_get_ports(client_->handle, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    }

    // Gives the client up without calling into it again: the call that did not return closes
    // it once it does. The record stays for that call and the client's threads.
    void abandonClient() {
        MidiClient* c = client_;
        client_ = nullptr;
        c->delivering.store(false);
        c->gone.store(true);
        (void)jackclients::withdraw(c->enrolment);
        jackclients::keepForever(c);
    }

    std::string clientName_;
    MidiClient* client_ = nullptr;
};

} // namespace

std::unique_ptr<MidiInputBackend> makeJackMidiInput(const std::string& clientName) {
    return std::make_unique<JackMidiInput>(clientName);
}

} // namespace pellwick::tarnwell::standalone
