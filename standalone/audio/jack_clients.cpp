// The one owner of the process's libjack clients (see jack_clients.h).

#include "jack_clients.h"

#include <jack/jack.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace pellwick::tarnwell::standalone::jackclients {

namespace {

struct Enrolled {
    uint64_t id;
    std::function<void()> close;
};

// Set by noteServerLost (any thread), cleared by closeClientsOfLostServer.
std::atomic<bool> s_lost{false};

// The enrolled clients. Never freed: a close left running on a thread of its own may outlive
// the process's exit-time destructors.
std::mutex& listMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<Enrolled>& list() {
    static auto* l = new std::vector<Enrolled>;
    return *l;
}
uint64_t s_next = 1; // under listMutex

} // namespace

uint64_t enrol(std::function<void()> close) {
    std::lock_guard<std::mutex> lock(listMutex());
    const uint64_t id = s_next++;
    list().push_back(Enrolled{id, std::move(close)});
    return id;
}

bool withdraw(uint64_t enrolment) {
    std::lock_guard<std::mutex> lock(listMutex());
    auto& l = list();
    const auto it =
        std::find_if(l.begin(), l.end(), [&](const Enrolled& e) { return e.id == enrolment; });
    if (it == l.end()) return false;
    l.erase(it);
    return true;
}

void noteServerLost() noexcept {
    s_lost.store(true);
}

bool serverLossNoted() noexcept {
    return s_lost.load();
}

void closeClientsOfLostServer() {
    if (!s_lost.exchange(false)) return;
    std::vector<Enrolled> closing;
    {
        std::lock_guard<std::mutex> lock(listMutex());
        closing.swap(list());
    }
    // MIDI and audio alike; each close is bounded on its own.
    for (Enrolled& e : closing) e.close();
}

namespace {

// Texts written since the last forgetReports. Never freed (see list()).
std::mutex& reportMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::set<std::string>& reported() {
    static auto* r = new std::set<std::string>;
    return *r;
}

thread_local int t_quiet = 0;

// The thread that makes the back ends' calls (set when the handlers are installed).
std::atomic<pthread_t> s_mainThread{};

// libjack's texts from its own threads (the process thread, the notification thread), waiting
// for the main thread: a few slots, each claimed by a writer (0 to 1), written, published (2)
// and freed by takeThreadMessage. Texts that find every slot taken are dropped.
struct MessageSlot {
    std::atomic<int> state{0};
    std::array<char, 256> text{};
};
std::array<MessageSlot, 8> s_slots;

// libjack's texts on the main thread: told at once, each cause once.
[[gnu::noinline]] void tellFromMainThread(const char* text) {
    reportOnce(std::string("JACK: ") + text);
}

// libjack's texts on another thread, kept for the main thread. Without AddressSanitizer's stack
// guards, which an asynchronous cancellation would leave poisoned behind it.
[[gnu::noinline, gnu::no_sanitize_address]] void keepForMainThread(const char* text) {
    for (MessageSlot& slot : s_slots) {
        int expected = 0;
        if (!slot.state.compare_exchange_strong(expected, 1)) continue;
        const size_t n = std::min(std::strlen(text), slot.text.size() - 1);
        std::memcpy(slot.text.data(), text, n);
        slot.text[n] = '\0';
        slot.state.store(2, std::memory_order_release);
        return;
    }
}

// libjack's handler for its error and info texts. It runs on libjack's own threads too, and
// libjack cancels those asynchronously (pthread_cancel on threads of the asynchronous type) when
// it closes a client whose server is gone: the cancellation may land on any instruction here.
// The unwinding it starts ends the process (std::terminate) in any function that has something
// to clean up, since such a function's unwind table covers only its calls; so this handler and
// what it runs off the main thread hold no lock, allocate nothing and keep no object that needs
// destroying (and are not noexcept). The main thread's path, which does, is a function apart.
[[gnu::no_sanitize_address]] void jackMessage(const char* text) {
    if (t_quiet > 0) return;
    if (pthread_equal(pthread_self(), s_mainThread.load()))
        tellFromMainThread(text);
    else
        keepForMainThread(text);
}

} // namespace

void reportOnce(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(reportMutex());
        if (!reported().insert(text).second) return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

void forgetReports() {
    std::lock_guard<std::mutex> lock(reportMutex());
    reported().clear();
}

void installMessageHandlers() {
    s_mainThread.store(pthread_self());
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(jackMessage);
        jack_set_info_function(jackMessage);
    });
}

bool takeThreadMessage(std::string& text) {
    for (MessageSlot& slot : s_slots) {
        if (slot.state.load(std::memory_order_acquire) != 2) continue;
        text = slot.text.data();
        slot.state.store(0, std::memory_order_release);
        return true;
    }
    return false;
}

QuietMessages::QuietMessages() {
    ++t_quiet;
}

QuietMessages::~QuietMessages() {
    --t_quiet;
}

size_t enrolledCount() {
    std::lock_guard<std::mutex> lock(listMutex());
    return list().size();
}

} // namespace pellwick::tarnwell::standalone::jackclients
