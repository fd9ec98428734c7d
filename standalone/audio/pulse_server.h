#pragma once

// Whether a PulseAudio server answers now. RtAudio 5.2's PulseAudio back end keeps the devices
// of its last look when the server does not answer (every new instance of it lists them too), so
// the back end asks this before it believes the library's list.

#include <chrono>

namespace pellwick::tarnwell::standalone {

enum class PulseServerState {
    Answers,
    // Not there, or refused the connection: the library fails at once and says why.
    Refuses,
    // Took the connection and did not answer within the bound (a server stopped in its tracks):
    // the library would wait for it without end.
    Silent,
};

// Connects to the server this process would use (as the library does: $PULSE_SERVER, the client
// configuration, the user's runtime folder) and disconnects again, waiting at most `limit`.
PulseServerState pulseServerState(std::chrono::milliseconds limit);

} // namespace pellwick::tarnwell::standalone
