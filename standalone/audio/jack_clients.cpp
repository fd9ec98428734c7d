// The one owner of the process's libjack clients (see jack_clients.h).

#include "jack_clients.h"

#include <jack/jack.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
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

void noteServerLost() {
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
// Whether a text of Cause::Audio was written since the last forget (under reportMutex).
bool s_audioTrouble = false;

thread_local int t_quiet = 0;

// The thread that makes the back ends' calls (set when the handlers are installed).
std::atomic<pthread_t> s_mainThread{};

// libjack's texts from its own threads (the process thread, the notification thread), waiting
// for the main thread: a few slots, each claimed by a writer (state: the writer's thread id),
// written, published (kPublished) and freed (kFree) by takeThreadMessage. Texts that find every
// slot taken are dropped. A writer cannot be cancelled between its claim and its publication (it
// runs through uncancelled); should its thread end there all the same, takeThreadMessage frees
// the slot once that thread no longer exists.
constexpr pid_t kFree = 0;
constexpr pid_t kPublished = -1;
struct MessageSlot {
    std::atomic<pid_t> state{kFree};
    std::array<char, 256> text{};
};
std::array<MessageSlot, 8> s_slots;

// libjack's texts on the main thread: told at once, each cause once.
[[gnu::noinline]] void tellFromMainThread(const char* text) {
    reportOnce(std::string("JACK: ") + text);
}

// libjack's texts on another thread, kept for the main thread.
void keepForMainThread(const char* text) {
    const pid_t self = gettid();
    for (MessageSlot& slot : s_slots) {
        pid_t expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, self)) continue;
        const size_t n = std::min(std::strlen(text), slot.text.size() - 1);
        std::memcpy(slot.text.data(), text, n);
        slot.text[n] = '\0';
        slot.state.store(kPublished, std::memory_order_release);
        return;
    }
}

// libjack's handler for its error and info texts. It runs on libjack's own threads too, which
// libjack cancels asynchronously when it closes a client whose server is gone: it is given to
// libjack through uncancelled, like our callbacks. Off the main thread it holds no lock and
// allocates nothing.
void jackMessage(const char* text) {
    if (t_quiet > 0) return;
    if (pthread_equal(pthread_self(), s_mainThread.load()))
        tellFromMainThread(text);
    else
        keepForMainThread(text);
}

} // namespace

void reportOnce(const std::string& text, Cause cause) {
    {
        std::lock_guard<std::mutex> lock(reportMutex());
        if (!reported().insert(text).second) return;
        if (cause == Cause::Audio) s_audioTrouble = true;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

void noteAudioTrouble() {
    std::lock_guard<std::mutex> lock(reportMutex());
    s_audioTrouble = true;
}

void forgetReports() {
    std::lock_guard<std::mutex> lock(reportMutex());
    if (!s_audioTrouble) return;
    s_audioTrouble = false;
    reported().clear();
}

void installMessageHandlers() {
    s_mainThread.store(pthread_self());
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(uncancelled<jackMessage>);
        jack_set_info_function(uncancelled<jackMessage>);
    });
}

bool takeThreadMessage(std::string& text) {
    bool taken = false;
    for (MessageSlot& slot : s_slots) {
        pid_t state = slot.state.load(std::memory_order_acquire);
        if (state > 0 && ::tgkill(::getpid(), state, 0) != 0 && errno == ESRCH) {
            // Claimed by a thread that ended before it published.
            slot.state.compare_exchange_strong(state, kFree);
            continue;
        }
        if (taken || state != kPublished) continue;
        text = slot.text.data();
        slot.state.store(kFree, std::memory_order_release);
        taken = true;
    }
    return taken;
}

QuietMessages::QuietMessages() {
    ++t_quiet;
}

QuietMessages::~QuietMessages() {
    --t_quiet;
}

std::atomic<int>& stuckCalls() noexcept {
    // Never freed: calls left running may return after the exit-time destructors.
    static auto* stuck = new std::atomic<int>{0};
    return *stuck;
}

bool libjackStuck() noexcept {
    return stuckCalls().load() > 0;
}

void keepForever(ClientRecord* c) {
    static auto* mutex = new std::mutex;
    static auto* kept = new std::vector<ClientRecord*>;
    std::lock_guard<std::mutex> lock(*mutex);
    kept->push_back(c);
}

namespace {

// libjack's (jackd2's) request socket of the server our clients open on: the server named by
// JACK_DEFAULT_SERVER, else "default", of this user (of user 0 for a promiscuous server).
std::string serverSocketPath() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    const unsigned uid = std::getenv("JACK_PROMISCUOUS_SERVER") ? 0u : unsigned(geteuid());
    return "/dev/shm/jack_" + std::string(name && *name ? name : "default") + "_" +
           std::to_string(uid) + "_0";
}

enum class ServerSocket { Answers, Dead, Unknown };

// Connects without waiting, then hangs up: a live server takes the connection (a stopped one
// queues it, or its queue is full), a dead one leaves its socket refusing or has removed it.
ServerSocket serverSocket() {
    const std::string path = serverSocketPath();
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) return ServerSocket::Unknown;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return ServerSocket::Unknown;
    const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int error = errno;
    close(fd);
    if (result == 0 || error == EAGAIN || error == EINPROGRESS) return ServerSocket::Answers;
    if (error == ECONNREFUSED || error == ENOENT) return ServerSocket::Dead;
    return ServerSocket::Unknown;
}

// Whether the socket answered when our last client opened.
std::atomic<bool> s_socketAnswered{false};

} // namespace

void closeClientsOfADeadServer() {
    if (!s_socketAnswered.load() || enrolledCount() == 0) return;
    if (serverSocket() != ServerSocket::Dead) return;
    noteServerLost();
    closeClientsOfLostServer();
}

void enrolClient(ClientRecord* c, std::chrono::milliseconds limit) {
    s_socketAnswered.store(serverSocket() == ServerSocket::Answers);
    c->enrolment = enrol([c, limit] {
        c->stop();
        c->gone.store(true);
        c->closedByOwner.store(true);
        jack_client_t* h = c->handle;
        if (callLibjack(
                [h] {
                    jack_client_close(h);
                    return true;
                },
                [c](bool) { c->ownerCloseReturned.store(true); }, limit))
            c->ownerCloseReturned.store(true);
    });
}

void releaseClient(ClientRecord* c, std::chrono::milliseconds limit) {
    c->stop();
    if (!withdraw(c->enrolment)) {
        // The owner closed it (its server was lost); a close that has not returned may still
        // use the record.
        if (c->ownerCloseReturned.load())
            delete c;
        else
            keepForever(c);
        return;
    }
    jack_client_t* h = c->handle;
    if (callLibjack(
            [h] {
                jack_client_close(h);
                return true;
            },
            [](bool) {}, limit))
        delete c;
    else
        keepForever(c);
}

size_t enrolledCount() {
    std::lock_guard<std::mutex> lock(listMutex());
    return list().size();
}

} // namespace pellwick::tarnwell::standalone::jackclients
