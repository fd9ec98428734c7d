#pragma once

// The process's libjack clients, audio and MIDI, under one rule. libjack (jackd2's
// JackLibGlobals) keeps one connection state per process: once its server has gone, the next
// jack_client_open anywhere in the process frees every client still open on the dead server, and
// closing one of those afterwards touches freed memory. So once a loss of the server is noted,
// every client enrolled here is closed before any back end opens a libjack client again: each
// back end calls closeClientsOfLostServer right before it opens one, and the adapter's 80 ms
// service calls it too, so the order in which the host closes and reopens things does not
// matter.
//
// Threads: noteServerLost may run on any thread (libjack's shutdown notification among them)
// and is lock-free. Everything else runs on the thread that opens and closes clients (the main
// thread); a short lock keeps the list whole should a close run elsewhere.

#include "bounded_call.h"

#include <jack/jack.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace pellwick::tarnwell::standalone::jackclients {

// The function to give libjack for one of our callbacks: call() runs `callback` with
// cancellation disabled and answers what it answers. libjack ends the threads of a client it
// closes with an asynchronous pthread_cancel, which lands on whatever instruction the thread is
// at. The unwinding it starts ends the process in std::terminate wherever it meets a function
// that has something to clean up (a lock, a destructor, a noexcept frame) at an instruction that
// is not a call: such a function's unwind table covers only its calls. So call() itself has
// nothing to clean up, whatever the callback holds: the callback runs out of line (run), and
// call() is left out of the sanitizers' instrumentation (ThreadSanitizer hooks every function's
// exit on the unwinding path too; AddressSanitizer's stack guards would stay poisoned behind
// it). Enabling cancellation again on the way back acts on a cancellation that came meanwhile,
// with no frame of ours below but call(). Takes no lock and makes no system call (glibc keeps
// the state in the thread's own record).
template <auto callback>
struct Uncancelled;
template <class R, class... Args, R (*callback)(Args...)>
struct Uncancelled<callback> {
    [[gnu::noinline]] static R run(Args... args) { return callback(args...); }

    [[gnu::no_sanitize_address, gnu::no_sanitize_thread]] static R call(Args... args) {
        int state = PTHREAD_CANCEL_ENABLE;
        int type = PTHREAD_CANCEL_DEFERRED;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
        pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
        if constexpr (std::is_void_v<R>) {
            run(args...);
            pthread_setcanceltype(type, nullptr);
            pthread_setcancelstate(state, nullptr);
        } else {
            const R result = run(args...);
            pthread_setcanceltype(type, nullptr);
            pthread_setcancelstate(state, nullptr);
            return result;
        }
    }
};
template <auto callback>
inline constexpr auto uncancelled = &Uncancelled<callback>::call;

// An open client the owner may close: close() closes it (bounded: it returns within a few
// seconds even when libjack blocks) and is run at most once, by closeClientsOfLostServer or by
// the holder after withdraw. Answers the enrolment, never 0.
uint64_t enrol(std::function<void()> close);

// The holder is about to close its client itself: true when it still may (the client is taken
// off the list), false when the owner has closed it already and the holder must not call into
// it again.
bool withdraw(uint64_t enrolment);

// The server the clients are connected to went away or stopped answering (a shutdown
// notification, a lost stream, a MIDI client that found the server gone).
void noteServerLost();
bool serverLossNoted() noexcept;

// After a noted loss: closes every enrolled client and clears the loss. Each close is bounded;
// once one of them is stuck, the rest are handed over without a wait (see libjackStuck), so a
// server that hangs costs one bound, not one per client. Nothing happens without a noted loss.
void closeClientsOfLostServer();

// Before a client opens: a server that has died while its shutdown notice has not reached our
// clients yet (libjack's notification thread has not had its turn) is found at its request
// socket, and its clients are closed first, as after a noted loss. The look is made only where
// the socket answered when our last client opened: other libjack implementations (PipeWire's)
// have no such socket. Called by openClient; main thread.
void closeClientsOfADeadServer();

// Enrolled clients, for tests.
size_t enrolledCount();

// ---- the clients' records

// A libjack client of the process and what its threads share with the main thread; each back
// end's record derives from it. Allocated with new. Freed only once nothing can reach it any
// more: a close that did not return, or the client's own threads, may still use it, and then
// it is kept for the process's life (keepForever).
struct ClientRecord {
    virtual ~ClientRecord() = default;
    // Keeps the client's threads from doing any more work (the owner is about to close it).
    // Any thread; stores atomics only.
    virtual void stop() noexcept {}

    jack_client_t* handle = nullptr;
    // Set by the shutdown notification (any thread) or the owner's close: the client is dead
    // and is never called into again.
    std::atomic<bool> gone{false};
    // Its enrolment (main thread).
    uint64_t enrolment = 0;
    // Set by the owner when it closed the client (a lost server), and once that close returned.
    std::atomic<bool> closedByOwner{false};
    std::atomic<bool> ownerCloseReturned{false};
};

// Never frees c: a call left running, or the client's threads, may still use it.
void keepForever(ClientRecord* c);
// Enrols an open client: should its server be lost, the owner stops it and closes it, waiting
// at most limit (see closeClientsOfLostServer).
void enrolClient(ClientRecord* c, std::chrono::milliseconds limit);
// The holder is done with its client: closes it (at most limit) unless the owner did, and frees
// the record once nothing can use it any more.
void releaseClient(ClientRecord* c, std::chrono::milliseconds limit);

// ---- libjack stuck

// Calls into libjack, by any of the process's clients, that did not return in time and still
// run: such a call may hold libjack's process-wide open/close lock, behind which every later
// open and close waits for as long as the server does not answer. callBounded counts into it.
std::atomic<int>& stuckCalls() noexcept;
// True while such a call runs: no client is opened (the open would only wait behind it), and a
// close is handed over without a wait (it runs once libjack lets it, when the server answers
// again or is gone). Any thread.
bool libjackStuck() noexcept;

// Runs call (one or more libjack calls) on a thread of its own and waits at most limit for it,
// counted in stuckCalls; while libjack is stuck it is not waited for at all. See callBounded.
template <typename Call, typename Late>
std::optional<bool> callLibjack(Call call, Late late, std::chrono::milliseconds limit) {
    return callBounded(std::move(call), std::move(late),
                       libjackStuck() ? std::chrono::milliseconds(0) : limit, stuckCalls());
}

// ---- what libjack and the audio and MIDI libraries say

// What a text tells of: trouble with the audio (a server missing or lost, a stream that
// failed), or what stands across the audio's restarts (a MIDI system that is not there: no ALSA
// sequencer, no JACK server for JACK MIDI; the scheduling the audio thread got).
enum class Cause { Audio, Standing };

// Writes text as a line on standard error unless the same text was written since the last
// forgetReports: a cause is told once, not on every retry while no server runs. Shared by every
// back end (the installed RtAudio's and RtMidi's printed warnings too). Any thread but a
// real-time one.
void reportOnce(const std::string& text, Cause cause = Cause::Audio);
// Audio trouble told another way (an alert's line): as a text of Cause::Audio for forgetReports.
void noteAudioTrouble();
// A client or stream opened. After audio trouble (a text of Cause::Audio written since the last
// forget), every text is forgotten: the next outage is told again. A restart without trouble
// (OK in the settings window) forgets nothing, so what stands is not told at each one.
void forgetReports();

// Routes libjack's error and info texts (once for the process; called on the main thread, which
// it remembers): on the main thread to reportOnce; on any other thread (libjack's own, which it
// may cancel at any instruction) into lock-free slots that takeThreadMessage empties; nowhere
// while a QuietMessages lives on that thread.
void installMessageHandlers();
// A text libjack reported on another thread since the last call, if any. Main thread.
bool takeThreadMessage(std::string& text);

// While one lives, libjack's texts on this thread are dropped: a failed connection attempt
// while no server runs is expected, and the caller reports the outcome itself.
class QuietMessages {
public:
    QuietMessages();
    ~QuietMessages();
    QuietMessages(const QuietMessages&) = delete;
    QuietMessages& operator=(const QuietMessages&) = delete;
};

// Opens a client of that name for c (bounded by limit, libjack's texts quiet, never while
// libjack is stuck): setup(handle) registers its callbacks, then it is activated and enrolled
// (its owner's close bounded by closeLimit). True when c->handle is the open, active client.
// False when none opened; c is then freed, at once or, for an open that returns after the wait
// was given up, by that late call, which closes the client it opened: nobody knows of it.
template <typename Setup>
bool openClient(ClientRecord* c, std::string name, Setup setup, std::chrono::milliseconds limit,
                std::chrono::milliseconds closeLimit) {
    if (libjackStuck()) {
        delete c;
        return false;
    }
    closeClientsOfADeadServer();
    const std::optional<bool> opened = callLibjack(
        [c, name = std::move(name), setup]() mutable {
            jack_client_t* h = nullptr;
            {
                QuietMessages quiet;
                jack_status_t status{};
                h = jack_client_open(name.c_str(), JackNoStartServer, &status);
            }
            if (!h) return false;
            if (!setup(h) || jack_activate(h) != 0) {
                jack_client_close(h);
                return false;
            }
            c->handle = h;
            return true;
        },
        [c](bool ok) {
            if (ok) jack_client_close(c->handle);
            delete c;
        },
        limit);
    if (!opened) return false;
    if (!*opened) {
        delete c;
        return false;
    }
    enrolClient(c, closeLimit);
    // A client opened: after trouble, the next outage is told again.
    forgetReports();
    return true;
}

} // namespace pellwick::tarnwell::standalone::jackclients
