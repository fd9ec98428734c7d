#pragma once

// Streams of the audio adapter on a test's JACK server (jack_fixture.h), and a look at the
// server's clients from a client of the test's own.

#include "jack_fixture.h"

#include <fake_backend.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace tarnwell_test {

// A stream callback that plays silence and counts its calls in *user (a std::atomic<long>).
inline int silence(void* out, void*, unsigned int frames, double, sa::RtAudioStreamStatus,
                   void* user) {
    std::fill_n(static_cast<float*>(out), 2 * frames, 0.0f);
    static_cast<std::atomic<long>*>(user)->fetch_add(1);
    return 0;
}

inline unsigned int idOf(sa::RtAudio& audio, const std::string& name) {
    for (unsigned int id : audio.getDeviceIds())
        if (audio.getDeviceInfo(id).name == name) return id;
    return 0;
}

// Opens and starts a stream on a device (its outputs, and with input its inputs too) and waits
// until it runs.
inline bool playOn(sa::RtAudio& audio, const std::string& device, std::atomic<long>& calls,
                   bool input = false) {
    const unsigned int id = idOf(audio, device);
    if (id == 0) return false;
    sa::RtAudio::StreamParameters out{id, 2, 0}, in{id, 2, 0};
    unsigned int frames = 256;
    if (audio.openStream(&out, input ? &in : nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames, silence,
                         &calls) != sa::RTAUDIO_NO_ERROR)
        return false;
    if (audio.startStream() != sa::RTAUDIO_NO_ERROR) return false;
    const long before = calls.load();
    return waitFor([&] { return calls.load() > before + 10; });
}

inline bool clientExists(jack_client_t* observer, const char* name) {
    char* uuid = jack_get_uuid_for_client_name(observer, name);
    if (!uuid) return false;
    jack_free(uuid);
    return true;
}

} // namespace tarnwell_test
