#include "pulse_server.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <algorithm>
#include <atomic>

namespace pellwick::tarnwell::standalone {

namespace {

// A server that was silent at the last look is given a short wait: one that answers again does so
// at once, and the looks of the settings window and the watcher (several in one tick) must not
// each wait the full bound on one that is still stopped.
constexpr std::chrono::milliseconds kSilentAgainLimit{150};
std::atomic<bool> s_wasSilent{false};

PulseServerState connectOnce(std::chrono::milliseconds limit) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return PulseServerState::Refuses;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Vellomire");
    PulseServerState state = PulseServerState::Refuses;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const pa_context_state_t now = pa_context_get_state(context);
            if (now == PA_CONTEXT_READY) {
                state = PulseServerState::Answers;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(now)) break;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                state = PulseServerState::Silent;
                break;
            }
            // One wait for the server, no longer than what is left of the bound.
            if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return state;
}

} // namespace

PulseServerState pulseServerState(std::chrono::milliseconds limit) {
    if (s_wasSilent.load()) limit = std::min(limit, kSilentAgainLimit);
    const PulseServerState state = connectOnce(limit);
    s_wasSilent.store(state == PulseServerState::Silent);
    return state;
}

} // namespace pellwick::tarnwell::standalone
