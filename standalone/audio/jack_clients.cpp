// The one owner of the process's libjack clients (see jack_clients.h).

#include "jack_clients.h"

#include <jack/jack.h>

#include <pthread.h>
#include <sched.h>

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
thread_local bool t_realtime = false;

// libjack's text from a real-time thread: the first one not yet taken. The thread that claims
// the slot (busy from 0 to 1) writes the text and publishes it (2); takeRealtimeMessage reads it
// and frees the slot. Texts that find the slot taken are dropped.
std::atomic<int> s_slotState{0};
std::array<char, 256> s_slotText{};

bool onRealtimeThread() noexcept {
    if (t_realtime) return true;
    int policy = 0;
    sched_param param{};
    return pthread_getschedparam(pthread_self(), &policy, &param) == 0 &&
           (policy == SCHED_FIFO || policy == SCHED_RR);
}

void jackMessage(const char* text) {
    if (onRealtimeThread()) {
        int expected = 0;
        if (!s_slotState.compare_exchange_strong(expected, 1)) return;
        const size_t n = std::min(std::strlen(text), s_slotText.size() - 1);
        std::memcpy(s_slotText.data(), text, n);
        s_slotText[n] = '\0';
        s_slotState.store(2, std::memory_order_release);
        return;
    }
    if (t_quiet > 0) return;
    reportOnce(std::string("JACK: ") + text);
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
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(jackMessage);
        jack_set_info_function(jackMessage);
    });
}

bool takeRealtimeMessage(std::string& text) {
    if (s_slotState.load(std::memory_order_acquire) != 2) return false;
    text = s_slotText.data();
    s_slotState.store(0, std::memory_order_release);
    return true;
}

void markRealtimeThread() noexcept {
    t_realtime = true;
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
