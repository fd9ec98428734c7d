#pragma once

// Whether a PulseAudio server answers now. RtAudio 5.2's PulseAudio back end keeps the devices
// of its last look when the server does not answer (every new instance of it lists them too), so
// the back end asks this before it believes the library's list.

#include <chrono>

namespace pellwick::tarnwell::standalone {

// Connects to the server this process would use (as the library does: $PULSE_SERVER, the client
// configuration, the user's runtime folder) and disconnects again. False when it refuses, is not
// there, or has not answered within `limit` (a server stopped in its tracks).
bool pulseServerAnswers(std::chrono::milliseconds limit);

} // namespace pellwick::tarnwell::standalone
