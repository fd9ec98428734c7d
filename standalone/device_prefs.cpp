// Saved audio-device preferences: the devices and rate the stream last ran with, by device
// name, in the user's defaults file, and the watcher that keeps them current.

#include "device_prefs.h"
#include "standalone_host.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fxcore::standalone {

using pellwick::tarnwell::standalone::getMainLoop;
using pellwick::tarnwell::standalone::getStandaloneHost;
using pellwick::tarnwell::standalone::MainLoop;
using pellwick::tarnwell::standalone::mainLoopGeneration;
using pellwick::tarnwell::standalone::RtAudio;
using pellwick::tarnwell::standalone::StandaloneHost;

namespace {

constexpr const char* kGroup = "UserDefaults";
constexpr const char* kInputKey = "FXCoreAudioInputDevice";
constexpr const char* kOutputKey = "FXCoreAudioOutputDevice";
constexpr const char* kRateKey = "FXCoreAudioSampleRate";
constexpr uint32_t kWatchPeriodMs = 2000;

// Names are compared exactly.
const RtAudio::DeviceInfo* findByName(const std::vector<RtAudio::DeviceInfo>& devices,
                                      const std::string& name) {
    for (const RtAudio::DeviceInfo& d : devices)
        if (d.name == name) return &d;
    return nullptr;
}

bool lists(const RtAudio::DeviceInfo& d, int64_t rate) {
    return rate > 0 && std::find(d.sampleRates.begin(), d.sampleRates.end(),
                                 static_cast<unsigned int>(rate)) != d.sampleRates.end();
}

// The first device of a list that is the system's default of its direction, or null.
const RtAudio::DeviceInfo* defaultOf(const std::vector<RtAudio::DeviceInfo>& list, bool input) {
    for (const RtAudio::DeviceInfo& d : list)
        if (input ? d.isDefaultInput : d.isDefaultOutput) return &d;
    return nullptr;
}

// ALSA and PulseAudio do not tell the rate a device runs at: the rate the library prefers for it
// (the server's own rate on PulseAudio) stands in, so that a first start does not take the
// highest rate on offer.
unsigned int ownRate(const RtAudio::DeviceInfo& d) {
    return d.currentSampleRate != 0 ? d.currentSampleRate : d.preferredSampleRate;
}

// A rate both devices offer (in may be null): `wanted` when they do, else the output's own
// rate, the input's own rate, or the highest both offer; -1 when they share none.
int64_t commonRate(const RtAudio::DeviceInfo* in, const RtAudio::DeviceInfo& out, int64_t wanted) {
    auto both = [&](int64_t r) { return lists(out, r) && (!in || lists(*in, r)); };
    if (both(wanted)) return wanted;
    if (both(ownRate(out))) return ownRate(out);
    if (in && both(ownRate(*in))) return ownRate(*in);
    int64_t best = -1;
    for (unsigned int r : out.sampleRates)
        if (both(r) && int64_t(r) > best) best = r;
    return best;
}

// A key file's string escapes (backslash and s, n, t, r or a backslash), undone byte by byte.
std::string unescapeKeyFileValue(const char* raw) {
    std::string s;
    for (const char* p = raw; *p; ++p) {
        if (*p != '\\' || p[1] == '\0') {
            s += *p;
            continue;
        }
        ++p;
        switch (*p) {
        case 's':
            s += ' ';
            break;
        case 'n':
            s += '\n';
            break;
        case 't':
            s += '\t';
            break;
        case 'r':
            s += '\r';
            break;
        default:
            s += *p;
            break;
        }
    }
    return s;
}

// The watcher: what it wrote last, by device name (ids belong to one audio object; a recovery or
// a re-probe numbers the devices anew). Main thread only.
struct Watcher {
    std::optional<UserDefaults> last;
    // The main loop the timer runs on, by its generation (a later loop may take an earlier
    // one's address); 0 before the timer is added.
    unsigned long loopGeneration = 0;
    // A failed write was printed, and told to the user; both cleared by a write that works.
    bool failureLogged = false;
    bool failureTold = false;
};
Watcher watcher;

bool sameDefaults(const UserDefaults& a, const UserDefaults& b) {
    return a.inputDevice == b.inputDevice && a.outputDevice == b.outputDevice &&
           a.sampleRate == b.sampleRate;
}

// What the user defaults hold for one direction: the user's choice when there is one (an empty
// input name is "No Input", picked by the user); a direction that follows the system's default
// keeps the device it runs on, but no device found is not a choice (nothing is written, so the
// next start looks for one again), and with a stand-in running elsewhere the file keeps what it
// has.
std::optional<std::string> remembered(const StandaloneHost* host,
                                      const std::optional<std::string>& wanted,
                                      const std::string& running) {
    if (wanted) return wanted;
    if (!host->streamIsChoice || running.empty()) return std::nullopt;
    return running;
}

// Writes the user's device choice once it changes; a write that fails is tried again at the next
// look. The first failure in a row goes to standard error, and to the user when `tell` is set
// (their own choice could not be kept).
// The watcher writes only while a stream runs; the user's own choice (`tell`) is written when it
// is made, running or not.
void saveChoice(StandaloneHost* host, bool tell) {
    const bool runs = host->rtAudio && host->rtAudio->isStreamRunning();
    if (!runs && !tell) return;
    // The rate the user chose stays remembered while the devices cannot run it (a JACK server
    // at another rate): it runs again where it is offered.
    const int32_t rate = host->wantedSampleRate > 0 ? host->wantedSampleRate
                         : runs                     ? host->streamSampleRate
                                                    : 0;
    if (rate <= 0) return;
    UserDefaults defaults;
    defaults.inputDevice = remembered(host, host->wantedInputName, host->runningInputName);
    defaults.outputDevice = remembered(host, host->wantedOutputName, host->runningOutputName);
    defaults.sampleRate = rate;
    if (watcher.last && sameDefaults(*watcher.last, defaults)) return;
    std::string why;
    if (!writeUserDefaults(defaults, &why)) {
        const std::string text =
            "Your choice of audio devices could not be remembered for the next start: " + why +
            ". It stays in use until you quit.";
        if (!watcher.failureLogged) std::fprintf(stderr, "vellomire: %s\n", text.c_str());
        watcher.failureLogged = true;
        if (tell && !watcher.failureTold) {
            watcher.failureTold = true;
            pellwick::tarnwell::standalone::showAudioText(host, text);
        }
        return;
    }
    watcher.failureLogged = watcher.failureTold = false;
    watcher.last = defaults;
}

void tick() {
    StandaloneHost* host = pellwick::tarnwell::standalone::findStandaloneHost();
    if (!host) return;
    // A lost stream (or none, with no audio system found) is tried again on the chosen devices;
    // a stream on a stand-in moves to the chosen device once it is back.
    if (host->audioNeedsRecovery()) {
        host->tryRecoverAudio();
    } else {
        host->followChosenDevices();
        saveChoice(host, false);
    }
    // Devices come and go, and a recovery makes a new audio object: the settings windows follow.
    host->notifyDeviceListListeners();
}

} // namespace

std::optional<std::filesystem::path> userDefaultsPath() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && configHome[0] == '/')
        return std::filesystem::path(configHome) / "tarnwell-standalone" / "user-defaults.ini";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::filesystem::path(home) / ".config" / "tarnwell-standalone" /
               "user-defaults.ini";
    return std::nullopt;
}

UserDefaults readUserDefaults() {
    UserDefaults result;
    const std::optional<std::filesystem::path> path = userDefaultsPath();
    if (!path) return result;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_file(file, path->c_str(), G_KEY_FILE_NONE, nullptr)) {
        auto readString = [&](const char* key) -> std::optional<std::string> {
            GError* error = nullptr;
            gchar* value = g_key_file_get_string(file, kGroup, key, &error);
            if (!value && error &&
                g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_UNKNOWN_ENCODING)) {
                // A device name that is not UTF-8 (a card named in another encoding) is still
                // the user's choice: take its bytes as written.
                g_clear_error(&error);
                if (gchar* raw = g_key_file_get_value(file, kGroup, key, nullptr)) {
                    std::string s = unescapeKeyFileValue(raw);
                    g_free(raw);
                    return s;
                }
            }
            if (error) g_error_free(error);
            if (!value) return std::nullopt;
            std::string s(value);
            g_free(value);
            return s;
        };
        result.inputDevice = readString(kInputKey);
        result.outputDevice = readString(kOutputKey);
        GError* error = nullptr;
        const gint64 rate = g_key_file_get_int64(file, kGroup, kRateKey, &error);
        if (error)
            g_error_free(error);
        else if (rate >= INT32_MIN && rate <= INT32_MAX)
            result.sampleRate = static_cast<int32_t>(rate);
    }
    g_key_file_free(file);
    return result;
}

bool writeUserDefaults(const UserDefaults& defaults, std::string* why) {
    auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    const std::optional<std::filesystem::path> path = userDefaultsPath();
    if (!path) return fail("neither XDG_CONFIG_HOME nor HOME names a folder");
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return fail("\u201c" + path->parent_path().string() + "\u201d: " + ec.message());
    GKeyFile* file = g_key_file_new();
    // Keep whatever else the file holds.
    g_key_file_load_from_file(file, path->c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    if (defaults.inputDevice)
        g_key_file_set_string(file, kGroup, kInputKey, defaults.inputDevice->c_str());
    if (defaults.outputDevice)
        g_key_file_set_string(file, kGroup, kOutputKey, defaults.outputDevice->c_str());
    g_key_file_set_int64(file, kGroup, kRateKey, defaults.sampleRate);
    // Written to a temporary file and renamed over the old one.
    GError* error = nullptr;
    const bool ok = g_key_file_save_to_file(file, path->c_str(), &error) != FALSE;
    g_key_file_free(file);
    if (ok) return true;
    std::string reason = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail(reason);
}

void installAudioDevicePrefs() {
    StandaloneHost* host = getStandaloneHost();
    const UserDefaults saved = readUserDefaults();
    // A new run: the first stream that runs is written whatever an earlier run wrote.
    watcher.last.reset();
    host->guaranteeRtAudioDAC();

    auto install = [host](uint32_t in, uint32_t out, int64_t rate) {
        host->hasDevicePrefs = true;
        host->prefInputDeviceId = in;
        host->prefOutputDeviceId = out;
        host->prefSampleRate = static_cast<int32_t>(rate);
    };
    const std::vector<RtAudio::DeviceInfo> inputs = host->getInputAudioDevices();
    const std::vector<RtAudio::DeviceInfo> outputs = host->getOutputAudioDevices();

    if (saved.inputDevice || saved.outputDevice) {
        // The user's choice stays what was saved, whatever plays now. A direction without a
        // saved name follows the system's default.
        host->wantedInputName = saved.inputDevice;
        host->wantedOutputName =
            saved.outputDevice && !saved.outputDevice->empty() ? saved.outputDevice : std::nullopt;
        host->wantedSampleRate = saved.sampleRate > 0 ? saved.sampleRate : 0;
        // Each direction: the chosen device when present, else the system's default, which
        // stands in for an absent choice (the user is told once the audio starts, and the
        // watcher moves the stream to the device when it is back).
        std::string notice;
        auto resolve = [&](bool input) -> const RtAudio::DeviceInfo* {
            const std::optional<std::string>& name =
                input ? host->wantedInputName : host->wantedOutputName;
            if (input && name && name->empty()) return nullptr; // "No Input"
            const std::vector<RtAudio::DeviceInfo>& list = input ? inputs : outputs;
            if (name)
                if (const RtAudio::DeviceInfo* d = findByName(list, *name)) return d;
            const RtAudio::DeviceInfo* standIn = defaultOf(list, input);
            if (name) {
                (input ? host->missingInputName : host->missingOutputName) = *name;
                if (!notice.empty()) notice += "\n\n";
                notice += pellwick::tarnwell::standalone::missingDeviceNotice(
                    input ? "input" : "output", *name, standIn != nullptr);
            }
            return standIn;
        };
        const RtAudio::DeviceInfo* out = resolve(false);
        const RtAudio::DeviceInfo* in = resolve(true);
        host->streamIsChoice = notice.empty();
        // The saved rate runs where the devices offer it. A stand-in input that does not offer
        // it is left out rather than the rate changed; otherwise the devices' own rate runs.
        const int64_t savedRate = host->wantedSampleRate;
        if (in && !host->missingInputName.empty() && out && lists(*out, savedRate) &&
            !lists(*in, savedRate))
            in = nullptr;
        if (out) {
            int64_t rate = commonRate(in, *out, savedRate);
            if (rate < 0) {
                // The two share no rate: the output plays alone, at its own rate.
                if (in && host->missingInputName.empty() && host->wantedInputName) {
                    if (!notice.empty()) notice += "\n\n";
                    notice += "The input \u201c" + in->name +
                              "\u201d that you chose does not run at the rate of the output "
                              "\u201c" +
                              out->name +
                              "\u201d; the pedal plays without input. Choose another under File "
                              "\u25b8 Audio Settings\u2026";
                }
                in = nullptr;
                rate = lists(*out, savedRate) ? savedRate : ownRate(*out);
            }
            install(in ? in->ID : 0, out->ID, rate);
        }
        host->pendingDeviceNotice = notice;
    } else {
        // First start: the system's default devices.
        const RtAudio::DeviceInfo* in = defaultOf(inputs, true);
        const RtAudio::DeviceInfo* out = defaultOf(outputs, false);
        if (in && out) {
            int64_t rate = commonRate(in, *out, -1);
            uint32_t inId = in->ID;
            if (rate < 0) {
                // No rate in common: output only, at the output's own rate.
                rate = ownRate(*out);
                inId = 0;
            }
            install(inId, out->ID, rate);
        }
    }

    // The watcher runs on the main loop of this process; a new loop (a later run in the same
    // process) gets the timer again.
    MainLoop* loop = getMainLoop();
    if (loop && watcher.loopGeneration != mainLoopGeneration()) {
        watcher.loopGeneration = mainLoopGeneration();
        loop->addTimer(kWatchPeriodMs, tick);
    }
}

void rememberAudioDeviceChoice() {
    if (StandaloneHost* host = pellwick::tarnwell::standalone::findStandaloneHost())
        saveChoice(host, true);
}

} // namespace fxcore::standalone
