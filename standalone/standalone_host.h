#pragma once

// The standalone application's host core: one StandaloneHost object that receives the plugin's
// host callbacks, owns the audio stream, the MIDI inputs and the device preferences, and the
// free functions that bring the plugin up and take it down.
//
// Driving it (the application, or the tests' headless driver), all on the main thread:
//   setMainLoop(&loop);                       // before anything else
//   mainCreatePlugin(&clap_entry, "com.corvantispedals.vellomire", 0, 1, argv);
//   ... embed the editor ...
//   getStandaloneHost()->displayError = ...;  // may be called on any thread
//   mainStartAudio();
//   every 80 ms: mainServiceRequests();
//   at quit: clear displayError and onRequestResize, destroy the editor, stop the 80 ms timer,
//   mainFinish().

#include "clap_proxy.h"
#include "main_loop.h"
#include "rt_adapter.h"

#include <clap/clap.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern "C" {
// The init slot of the standalone program's clap_entry: the plugin's own entry init, then the
// saved audio-device preferences.
bool fxcore_standalone_entry_init(const char* pluginPath) noexcept;
// The standalone program's entry record (init above, the plugin's deinit and factory).
extern const clap_plugin_entry clap_entry;
}

namespace pellwick::tarnwell::standalone {

class StandaloneHost : public Clap::IHost {
public:
    static constexpr int kMaxEvents = 256;
    static constexpr size_t kEventSlotBytes = 1024;
    static constexpr int kMaxChannels = 64;
    static constexpr uint32_t kChannelFrames = 65536;
    static constexpr int kMidiRingSize = 4096;
    // Attempts the audio block makes at the process lock before it gives up on the block
    // (writes silence and leaves MIDI queued): the audio thread may run SCHED_FIFO, so it
    // must never spin without bound on a lock the main thread holds.
    static constexpr int kProcessLockAttempts = 1 << 14;

    StandaloneHost();
    ~StandaloneHost() override;
    StandaloneHost(const StandaloneHost&) = delete;
    StandaloneHost& operator=(const StandaloneHost&) = delete;

    // Clap::IHost
    void restartPlugin() override;
    void request_callback() override;
    void setupAudioBusses(const clap_plugin* plugin,
                          const clap_plugin_audio_ports* audioPorts) override;
    void setupMIDIBusses(const clap_plugin* plugin,
                         const clap_plugin_note_ports* notePorts) override;
    bool gui_can_resize() override;
    bool gui_request_resize(uint32_t width, uint32_t height) override;
    bool register_timer(uint32_t periodMs, uint32_t* timerId) override;
    bool unregister_timer(uint32_t timerId) override;
    bool register_fd(int fd, uint32_t flags) override;
    bool modify_fd(int fd, uint32_t flags) override;
    bool unregister_fd(int fd) override;
    void plugin_destroyed() override;
    const char* host_get_name() override { return "Tarnwell-As-Standalone"; }

    // Main thread: the 80 ms request service (callback first, then restart).
    void serviceRequests();

    // Audio devices (main thread).
    void setAudioApi(RtAudio::Api api);
    void guaranteeRtAudioDAC();
    std::tuple<uint32_t, uint32_t, int32_t> getDefaultAudioInOutSampleRate();
    std::vector<RtAudio::DeviceInfo> getInputAudioDevices();
    std::vector<RtAudio::DeviceInfo> getOutputAudioDevices();
    std::vector<RtAudio::Api> getCompiledApi();
    std::vector<int32_t> getSampleRates();
    std::vector<int32_t> getBufferSizes();
    void startAudioThread();
    // Answers whether the stream now runs. Errors reported on the main thread meanwhile are
    // gathered and shown as one alert in words when the stream does not run (none with
    // quietAudioErrors set), the library's own texts at the end of its line on standard error.
    // With neither direction asked for, no stream is opened.
    bool startAudioThreadOn(uint32_t inputId, uint32_t inputChannels, bool useIn, uint32_t outputId,
                            uint32_t outputChannels, bool useOut, int32_t sampleRate);
    void stopAudioThread();
    void activatePlugin(int32_t sampleRate, int32_t minFrames, int32_t maxFrames);
    bool isAudioRunning();
    RtAudio* audio() { return rtAudio.get(); }

    // Recovery (main thread). The devices the user chose, by name, are what the stream runs on
    // whenever they are present; a chosen device that is absent is stood in for by the
    // system's default of its direction, and the choice is kept.
    //
    // OK in the settings window: make these devices, by name, the user's choice and run on them.
    // nullopt keeps that direction's remembered choice (the user picked nothing there); an empty
    // input name is "No Input", an empty output name the system's default. The names are
    // resolved on the audio object of now, as after a recovery: a chosen device that is absent
    // is stood in for by the system's default of its direction, the choice is kept and one alert
    // names it. The MIDI inputs are opened again, before the stream.
    void chooseAudioDevices(const std::optional<std::string>& inputName,
                            const std::optional<std::string>& outputName, int32_t sampleRate);
    // Before the device lists are read for the user: with no stream running (never started, or
    // lost), a fresh audio object looks for the audio systems again, so a server started since
    // is found.
    void reprobeAudioSystems();
    // A stream that went away since the last service (its server died a moment ago) is
    // judged lost and told now, before anything closes it or opens another: what comes first to
    // a dead stream (the watcher's look, the settings window's) never takes its loss away
    // from the user.
    void reportLossFirst();
    // The 2 s watcher: true while a stream that ran should run but does not (lost, or a
    // chosen device that would not open), or while no audio system was found.
    bool audioNeedsRecovery();
    // The 2 s watcher, while a stream runs: a chosen device that the stream stands in for and
    // that is back is moved to (answers whether the stream was started anew); a chosen device
    // that left a stream the audio system moved to another device by itself (PulseAudio does)
    // is told once by name and followed from then on.
    bool followChosenDevices();
    // One quiet attempt to run the chosen devices again on a fresh audio object. The MIDI
    // inputs of the lost system are closed first and opened again just before the stream (as
    // at start). Answers whether the stream runs.
    bool tryRecoverAudio();
    // The remembered device names, for the settings window: empty when that direction follows
    // the system's default (for the input also when "No Input" was chosen).
    std::string chosenInputName() const { return wantedInputName.value_or(std::string()); }
    std::string chosenOutputName() const { return wantedOutputName.value_or(std::string()); }
    // The settings windows follow the device lists through these (main thread): the 2 s watcher
    // calls every listener after each tick, once a recovery that made a new audio object, if
    // any, is done. add answers the id remove takes.
    int addDeviceListListener(std::function<void()> listener);
    void removeDeviceListListener(int id);
    void notifyDeviceListListeners();
    // Whether the device lists may be read for the settings windows now: false while a lost
    // stream still holds the old audio object (the watcher's recovery makes the new one). With
    // no stream running, none to recover and no device found, looks for the audio systems again
    // first, as the window does when it opens.
    bool refreshAudioSystemsForLists();
    // Closes the MIDI inputs and opens one per port present now (errors are printed).
    void reopenMIDIInputs();

    // Audio thread: one device buffer. out and in may be null.
    void clapProcess(void* out, void* in, uint32_t frames) noexcept;

    // MIDI (main thread, except the callbacks).
    void startMIDIThread();
    void stopMIDIThread();
    // Any MIDI delivery thread: queues one message of at most 3 bytes.
    static void midiCallback(double timeStamp, std::vector<unsigned char>* message, void* userData);
    void processMIDIEvents(double timeStamp, std::vector<unsigned char>* message);
    void queueMidi(const unsigned char* bytes, size_t size) noexcept;

    // State files (main thread). The save answers false when the file was not replaced by a
    // complete state (the old file then stays); the load answers false when the file could not
    // be opened or the plugin has no state.
    bool saveStandaloneAndPluginSettings(const std::filesystem::path& folder,
                                         const std::filesystem::path& fileName);
    bool tryLoadStandaloneAndPluginSettings(const std::filesystem::path& folder,
                                            const std::filesystem::path& fileName);

    static uint32_t ie_getsize(const clap_input_events* list) noexcept;
    static const clap_event_header* ie_get(const clap_input_events* list, uint32_t index) noexcept;
    static bool oe_try_push(const clap_output_events* list,
                            const clap_event_header* event) noexcept;

    // --- Members, in the order they are released in reverse. ---

    // Audio thread only, inside the process lock.
    alignas(
        16) std::array<std::array<unsigned char, kEventSlotBytes>, kMaxEvents> inputEventSlots{};
    int32_t inputEventCount = 0;

    // Main thread: timers and fd watches the plugin registered on the main loop, by the id the
    // plugin knows them by. Declared before pluginProxy so that they outlive the plugin, whose
    // destroy may still unregister them.
    std::map<uint32_t, uint32_t> pluginTimers;
    std::map<int, uint32_t> pluginFds;

    std::shared_ptr<Clap::Plugin> pluginProxy;
    std::atomic<bool> restartRequested{false};
    std::atomic<bool> callbackRequested{false};
    uint32_t numAudioInputs = 0;
    uint32_t numAudioOutputs = 0;
    std::vector<int32_t> inputPortChannels;
    std::vector<int32_t> outputPortChannels;
    uint32_t mainInputPort = 0;
    uint32_t mainOutputPort = 0;
    uint32_t totalInputChannels = 0;
    uint32_t totalOutputChannels = 0;
    bool noteInputMidiDialect = false;
    bool noteInputClapDialect = false;
    bool hasNoteOutputs = false;
    // Main thread: answers the plugin's gui resize request; false when empty.
    std::function<bool(uint32_t width, uint32_t height)> onRequestResize;

    // MIDI ring: producers are the MIDI delivery threads, serialised by midiProducerLock (the
    // audio thread never takes it); the one consumer is the audio block. Holds at most 4095
    // messages; a message that finds it full is dropped.
    std::array<std::array<unsigned char, 3>, kMidiRingSize> midiRing{};
    std::atomic<int32_t> midiWriteIndex{0};
    std::atomic<int32_t> midiReadIndex{0};
    std::atomic<bool> midiProducerLock{false};
    std::vector<std::unique_ptr<RtMidiIn>> midiInputs;
    uint32_t midiPortCount = 0;

    std::unique_ptr<RtAudio> rtAudio;
    // Main thread: makes the audio object for an api (setAudioApi and every re-probe). Empty:
    // the installed library. Tests put a fake library here.
    std::function<std::unique_ptr<RtAudio>(RtAudio::Api)> audioFactory;
    // Shows an audio error to the user (the host writes its line on standard error). May be
    // called on any thread; empty = not shown.
    std::function<void(const std::string&)> displayError;
    RtAudio::Api audioApi = RtAudio::UNSPECIFIED;
    std::string audioApiName;
    std::string audioApiDisplayName;
    uint32_t inputDeviceId = 0;
    uint32_t outputDeviceId = 0;
    bool useInput = true;
    bool useOutput = true;
    int32_t streamSampleRate = 0;
    uint32_t bufferFrames = 0;
    uint32_t streamInputChannels = 0;
    uint32_t streamOutputChannels = 0;
    bool hasDevicePrefs = false;
    uint32_t prefInputDeviceId = 0;
    uint32_t prefOutputDeviceId = 0;
    int32_t prefSampleRate = 0;

    // The user's device choice, by name (main thread). nullopt: the system's default for that
    // direction; an empty input name: "No Input", chosen by the user. Set from the saved
    // preferences at entry init and by chooseAudioDevices.
    std::optional<std::string> wantedInputName;
    std::optional<std::string> wantedOutputName;
    int32_t wantedSampleRate = 0;
    // The running stream is the user's choice (no stand-in): only then does the watcher save the
    // running devices; with a stand-in it saves the choice.
    bool streamIsChoice = true;
    // The chosen devices the running stream stands in for, absent when it started or gone since
    // (empty: none); the watcher moves the stream to them when they are back.
    std::string missingInputName;
    std::string missingOutputName;
    // A chosen device that came back but would not open (main thread): not tried again until it
    // has left the lists and returned.
    std::string refusedDeviceName;
    // The names of the devices the running stream was opened on (empty: that direction unused).
    // Device ids belong to one audio object; these say what runs across re-probes.
    std::string runningInputName;
    std::string runningOutputName;
    // Main thread: the settings windows' listeners, by id.
    std::map<int, std::function<void()>> deviceListListeners;
    int nextDeviceListListener = 1;
    // Said once with the next audio start: remembered devices that were absent at entry init.
    std::string pendingDeviceNotice;
    // Set at plugin creation, for the shell to show once it has a window: why the saved settings
    // were not loaded and where the unreadable file is kept (empty: nothing to tell).
    std::string settingsNotice;
    // Main thread: called when a stream runs again after a loss was reported (the shell takes
    // down what it showed of the loss).
    std::function<void()> onAudioRunsAgain;
    // Set by mainStartAudio, cleared by mainFinish: while set, a stream that does not run is
    // retried by the watcher.
    bool audioWanted = false;
    // Errors are gathered instead of shown while set (the main thread inside a stream change).
    bool quietAudioErrors = false;
    // The api of the last stream that ran; a retry after a loss looks on it again, so another
    // system is not taken while the user's server restarts (UNSPECIFIED: none ran yet).
    RtAudio::Api runningApi = RtAudio::UNSPECIFIED;
    // A start found no audio system at all (main thread): until a stream runs, the watcher looks
    // for one every 2 s.
    bool noAudioSystemFound = false;
    // Retries in a row that found the lost system's devices back.
    int recoverySightings = 0;
    // Ticks a lost stream has stayed open.
    int lostOpenTicks = 0;
    // Any thread: a loss (disconnect) was reported; cleared when a stream runs again. The first
    // report of a loss is shown, the others only logged.
    std::atomic<bool> audioLost{false};
    // Main thread only: the texts reported during a stream change, gathered for one alert.
    std::vector<std::pair<RtAudioErrorType, std::string>> gatheredErrors;
    bool gatheringErrors = false;
    std::thread::id mainThread;

    bool pluginStarted = false;
    clap_input_events inputEvents{};
    clap_output_events outputEvents{};
    std::atomic<uint8_t> processLock{0};
    std::atomic<bool> running{true};
    std::atomic<bool> stopAcknowledged{false};
    // The plugin's audio channels: input port p uses buffers 2p and 2p+1, output port q the
    // two after all input ports.
    std::unique_ptr<float[]> channelBuffers;

    // Buffers lie kChannelStride floats apart: a little more than a buffer, so that the
    // channels of one block do not all start on the same cache set.
    static constexpr size_t kChannelStride = kChannelFrames + 16;
    float* channel(int index) { return channelBuffers.get() + size_t(index) * kChannelStride; }

private:
    bool acquireProcessLockBounded() noexcept;
    void waitForStopAcknowledged();
    // Takes the running stream down (bounded wait for the audio thread, then stop and close).
    void closeStreamBounded();
    // The worded alert for a stream change that did not leave a stream running.
    std::string describeStartFailure(bool knownDevice, const std::string& outputName,
                                     const std::string& inputName, int32_t rate);
    // Resolves the chosen devices on the current audio object and starts the stream on them;
    // notice gets the stand-ins used, in words (for the directions asked to tell).
    bool startChosenDevices(std::string& notice, bool tellInput = true, bool tellOutput = true);
    void openMidiInputs(bool exitOnError);
    // The plugin's process entry when a connected plugin exists, else null.
    const clap_plugin* processablePlugin() const noexcept;
};

// The host's main loop (not owned). Set before mainCreatePlugin; null refuses timer and fd
// registrations.
void setMainLoop(MainLoop* loop);
MainLoop* getMainLoop();
// Changes with every setMainLoop: tells a new loop from an earlier one at the same address.
unsigned long mainLoopGeneration();

// Main thread. Creates, initialises and restores the plugin; empty on failure.
std::shared_ptr<Clap::Plugin> mainCreatePlugin(const clap_plugin_entry* entry,
                                               const std::string& pluginId, uint32_t pluginIndex,
                                               int argc, const char* const* argv);
// Main thread: MIDI inputs, then the audio stream. Without a plugin the audio is not started
// and displayError (when set) gets "The plugin could not be created.".
void mainStartAudio();
// Main thread: the 80 ms request service; nothing without a host.
void mainServiceRequests();
// Main thread: save the settings, stop audio and MIDI, deactivate, destroy, deinit the entry.
// A settings file that could not be written is told on standard error; the answer is then why,
// in a sentence naming the file (empty when saved).
std::string mainFinish();
StandaloneHost* getStandaloneHost();
// The host when one exists; never constructs one. Any thread.
StandaloneHost* findStandaloneHost();
std::shared_ptr<Clap::Plugin> getMainPlugin();
int mainWait();

// The settings folder: $XDG_DATA_HOME (else ~/.local/share) / "tarnwell-standalone"; none when
// neither is usable.
std::optional<std::filesystem::path> getStandaloneSettingsPath();

std::vector<RtAudio::DeviceInfo>
filterDevicesBy(std::unique_ptr<RtAudio>& rtAudio,
                const std::function<bool(const RtAudio::DeviceInfo&)>& predicate);

int rtaCallback(void* outputBuffer, void* inputBuffer, unsigned int nFrames, double streamTime,
                RtAudioStreamStatus status, void* userData);
void rtaErrorCallback(RtAudioErrorType type, const std::string& errorText);

// How long mainFinish lets the audio and MIDI systems take to stop after the state is saved;
// past it the process ends at once with exitStatus (a stuck library call cannot hold the quit).
void setQuitBound(std::chrono::milliseconds bound, int exitStatus);

// Shows text through the host's error display, when one is set (any thread; nothing for an
// empty text), and writes it on standard error as one line; detail: the audio library's own
// words on the cause, at the end of that line.
void showAudioText(StandaloneHost* host, const std::string& text, const std::string& detail = {});

// Alert texts for audio problems.
extern const char* const kNoAudioSystemText;
extern const char* const kServerWentAwayText;
// The notice for a chosen device that is absent; standIn: the default of that direction plays.
std::string missingDeviceNotice(const char* direction, const std::string& name, bool standIn);

} // namespace pellwick::tarnwell::standalone

namespace fxcore::standalone {
// Main thread, once per entry init: installs the saved (or the system's default) audio devices
// as the host's device preferences and starts the 2 s watcher that saves the running ones.
void installAudioDevicePrefs();
// Main thread: writes the user's device choice now (after their OK in the settings window); a
// choice that cannot be written is told once, with the system's reason.
void rememberAudioDeviceChoice();
} // namespace fxcore::standalone
