// Saved audio-device preferences: the devices and rate the stream last ran with, by device
// name, in the user's defaults file, and the watcher that keeps them current.

#include "device_prefs.h"
#include "standalone_host.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

namespace fxcore::standalone {

using pellwick::tarnwell::standalone::getMainLoop;
using pellwick::tarnwell::standalone::mainLoopGeneration;
using pellwick::tarnwell::standalone::getStandaloneHost;
using pellwick::tarnwell::standalone::MainLoop;
using pellwick::tarnwell::standalone::RtAudio;
using pellwick::tarnwell::standalone::StandaloneHost;

namespace {

constexpr const char* kGroup = "UserDefaults";
constexpr const char* kInputKey = "FXCoreAudioInputDevice";
constexpr const char* kOutputKey = "FXCoreAudioOutputDevice";
constexpr const char* kRateKey = "FXCoreAudioSampleRate";
constexpr uint32_t kWatchPeriodMs = 2000;

bool findByName(const std::vector<RtAudio::DeviceInfo>& devices, const std::string& name,
                RtAudio::DeviceInfo& found) {
    for (const RtAudio::DeviceInfo& d : devices)
        if (d.name == name) {
            found = d;
            return true;
        }
    return false;
}

bool lists(const RtAudio::DeviceInfo& d, int64_t rate) {
    return rate > 0 && std::find(d.sampleRates.begin(), d.sampleRates.end(),
                                 static_cast<unsigned int>(rate)) != d.sampleRates.end();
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
};
Watcher watcher;

bool sameDefaults(const UserDefaults& a, const UserDefaults& b) {
    return a.inputDevice == b.inputDevice && a.outputDevice == b.outputDevice &&
           a.sampleRate == b.sampleRate;
}

// The running devices, or with a stand-in running the user's choice, once each changes.
void saveChoice(StandaloneHost* host) {
    if (!host->rtAudio || !host->rtAudio->isStreamRunning()) return;
    const int32_t rate = host->streamSampleRate;
    if (rate <= 0) return;
    UserDefaults defaults;
    if (host->streamIsChoice) {
        defaults.inputDevice = host->runningInputName;
        defaults.outputDevice = host->runningOutputName;
    } else {
        // A stand-in for an absent chosen device is not the user's choice: the choice is saved,
        // a direction that follows the system's default is left as the file has it.
        defaults.inputDevice = host->wantedInputName;
        defaults.outputDevice = host->wantedOutputName;
    }
    defaults.sampleRate = rate;
    if (watcher.last && sameDefaults(*watcher.last, defaults)) return;
    watcher.last = defaults;
    writeUserDefaults(defaults);
}

void tick() {
    StandaloneHost* host = pellwick::tarnwell::standalone::findStandaloneHost();
    if (!host) return;
    // A lost stream (or one that never started) is tried again on the chosen devices.
    if (host->audioNeedsRecovery())
        host->tryRecoverAudio();
    else
        saveChoice(host);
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

bool writeUserDefaults(const UserDefaults& defaults) {
    const std::optional<std::filesystem::path> path = userDefaultsPath();
    if (!path) return false;
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return false;
    GKeyFile* file = g_key_file_new();
    // Keep whatever else the file holds.
    g_key_file_load_from_file(file, path->c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    if (defaults.inputDevice)
        g_key_file_set_string(file, kGroup, kInputKey, defaults.inputDevice->c_str());
    if (defaults.outputDevice)
        g_key_file_set_string(file, kGroup, kOutputKey, defaults.outputDevice->c_str());
    g_key_file_set_int64(file, kGroup, kRateKey, defaults.sampleRate);
    // Written to a temporary file and renamed over the old one.
    const bool ok = g_key_file_save_to_file(file, path->c_str(), nullptr) != FALSE;
    g_key_file_free(file);
    return ok;
}

void installAudioDevicePrefs() {
    StandaloneHost* host = getStandaloneHost();
    const UserDefaults saved = readUserDefaults();
    // A new run: the first stream that runs is written whatever an earlier run wrote.
    watcher.last.reset();
    host->guaranteeRtAudioDAC();

    auto install = [host](uint32_t in, uint32_t out, int32_t rate) {
        host->hasDevicePrefs = true;
        host->prefInputDeviceId = in;
        host->prefOutputDeviceId = out;
        host->prefSampleRate = rate;
    };

    if (saved.inputDevice || saved.outputDevice) {
        const std::vector<RtAudio::DeviceInfo> inputs = host->getInputAudioDevices();
        const std::vector<RtAudio::DeviceInfo> outputs = host->getOutputAudioDevices();
        RtAudio::DeviceInfo inDev, outDev;
        bool inMatched = saved.inputDevice && !saved.inputDevice->empty() &&
                         findByName(inputs, *saved.inputDevice, inDev);
        bool outMatched = saved.outputDevice && !saved.outputDevice->empty() &&
                          findByName(outputs, *saved.outputDevice, outDev);
        const int32_t rate = saved.sampleRate;
        // The user's choice stays what was saved, whatever plays now.
        host->wantedInputName = saved.inputDevice;
        host->wantedOutputName =
            saved.outputDevice && !saved.outputDevice->empty() ? saved.outputDevice : std::nullopt;
        host->wantedSampleRate = rate;
        // A chosen device that is absent: the system's default of its direction stands in (and
        // the user is told once the audio starts).
        std::string notice;
        auto standIn = [&](const std::vector<RtAudio::DeviceInfo>& list, bool input,
                           RtAudio::DeviceInfo& found) {
            auto it = std::find_if(list.begin(), list.end(), [&](const RtAudio::DeviceInfo& d) {
                return input ? d.isDefaultInput : d.isDefaultOutput;
            });
            const bool ok = it != list.end() && lists(*it, rate);
            if (ok) found = *it;
            if (!notice.empty()) notice += "\n\n";
            notice += pellwick::tarnwell::standalone::missingDeviceNotice(
                input ? "input" : "output", input ? *saved.inputDevice : *saved.outputDevice, ok);
            return ok;
        };
        if (!outMatched && saved.outputDevice && !saved.outputDevice->empty())
            outMatched = standIn(outputs, false, outDev);
        if (!inMatched && saved.inputDevice && !saved.inputDevice->empty())
            inMatched = standIn(inputs, true, inDev);
        host->streamIsChoice = notice.empty();
        host->pendingDeviceNotice = notice;
        // A chosen output that nothing stands in for leaves the choice to the system's
        // defaults: an input alone would play nothing.
        const bool outputLost = saved.outputDevice && !saved.outputDevice->empty() && !outMatched;
        const bool usable = rate > 0 && !outputLost && (!inMatched || lists(inDev, rate)) &&
                            (!outMatched || lists(outDev, rate)) && (inMatched || outMatched);
        if (usable) install(inMatched ? inDev.ID : 0, outMatched ? outDev.ID : 0, rate);
    } else {
        const std::vector<RtAudio::DeviceInfo> inputs = host->getInputAudioDevices();
        const std::vector<RtAudio::DeviceInfo> outputs = host->getOutputAudioDevices();
        auto inIt = std::find_if(inputs.begin(), inputs.end(),
                                 [](const RtAudio::DeviceInfo& d) { return d.isDefaultInput; });
        auto outIt = std::find_if(outputs.begin(), outputs.end(),
                                  [](const RtAudio::DeviceInfo& d) { return d.isDefaultOutput; });
        if (inIt != inputs.end() && outIt != outputs.end()) {
            const RtAudio::DeviceInfo& in = *inIt;
            const RtAudio::DeviceInfo& out = *outIt;
            auto inBoth = [&](unsigned int r) { return lists(in, r) && lists(out, r); };
            // ALSA and PulseAudio do not tell the rate a device runs at: the rate the library
            // prefers for it (the server's own rate on PulseAudio) stands in, so that a first
            // start does not take the highest rate on offer.
            auto ownRate = [](const RtAudio::DeviceInfo& d) {
                return d.currentSampleRate != 0 ? d.currentSampleRate : d.preferredSampleRate;
            };
            uint32_t inId = in.ID;
            int64_t rate = -1;
            if (inBoth(ownRate(out))) {
                rate = ownRate(out);
            } else if (inBoth(ownRate(in))) {
                rate = ownRate(in);
            } else {
                for (unsigned int r : out.sampleRates)
                    if (inBoth(r) && int64_t(r) > rate) rate = r;
                if (rate < 0) {
                    // No rate in common: output only, at the output's own rate.
                    rate = ownRate(out);
                    inId = 0;
                }
            }
            install(inId, out.ID, static_cast<int32_t>(rate));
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

} // namespace fxcore::standalone
