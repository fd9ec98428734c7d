// The host core object: plugin creation and shutdown, the audio stream and its blocks, the
// MIDI inputs and their ring, the request service and the main-loop registrations.

#include "standalone_host.h"
#include "jack_clients.h"
#include "state_file_io.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace pellwick::tarnwell::standalone {

namespace {

// Process-wide singletons, changed on the main thread only.
const clap_plugin_entry* entry = nullptr;
std::shared_ptr<Clap::Plugin> plugin;
std::unique_ptr<StandaloneHost> standaloneHost;
// The host as the audio library's error path sees it: read on any thread, never constructs,
// cleared before the host is deleted.
std::atomic<StandaloneHost*> hostForErrors{nullptr};
MainLoop* mainLoop = nullptr;
// Counts setMainLoop calls: a loop made where an earlier one stood is still a new loop.
unsigned long mainLoopSets = 0;

constexpr const char* kNoPluginMessage = "The plugin could not be created.";

// How long a stream change waits for the audio thread's acknowledgement: blocks come every few
// milliseconds, so a stream that sends none within this has stopped delivering.
constexpr auto kStopWait = std::chrono::milliseconds(1000);

// mainFinish's bound on the audio side, and the exit status past it.
std::chrono::milliseconds quitBound{3000};
int quitExitStatus = 70;

// Ends the process when the quit's audio and MIDI shutdown outlives the bound: a library call
// that waits for a server which is going away must not keep the user's quit from ending. The
// state is saved before this is armed.
class QuitWatchdog {
public:
    explicit QuitWatchdog(std::chrono::milliseconds bound)
        : thread([this, bound] {
              std::unique_lock<std::mutex> lock(mutex);
              if (cv.wait_for(lock, bound, [this] { return done; })) return;
              std::fprintf(stderr,
                           "vellomire: the audio system did not stop within %lld ms; "
                           "quitting without it\n",
                           static_cast<long long>(bound.count()));
              std::fflush(stderr);
              std::_Exit(quitExitStatus);
          }) {}
    ~QuitWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        cv.notify_one();
        thread.join();
    }
    QuitWatchdog(const QuitWatchdog&) = delete;
    QuitWatchdog& operator=(const QuitWatchdog&) = delete;

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread thread;
};

// What the audio library reported beside an outcome that has its own words.
void logLibraryText(const std::string& text) {
    jackclients::reportOnce("Audio library: " + text);
}

// Main thread: while alive, errors reported on the main thread are gathered in the host
// instead of shown.
class GatherErrors {
public:
    explicit GatherErrors(StandaloneHost* h) : host(h), outer(h->gatheringErrors) {
        host->gatheringErrors = true;
        if (!outer) host->gatheredErrors.clear();
    }
    ~GatherErrors() { host->gatheringErrors = outer; }
    GatherErrors(const GatherErrors&) = delete;
    GatherErrors& operator=(const GatherErrors&) = delete;

private:
    StandaloneHost* host;
    bool outer;
};

} // namespace

const char* const kNoAudioSystemText = "No audio system was found. Start JACK, PipeWire or "
                                       "PulseAudio, then choose devices under File \u25b8 "
                                       "Audio Settings\u2026";
const char* const kServerWentAwayText =
    "The audio server went away, and the sound has stopped. It comes back on its own within a "
    "few seconds once the server is running again; you can also choose devices under File "
    "\u25b8 Audio Settings\u2026";

// Each alert shown is also one line on standard error (its paragraphs joined), with the audio
// library's own words on the cause (detail) at its end.
void showAudioText(StandaloneHost* host, const std::string& text, const std::string& detail) {
    if (!host || !host->displayError || text.empty()) return;
    std::string line = "Error Reported: " + text + (detail.empty() ? "" : " Details: " + detail);
    for (size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at)) {
        const size_t end = line.find_first_not_of('\n', at);
        line.replace(at, (end == std::string::npos ? line.size() : end) - at, " ");
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    jackclients::noteAudioTrouble();
    std::function<void(const std::string&)> show = host->displayError;
    show(text);
}

void setQuitBound(std::chrono::milliseconds bound, int exitStatus) {
    quitBound = bound;
    quitExitStatus = exitStatus;
}

void setMainLoop(MainLoop* loop) {
    mainLoop = loop;
    ++mainLoopSets;
}

unsigned long mainLoopGeneration() {
    return mainLoopSets;
}

MainLoop* getMainLoop() {
    return mainLoop;
}

StandaloneHost::StandaloneHost()
    : mainThread(std::this_thread::get_id()),
      channelBuffers(new float[size_t(kMaxChannels) * kChannelStride]()) {
    onRequestResize = [](uint32_t, uint32_t) { return false; };
    inputEvents.ctx = this;
    inputEvents.size = ie_getsize;
    inputEvents.get = ie_get;
    outputEvents.ctx = this;
    outputEvents.try_push = oe_try_push;
}

StandaloneHost::~StandaloneHost() {
    // Normally this is the proxy's last owner and the plugin goes with the last member. A proxy
    // someone else still holds would outlive its host: its plugin is destroyed now, while the
    // host it calls back into still exists.
    if (pluginProxy && pluginProxy.use_count() > 1) pluginProxy->terminate();
}

// ---------------------------------------------------------------- host callbacks

void StandaloneHost::restartPlugin() {
    restartRequested.exchange(true);
}

void StandaloneHost::request_callback() {
    callbackRequested.exchange(true);
}

void StandaloneHost::setupAudioBusses(const clap_plugin* p,
                                      const clap_plugin_audio_ports* audioPorts) {
    if (!audioPorts || !p) return;
    numAudioInputs = audioPorts->count(p, true);
    numAudioOutputs = audioPorts->count(p, false);
    auto readSide = [&](bool isInput, uint32_t count, std::vector<int32_t>& channels,
                        uint32_t& mainPort, uint32_t& total) {
        for (uint32_t i = 0; i < count; ++i) {
            clap_audio_port_info info{};
            if (!audioPorts->get(p, i, isInput, &info)) continue;
            channels.push_back(static_cast<int32_t>(info.channel_count));
            total += info.channel_count;
            if (info.flags & CLAP_AUDIO_PORT_IS_MAIN) mainPort = i;
        }
    };
    readSide(true, numAudioInputs, inputPortChannels, mainInputPort, totalInputChannels);
    readSide(false, numAudioOutputs, outputPortChannels, mainOutputPort, totalOutputChannels);
}

void StandaloneHost::setupMIDIBusses(const clap_plugin* p,
                                     const clap_plugin_note_ports* notePorts) {
    if (!notePorts || !p) return;
    if (notePorts->count(p, true) > 0) {
        clap_note_port_info info{};
        if (notePorts->get(p, 0, true, &info)) {
            noteInputMidiDialect = (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI) != 0;
            noteInputClapDialect = (info.supported_dialects & CLAP_NOTE_DIALECT_CLAP) != 0;
        }
    }
    if (notePorts->count(p, false) > 0) hasNoteOutputs = true;
}

bool StandaloneHost::gui_can_resize() {
    if (!pluginProxy || !pluginProxy->guiExt || !pluginProxy->clapPlugin) return false;
    return pluginProxy->guiExt->can_resize(pluginProxy->clapPlugin);
}

bool StandaloneHost::gui_request_resize(uint32_t width, uint32_t height) {
    if (!onRequestResize) return false;
    return onRequestResize(width, height);
}

bool StandaloneHost::register_timer(uint32_t periodMs, uint32_t* timerId) {
    if (!mainLoop || !timerId) return false;
    // The loop's id is unique among live timers, so the plugin gets it as its own.
    auto idHolder = std::make_shared<uint32_t>(0);
    const uint32_t id = mainLoop->addTimer(periodMs, [this, idHolder] {
        std::shared_ptr<Clap::Plugin> p = pluginProxy;
        if (p && p->clapPlugin && p->timerSupportExt)
            p->timerSupportExt->on_timer(p->clapPlugin, *idHolder);
    });
    if (id == 0) return false;
    *idHolder = id;
    pluginTimers[id] = id;
    *timerId = id;
    return true;
}

bool StandaloneHost::unregister_timer(uint32_t timerId) {
    auto it = pluginTimers.find(timerId);
    if (it == pluginTimers.end()) return false;
    const uint32_t loopId = it->second;
    pluginTimers.erase(it);
    if (mainLoop) mainLoop->removeTimer(loopId);
    return true;
}

bool StandaloneHost::register_fd(int fd, uint32_t flags) {
    if (!mainLoop || fd < 0 || pluginFds.count(fd)) return false;
    const bool ok = mainLoop->addFdWatch(fd, flags, [this, fd](uint32_t ready) {
        std::shared_ptr<Clap::Plugin> p = pluginProxy;
        if (p && p->clapPlugin && p->posixFdSupportExt)
            p->posixFdSupportExt->on_fd(p->clapPlugin, fd, ready);
    });
    if (ok) pluginFds[fd] = flags;
    return ok;
}

bool StandaloneHost::modify_fd(int fd, uint32_t flags) {
    auto it = pluginFds.find(fd);
    if (it == pluginFds.end() || !mainLoop) return false;
    if (!mainLoop->modifyFdWatch(fd, flags)) return false;
    it->second = flags;
    return true;
}

bool StandaloneHost::unregister_fd(int fd) {
    auto it = pluginFds.find(fd);
    if (it == pluginFds.end()) return false;
    pluginFds.erase(it);
    if (mainLoop) mainLoop->removeFdWatch(fd);
    return true;
}

void StandaloneHost::plugin_destroyed() {
    if (mainLoop) {
        for (const auto& [id, loopId] : pluginTimers) mainLoop->removeTimer(loopId);
        for (const auto& [fd, flags] : pluginFds) mainLoop->removeFdWatch(fd);
    }
    pluginTimers.clear();
    pluginFds.clear();
}

// ---------------------------------------------------------------- request service

void StandaloneHost::serviceRequests() {
    if (callbackRequested.exchange(false)) {
        std::shared_ptr<Clap::Plugin> p = pluginProxy;
        if (p && p->clapPlugin) p->clapPlugin->on_main_thread(p->clapPlugin);
    }
    // A JACK stream runs at the server's rate, which the server may change while it runs: the
    // plugin follows it through the restart path.
    if (rtAudio && pluginStarted) {
        const unsigned int rate = rtAudio->getStreamSampleRate();
        if (rate != 0 && static_cast<int32_t>(rate) != streamSampleRate) {
            streamSampleRate = static_cast<int32_t>(rate);
            restartRequested.exchange(true);
        }
    }
    if (restartRequested.exchange(false) && pluginStarted) {
        // A plugin that was never activated has nothing to restart: its first activation comes
        // with the stream.
        while (processLock.exchange(1, std::memory_order_acquire) != 0) {
        }
        running.exchange(false);
        processLock.store(0, std::memory_order_release);
        activatePlugin(streamSampleRate, 1, static_cast<int32_t>(2 * bufferFrames));
        running.exchange(true);
    }
    // The audio library of this platform does not tell a server or device that went away as
    // such (it closes the stream behind our back, or says so in warnings from its own thread):
    // the adapter judges here, on that evidence or after seconds without progress, and reports
    // the disconnect once through the error path, which marks the stream lost (the watcher then
    // retries it). It also hands on here what the library's threads reported.
    if (rtAudio) rtAudio->checkStreamLost();
}

// ---------------------------------------------------------------- audio devices

void StandaloneHost::setAudioApi(RtAudio::Api api) {
    std::unique_ptr<RtAudio> fresh =
        audioFactory ? audioFactory(api) : std::make_unique<RtAudio>(api, rtaErrorCallback);
    rtAudio = std::move(fresh);
    audioApi = api;
    audioApiName = RtAudio::getApiName(api);
    audioApiDisplayName = RtAudio::getApiDisplayName(api);
    // The library's warnings (every device it could not open while probing) are not the
    // user's business; its errors still come through the error callback.
    rtAudio->showWarnings(false);
}

void StandaloneHost::guaranteeRtAudioDAC() {
    if (!rtAudio) setAudioApi(RtAudio::UNSPECIFIED);
}

std::tuple<uint32_t, uint32_t, int32_t> StandaloneHost::getDefaultAudioInOutSampleRate() {
    guaranteeRtAudioDAC();
    const uint32_t in = rtAudio->getDefaultInputDevice();
    const uint32_t out = rtAudio->getDefaultOutputDevice();
    int32_t rate = 0;
    if (out != 0) {
        const RtAudio::DeviceInfo info = rtAudio->getDeviceInfo(out);
        rate = static_cast<int32_t>(info.currentSampleRate != 0 ? info.currentSampleRate
                                                                : info.preferredSampleRate);
    }
    return {in, out, rate};
}

std::vector<RtAudio::DeviceInfo>
filterDevicesBy(std::unique_ptr<RtAudio>& rtAudio,
                const std::function<bool(const RtAudio::DeviceInfo&)>& predicate) {
    std::vector<RtAudio::DeviceInfo> result;
    if (!rtAudio) return result;
    const std::vector<unsigned int> ids = rtAudio->getDeviceIds();
    (void)rtAudio->getDeviceNames();
    for (unsigned int id : ids) {
        RtAudio::DeviceInfo info = rtAudio->getDeviceInfo(id);
        if (predicate(info)) result.push_back(std::move(info));
    }
    return result;
}

std::vector<RtAudio::DeviceInfo> StandaloneHost::getInputAudioDevices() {
    guaranteeRtAudioDAC();
    // A device that cannot describe itself is simply not listed.
    GatherErrors quiet(this);
    return filterDevicesBy(rtAudio,
                           [](const RtAudio::DeviceInfo& d) { return d.inputChannels != 0; });
}

std::vector<RtAudio::DeviceInfo> StandaloneHost::getOutputAudioDevices() {
    guaranteeRtAudioDAC();
    GatherErrors quiet(this);
    return filterDevicesBy(rtAudio,
                           [](const RtAudio::DeviceInfo& d) { return d.outputChannels != 0; });
}

std::vector<RtAudio::Api> StandaloneHost::getCompiledApi() {
    guaranteeRtAudioDAC();
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    return apis;
}

std::vector<int32_t> StandaloneHost::getSampleRates() {
    guaranteeRtAudioDAC();
    std::vector<int32_t> rates;
    for (unsigned int r : rtAudio->getDeviceInfo(inputDeviceId).sampleRates)
        rates.push_back(static_cast<int32_t>(r));
    return rates;
}

std::vector<int32_t> StandaloneHost::getBufferSizes() {
    guaranteeRtAudioDAC();
    return {16, 32, 48, 64, 96, 128, 144, 160, 192, 224, 256, 480, 512, 1024, 2048, 4096};
}

bool StandaloneHost::isAudioRunning() {
    return rtAudio && rtAudio->isStreamRunning();
}

void StandaloneHost::startAudioThread() {
    guaranteeRtAudioDAC();
    bool playing = false;
    if (hasDevicePrefs) {
        playing = startAudioThreadOn(
            prefInputDeviceId, 2, prefInputDeviceId != 0 && numAudioInputs != 0, prefOutputDeviceId,
            2, prefOutputDeviceId != 0 && numAudioOutputs != 0, prefSampleRate);
    } else {
        const auto [in, out, rate] = getDefaultAudioInOutSampleRate();
        // Id 0 is "no such device": a system without an input device runs output only.
        playing = startAudioThreadOn(in, 2, in != 0 && numAudioInputs != 0, out, 2,
                                     out != 0 && numAudioOutputs != 0, rate);
    }
    // A failed start said the notice with its own alert.
    if (playing) showAudioText(this, pendingDeviceNotice);
    pendingDeviceNotice.clear();
}

void StandaloneHost::waitForStopAcknowledged() {
    // A lost stream delivers no more blocks: nothing to wait for.
    if (audioLost.load()) return;
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (!stopAcknowledged.load() && std::chrono::steady_clock::now() < deadline) {
        // A stream whose server went away delivers no block that could acknowledge.
        if (rtAudio && !rtAudio->isStreamRunning()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void StandaloneHost::closeStreamBounded() {
    if (!rtAudio) return;
    if (rtAudio->isStreamRunning()) {
        running.exchange(false);
        waitForStopAcknowledged();
        if (rtAudio->isStreamRunning()) rtAudio->stopStream();
        running.exchange(true);
        stopAcknowledged.exchange(false);
    }
    if (rtAudio->isStreamOpen()) rtAudio->closeStream();
}

bool StandaloneHost::startAudioThreadOn(uint32_t inputId, uint32_t inputChannels, bool useIn,
                                        uint32_t outputId, uint32_t outputChannels, bool useOut,
                                        int32_t sampleRate) {
    guaranteeRtAudioDAC();
    bool started = false;
    bool knownDevice = false;
    std::string outName, inName;
    {
        GatherErrors gather(this);
        if (rtAudio->isStreamRunning()) {
            running.exchange(false);
            waitForStopAcknowledged();
            if (rtAudio->isStreamRunning()) {
                rtAudio->stopStream();
                rtAudio->closeStream();
            }
            running.exchange(true);
            stopAcknowledged.exchange(false);
        }
        inputDeviceId = inputId;
        useInput = useIn;
        outputDeviceId = outputId;
        useOutput = useOut;
        (void)rtAudio->getDeviceIds();
        (void)rtAudio->getDeviceNames();

        int32_t rate = sampleRate;
        RtAudio::StreamParameters outParams, inParams;
        if (useOut) {
            const RtAudio::DeviceInfo info = rtAudio->getDeviceInfo(outputId);
            outName = info.name;
            outParams = {outputId, std::min(info.outputChannels, outputChannels), 0};
            const bool listed =
                rate >= 0 && std::find(info.sampleRates.begin(), info.sampleRates.end(),
                                       static_cast<unsigned int>(rate)) != info.sampleRates.end();
            if (!listed) rate = static_cast<int32_t>(info.preferredSampleRate);
        }
        if (useIn) {
            const RtAudio::DeviceInfo info = rtAudio->getDeviceInfo(inputId);
            inName = info.name;
            inParams = {inputId, std::min(info.inputChannels, inputChannels), 0};
            if (rate < 0) rate = static_cast<int32_t>(info.preferredSampleRate);
        }
        if (rate < 0) rate = 48000;
        streamSampleRate = rate;

        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_SCHEDULE_REALTIME;
        options.numberOfBuffers = 0;
        options.priority = 0;
        if (bufferFrames == 0) bufferFrames = 256;

        // Without a device of either direction there is no stream to ask the library for.
        const RtAudioErrorType result =
            !useOut && !useIn
                ? RTAUDIO_INVALID_USE
                : rtAudio->openStream(useOut ? &outParams : nullptr, useIn ? &inParams : nullptr,
                                      RTAUDIO_FLOAT32, static_cast<unsigned int>(rate),
                                      &bufferFrames, rtaCallback, this, &options);
        if (result != RTAUDIO_NO_ERROR) {
            // A stream left open and stopped is closed here and never started again: the plugin
            // would be set up for the new device while the old device's buffers come back.
            rtAudio->closeStream();
        } else {
            // The stream may run at another rate than asked (a JACK server runs at its own).
            if (const unsigned int opened = rtAudio->getStreamSampleRate(); opened != 0)
                rate = streamSampleRate = static_cast<int32_t>(opened);
            activatePlugin(rate, 1, static_cast<int32_t>(2 * bufferFrames));
            if (useOut) streamOutputChannels = outParams.nChannels;
            if (useIn) streamInputChannels = inParams.nChannels;
            if (rtAudio->isStreamOpen()) rtAudio->startStream();
            started = rtAudio->isStreamRunning();
            // A stream that opened but would not start is not left open: the next change
            // could not open another, and the quit would close it on a server long gone.
            if (!started) closeStreamBounded();
        }
        knownDevice = (useOut && !outName.empty()) || (useIn && !inName.empty());
    }
    // The library's words: beside a stream that runs, each on its line; for a failed start, the
    // detail of its alert.
    std::string details;
    for (const auto& [type, text] : gatheredErrors) {
        if (started && !quietAudioErrors) logLibraryText(text);
        details += (details.empty() ? "" : " ") + text;
    }
    gatheredErrors.clear();
    if (started) {
        noAudioSystemFound = false;
        if (audioLost.exchange(false) && onAudioRunsAgain) {
            std::function<void()> tell = onAudioRunsAgain;
            tell();
        }
        runningApi = rtAudio->getCurrentApi();
        runningInputName = useIn ? inName : std::string();
        runningOutputName = useOut ? outName : std::string();
        return true;
    }
    runningInputName.clear();
    runningOutputName.clear();
    if (!quietAudioErrors) {
        std::string text = describeStartFailure(knownDevice, outName, inName, sampleRate);
        if (!pendingDeviceNotice.empty()) text = pendingDeviceNotice + "\n\n" + text;
        pendingDeviceNotice.clear();
        showAudioText(this, text, details);
    }
    return false;
}

std::string StandaloneHost::describeStartFailure(bool knownDevice, const std::string& out,
                                                 const std::string& in, int32_t rate) {
    if (!knownDevice) {
        // No device asked for is known: say whether there is any at all.
        GatherErrors quiet(this);
        if (getOutputAudioDevices().empty() && getInputAudioDevices().empty()) {
            noAudioSystemFound = true;
            return kNoAudioSystemText;
        }
    }
    std::string text = "The audio could not be started";
    if (!out.empty()) text += " on \u201c" + out + "\u201d";
    if (!in.empty()) text += std::string(out.empty() ? " on" : " with") + " \u201c" + in + "\u201d";
    if (rate > 0) text += " at " + std::to_string(rate) + " Hz";
    text += ". Choose other devices or another rate under File \u25b8 Audio Settings\u2026";
    return text;
}

void StandaloneHost::stopAudioThread() {
    if (!rtAudio || !rtAudio->isStreamRunning()) return;
    running.exchange(false);
    waitForStopAcknowledged();
    if (rtAudio->isStreamRunning()) {
        rtAudio->stopStream();
        rtAudio->closeStream();
    }
}

// ---------------------------------------------------------------- recovery

namespace {

const RtAudio::DeviceInfo* byName(const std::vector<RtAudio::DeviceInfo>& list,
                                  const std::string& name) {
    for (const RtAudio::DeviceInfo& d : list)
        if (d.name == name) return &d;
    return nullptr;
}

} // namespace

void StandaloneHost::chooseAudioDevices(const std::optional<std::string>& inputName,
                                        const std::optional<std::string>& outputName,
                                        int32_t sampleRate) {
    guaranteeRtAudioDAC();
    // An absent device is told of when it becomes the choice; a choice kept as it was has been.
    const bool tellOutput = outputName && wantedOutputName != outputName;
    const bool tellInput = inputName && wantedInputName != inputName;
    if (outputName) wantedOutputName = outputName->empty() ? std::nullopt : outputName;
    // "No Input" (an empty name) is stored only here, when the user picked it.
    if (inputName) wantedInputName = *inputName;
    wantedSampleRate = sampleRate;
    // MIDI goes with the audio system: after a lost server its inputs are gone too. They are
    // opened before the stream, as at start (a JACK MIDI client opened beside a running stream's
    // client after a server restart is not always called).
    reopenMIDIInputs();
    std::string notice;
    if (startChosenDevices(notice, tellInput, tellOutput)) {
        wantedSampleRate = streamSampleRate;
        showAudioText(this, notice);
    }
    // The choice is the user's now, whether or not it runs: written at once, so that a choice
    // that cannot be kept is told while the user still knows what they picked.
    fxcore::standalone::rememberAudioDeviceChoice();
}

void StandaloneHost::reportLossFirst() {
    if (rtAudio && !audioLost.load()) rtAudio->checkStreamLost();
}

void StandaloneHost::reprobeAudioSystems() {
    reportLossFirst();
    if (rtAudio && rtAudio->isStreamRunning() && !audioLost.load()) return;
    GatherErrors quiet(this);
    closeStreamBounded();
    rtAudio.reset();
    setAudioApi(audioApi);
}

bool StandaloneHost::audioNeedsRecovery() {
    if (!audioWanted || !pluginProxy || !pluginProxy->clapPlugin) return false;
    reportLossFirst();
    // No stream ran yet. While no audio system was found at all, every look tries the systems
    // again, so that a server started after the application is used; devices that are there but
    // would not open are left to the user's choice in the settings window.
    if (runningApi == RtAudio::UNSPECIFIED)
        return noAudioSystemFound && !(rtAudio && rtAudio->isStreamOpen());
    if (!rtAudio) return true;
    // A stream the library still holds open may be closing on a thread of its own (RtAudio's
    // JACK back end closes a stream whose server went away that way): it is not touched until
    // the library has let go of it, or, once a loss was reported, for one more tick.
    if (rtAudio->isStreamOpen()) {
        if (!audioLost.load()) {
            lostOpenTicks = 0;
            return false;
        }
        return ++lostOpenTicks >= 2;
    }
    lostOpenTicks = 0;
    return true;
}

bool StandaloneHost::followChosenDevices() {
    if (!audioWanted || !rtAudio || !rtAudio->isStreamRunning() || audioLost.load()) return false;
    const bool standingIn = !missingInputName.empty() || !missingOutputName.empty();
    // PulseAudio moves a stream whose device left to another device and says nothing: the
    // stream runs on, elsewhere. JACK keeps the stream on its ports and connects them again when
    // the device is back (and its back end reports the loss); elsewhere the stream is lost and
    // recovered.
    const bool chosen = wantedOutputName || (wantedInputName && !wantedInputName->empty());
    const bool movedBySystem = chosen && rtAudio->getCurrentApi() == RtAudio::LINUX_PULSE;
    if (!standingIn && !movedBySystem) return false;
    std::vector<RtAudio::DeviceInfo> outputs, inputs;
    {
        GatherErrors quiet(this);
        outputs = getOutputAudioDevices();
        inputs = getInputAudioDevices();
    }
    // An empty list is a look that failed (a server on its way out), not devices that left.
    if (outputs.empty()) return false;
    if (standingIn) {
        // A device that was listed but would not open is tried again once it has left and come
        // back.
        if (!refusedDeviceName.empty() && !byName(outputs, refusedDeviceName) &&
            !byName(inputs, refusedDeviceName))
            refusedDeviceName.clear();
        auto arrived = [&](const std::string& name, const std::vector<RtAudio::DeviceInfo>& list) {
            return !name.empty() && name != refusedDeviceName && byName(list, name);
        };
        const bool outBack = arrived(missingOutputName, outputs);
        if (!outBack && !arrived(missingInputName, inputs)) return false;
        const std::string missingIn = missingInputName, missingOut = missingOutputName;
        const uint32_t in = inputDeviceId, out = outputDeviceId;
        const bool useIn = useInput, useOut = useOutput;
        const int32_t rate = streamSampleRate;
        // Told already when it left; a device still missing is not told again.
        std::string notice;
        quietAudioErrors = true;
        const bool ok = startChosenDevices(notice, false, false);
        if (!ok) {
            // The stand-in plays on rather than nothing at all.
            refusedDeviceName = outBack ? missingOut : missingIn;
            startAudioThreadOn(in, 2, useIn, out, 2, useOut, rate);
            missingInputName = missingIn;
            missingOutputName = missingOut;
            streamIsChoice = false;
        }
        quietAudioErrors = false;
        gatheredErrors.clear();
        // A stream that did not start again is a lost one: the watcher's recovery tries it.
        if (ok) std::fprintf(stderr, "vellomire: the audio moved to the chosen device\n");
        return ok;
    }
    std::string notice;
    auto left = [&](const char* direction, const std::optional<std::string>& wanted,
                    const std::string& running, const std::vector<RtAudio::DeviceInfo>& list,
                    std::string& missing) {
        if (!wanted || wanted->empty() || running != *wanted || byName(list, running)) return;
        missing = running;
        if (!notice.empty()) notice += "\n\n";
        notice += missingDeviceNotice(direction, running, true);
    };
    left("output", wantedOutputName, runningOutputName, outputs, missingOutputName);
    left("input", wantedInputName, runningInputName, inputs, missingInputName);
    if (notice.empty()) return false;
    streamIsChoice = false;
    showAudioText(this, notice);
    return false;
}

bool StandaloneHost::startChosenDevices(std::string& notice, bool tellInput, bool tellOutput) {
    const std::vector<RtAudio::DeviceInfo> outputs = getOutputAudioDevices();
    const std::vector<RtAudio::DeviceInfo> inputs = getInputAudioDevices();
    if (outputs.empty()) {
        if (!quietAudioErrors)
            showAudioText(this, describeStartFailure(false, {}, {}, wantedSampleRate));
        return false;
    }
    bool standIn = false;
    missingInputName.clear();
    missingOutputName.clear();
    uint32_t out = 0;
    if (wantedOutputName) {
        if (const RtAudio::DeviceInfo* d = byName(outputs, *wantedOutputName)) {
            out = d->ID;
        } else {
            // The system's default output (or the first one) stands in, below.
            standIn = true;
            missingOutputName = *wantedOutputName;
            if (tellOutput) notice += missingDeviceNotice("output", *wantedOutputName, true);
        }
    }
    if (out == 0) {
        GatherErrors quiet(this);
        out = rtAudio->getDefaultOutputDevice();
        if (out == 0) out = outputs.front().ID;
    }
    uint32_t in = 0;
    if (wantedInputName && !wantedInputName->empty()) {
        if (const RtAudio::DeviceInfo* d = byName(inputs, *wantedInputName)) {
            in = d->ID;
        } else {
            standIn = true;
            missingInputName = *wantedInputName;
            GatherErrors quiet(this);
            in = rtAudio->getDefaultInputDevice();
            if (tellInput) {
                if (!notice.empty()) notice += "\n\n";
                notice += missingDeviceNotice("input", *wantedInputName, in != 0);
            }
        }
    } else if (!wantedInputName) {
        GatherErrors quiet(this);
        in = rtAudio->getDefaultInputDevice();
    }
    streamIsChoice = !standIn;
    // A start that fails says the notice in its own alert; one that runs leaves it to the caller.
    if (!quietAudioErrors) pendingDeviceNotice = notice;
    const bool ok =
        startAudioThreadOn(in, 2, in != 0 && numAudioInputs != 0, out, 2, numAudioOutputs != 0,
                           wantedSampleRate > 0 ? wantedSampleRate : -1);
    if (!ok && !quietAudioErrors) notice.clear();
    pendingDeviceNotice.clear();
    return ok;
}

int StandaloneHost::addDeviceListListener(std::function<void()> listener) {
    const int id = nextDeviceListListener++;
    deviceListListeners.emplace(id, std::move(listener));
    return id;
}

void StandaloneHost::removeDeviceListListener(int id) {
    deviceListListeners.erase(id);
}

void StandaloneHost::notifyDeviceListListeners() {
    // A copy: a listener may add or remove listeners.
    const std::map<int, std::function<void()>> listeners = deviceListListeners;
    for (const auto& [id, listener] : listeners)
        if (deviceListListeners.count(id)) listener();
}

bool StandaloneHost::refreshAudioSystemsForLists() {
    if (rtAudio && rtAudio->isStreamRunning() && !audioLost.load()) return true;
    // The watcher's recovery replaces the audio object of a stream that ran and is lost; until
    // it has, the old one's lists are the lost server's.
    if (audioWanted && runningApi != RtAudio::UNSPECIFIED)
        return !(rtAudio && rtAudio->isStreamOpen());
    // No stream ran: while the audio object finds no device, another looks again, so that a
    // server started meanwhile is found.
    if (getOutputAudioDevices().empty() && getInputAudioDevices().empty()) reprobeAudioSystems();
    return true;
}

std::string missingDeviceNotice(const char* direction, const std::string& name, bool standIn) {
    std::string text = std::string("The ") + direction + " \u201c" + name +
                       "\u201d that you chose is not connected";
    if (standIn)
        text += std::string("; the system's default ") + direction + " plays instead";
    else if (std::string(direction) == "input")
        text += "; the pedal plays without input";
    text += ". Your choice is kept and used again once the device is back, or choose another "
            "under File \u25b8 Audio Settings\u2026";
    return text;
}

bool StandaloneHost::tryRecoverAudio() {
    if (!audioWanted) return false;
    const RtAudio::Api api = runningApi != RtAudio::UNSPECIFIED ? runningApi : audioApi;
    std::string notice;
    bool ok = false;
    {
        GatherErrors quiet(this);
        closeStreamBounded();
        rtAudio.reset();
        // Every client of the lost server goes before a new one is opened: libjack keeps one
        // connection state per process while any client of it lives, and a client opened beside
        // a stale one is never called by the new server. The MIDI inputs come back with the
        // stream.
        if (!midiInputs.empty()) {
            stopMIDIThread();
            midiInputs.clear();
        }
        const RtAudio::Api configured = audioApi;
        setAudioApi(api);
        audioApi = configured;
        // A server that just came back is given one tick to settle: the clients that start
        // with it (MIDI bridges, controllers) are then there for the MIDI inputs to open.
        if (getOutputAudioDevices().empty()) {
            recoverySightings = 0;
        } else if (++recoverySightings >= 2) {
            // The same order as at start: MIDI inputs, then the stream (see chooseAudioDevices).
            openMidiInputs(false);
            quietAudioErrors = true;
            ok = startChosenDevices(notice);
            quietAudioErrors = false;
            if (!ok) {
                stopMIDIThread();
                midiInputs.clear();
            }
        }
    }
    gatheredErrors.clear();
    if (!ok) return false;
    recoverySightings = 0;
    std::fprintf(stderr, "vellomire: the audio runs again\n");
    showAudioText(this, notice);
    return true;
}

void StandaloneHost::activatePlugin(int32_t sampleRate, int32_t minFrames, int32_t maxFrames) {
    std::shared_ptr<Clap::Plugin> p = pluginProxy;
    if (!p || !p->clapPlugin) return;
    if (pluginStarted) {
        p->stop_processing();
        p->deactivate();
        pluginStarted = false;
    }
    p->setSampleRate(static_cast<double>(sampleRate));
    p->setBlockSizes(static_cast<uint32_t>(minFrames), static_cast<uint32_t>(maxFrames));
    p->activate();
    p->start_processing();
    pluginStarted = true;
}

// ---------------------------------------------------------------- the audio block

uint32_t StandaloneHost::ie_getsize(const clap_input_events* list) noexcept {
    return static_cast<uint32_t>(static_cast<const StandaloneHost*>(list->ctx)->inputEventCount);
}

const clap_event_header* StandaloneHost::ie_get(const clap_input_events* list,
                                                uint32_t index) noexcept {
    const auto* host = static_cast<const StandaloneHost*>(list->ctx);
    return reinterpret_cast<const clap_event_header*>(host->inputEventSlots[index].data());
}

bool StandaloneHost::oe_try_push(const clap_output_events*, const clap_event_header*) noexcept {
    return true;
}

bool StandaloneHost::acquireProcessLockBounded() noexcept {
    for (int i = 0; i < kProcessLockAttempts; ++i)
        if (processLock.exchange(1, std::memory_order_acquire) == 0) return true;
    return false;
}

const clap_plugin* StandaloneHost::processablePlugin() const noexcept {
    const Clap::Plugin* p = pluginProxy.get();
    if (!p || !p->clapPlugin || !pluginStarted) return nullptr;
    return p->clapPlugin;
}

int rtaCallback(void* outputBuffer, void* inputBuffer, unsigned int nFrames, double,
                RtAudioStreamStatus, void* userData) {
    static_cast<StandaloneHost*>(userData)->clapProcess(outputBuffer, inputBuffer, nFrames);
    return 0;
}

void StandaloneHost::clapProcess(void* out, void* in, uint32_t frames) noexcept {
    auto* outBuf = static_cast<float*>(out);
    const auto* inBuf = static_cast<const float*>(in);
    auto silence = [&] {
        if (outBuf) std::memset(outBuf, 0, sizeof(float) * frames * streamOutputChannels);
    };

    // The audio thread may run SCHED_FIFO: a lock it cannot get soon costs this block only.
    if (!acquireProcessLockBounded()) {
        silence();
        return;
    }
    if (!running.load()) {
        silence();
        stopAcknowledged.exchange(true);
        processLock.store(0, std::memory_order_release);
        return;
    }
    const clap_plugin* p = processablePlugin();
    const uint32_t ports = numAudioInputs + numAudioOutputs;
    if (!p || frames >= kChannelFrames || numAudioOutputs == 0 || 2 * ports > kMaxChannels) {
        silence();
        processLock.store(0, std::memory_order_release);
        return;
    }

    // Records and channel pointers past the ports in use are never read: only those in use
    // are filled, each completely.
    clap_audio_buffer buffers[kMaxChannels / 2];
    float* channelPtrs[kMaxChannels];
    for (uint32_t port = 0; port < ports; ++port) {
        channelPtrs[2 * port] = channel(int(2 * port));
        channelPtrs[2 * port + 1] = channel(int(2 * port + 1));
        if (port < numAudioInputs) {
            std::memset(channelPtrs[2 * port], 0, sizeof(float) * frames);
            std::memset(channelPtrs[2 * port + 1], 0, sizeof(float) * frames);
        }
        buffers[port].data32 = &channelPtrs[2 * port];
        buffers[port].data64 = nullptr;
        buffers[port].channel_count = 2;
        buffers[port].latency = 0;
        buffers[port].constant_mask = 0;
    }

    const uint32_t inCh = streamInputChannels;
    if (inBuf && numAudioInputs > 0 && inCh > 0) {
        float* left = channelPtrs[0];
        float* right = channelPtrs[1];
        if (inCh >= 2) {
            for (uint32_t j = 0; j < frames; ++j) {
                left[j] = inBuf[j * inCh];
                right[j] = inBuf[j * inCh + 1];
            }
        } else {
            for (uint32_t j = 0; j < frames; ++j) left[j] = right[j] = inBuf[j];
        }
    }

    inputEventCount = 0;
    // The block takes the messages queued when it starts; what arrives while it drains waits for
    // the next block, so busy MIDI threads can neither keep the audio thread draining nor push
    // their newest messages past the block's limit.
    const int32_t queuedEnd = midiWriteIndex.load();
    for (;;) {
        const int32_t read = midiReadIndex.load();
        if (read == queuedEnd) break;
        const std::array<unsigned char, 3> msg = midiRing[size_t(read)];
        midiReadIndex.exchange((read + 1) & (kMidiRingSize - 1));
        if (inputEventCount >= kMaxEvents) continue;
        auto* ev =
            reinterpret_cast<clap_event_midi*>(inputEventSlots[size_t(inputEventCount)].data());
        ev->header.size = sizeof(clap_event_midi);
        ev->header.time = 0;
        ev->header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        ev->header.type = CLAP_EVENT_MIDI;
        ev->header.flags = 0;
        ev->port_index = 0;
        std::memcpy(ev->data, msg.data(), 3);
        ++inputEventCount;
    }

    clap_process process{};
    process.steady_time = -1;
    process.frames_count = frames;
    process.transport = nullptr;
    process.audio_inputs = buffers;
    process.audio_outputs = buffers + numAudioInputs;
    process.audio_inputs_count = numAudioInputs;
    process.audio_outputs_count = 1;
    process.in_events = &inputEvents;
    process.out_events = &outputEvents;
    p->process(p, &process);

    const uint32_t outCh = streamOutputChannels;
    if (outBuf && outCh > 0) {
        const float* left = channelPtrs[2 * numAudioInputs];
        const float* right = channelPtrs[2 * numAudioInputs + 1];
        if (outCh >= 2) {
            for (uint32_t j = 0; j < frames; ++j) {
                outBuf[j * outCh] = left[j];
                outBuf[j * outCh + 1] = right[j];
            }
        } else {
            for (uint32_t j = 0; j < frames; ++j) outBuf[j] = left[j];
        }
    }
    processLock.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------- MIDI

void StandaloneHost::queueMidi(const unsigned char* bytes, size_t size) noexcept {
    if (size > 3) return;
    std::array<unsigned char, 3> msg{};
    if (size > 0) std::memcpy(msg.data(), bytes, size);
    // Inputs may deliver on threads of their own: producers take turns. The audio thread never
    // takes this lock. A holder only copies three bytes; a waiter that spins long gives way to
    // it in case both run real-time on one core.
    for (int spins = 0; midiProducerLock.exchange(true, std::memory_order_acquire); ++spins)
        if (spins > 64) std::this_thread::yield();
    const int32_t write = midiWriteIndex.load();
    const int32_t next = (write + 1) & (kMidiRingSize - 1);
    if (next != midiReadIndex.load()) {
        midiRing[size_t(write)] = msg;
        midiWriteIndex.exchange(next);
    }
    midiProducerLock.store(false, std::memory_order_release);
}

void StandaloneHost::midiCallback(double timeStamp, std::vector<unsigned char>* message,
                                  void* userData) {
    if (userData) static_cast<StandaloneHost*>(userData)->processMIDIEvents(timeStamp, message);
}

void StandaloneHost::processMIDIEvents(double, std::vector<unsigned char>* message) {
    if (message) queueMidi(message->data(), message->size());
}

void StandaloneHost::startMIDIThread() {
    openMidiInputs(true);
}

void StandaloneHost::reopenMIDIInputs() {
    stopMIDIThread();
    midiInputs.clear();
    openMidiInputs(false);
}

void StandaloneHost::openMidiInputs(bool exitOnError) {
    // MIDI goes with the audio server the stream will use.
    guaranteeRtAudioDAC();
    RtMidiIn::setPreferredMidiApi(rtAudio->getCurrentApi());
    try {
        RtMidiIn probe(RtMidi::UNSPECIFIED, "RtMidi Input Client", 100);
        midiPortCount = probe.getPortCount();
    } catch (const RtMidiError& e) {
        e.printMessage();
        if (exitOnError) std::exit(1);
        midiPortCount = 0;
        return;
    }
    for (uint32_t i = 0; i < midiPortCount; ++i) {
        try {
            auto in = std::make_unique<RtMidiIn>(RtMidi::UNSPECIFIED, "RtMidi Input Client", 100);
            in->openPort(i, "RtMidi Input");
            in->setCallback(midiCallback, this);
            midiInputs.push_back(std::move(in));
        } catch (const RtMidiError& e) {
            e.printMessage();
        }
    }
}

void StandaloneHost::stopMIDIThread() {
    for (auto& in : midiInputs) in.reset();
}

// ---------------------------------------------------------------- errors

void rtaErrorCallback(RtAudioErrorType type, const std::string& errorText) {
    if (type == RTAUDIO_WARNING || type == RTAUDIO_UNKNOWN_ERROR) return;
    // Only an existing host: during shutdown no new one may be made here.
    StandaloneHost* host = hostForErrors.load();
    if (!host) return;
    if (type == RTAUDIO_DEVICE_DISCONNECT) {
        // A device that left a stream which still runs (the JACK back end keeps its ports and
        // connects them again when the device is back): the user is told which one, and nothing
        // is recovered. The adapter reports the streams it lost only once they no longer run.
        if (std::this_thread::get_id() == host->mainThread && host->rtAudio &&
            host->rtAudio->isStreamRunning()) {
            showAudioText(host, errorText);
            return;
        }
        // One alert per loss, whoever reports it (the adapter's check, the library's thread),
        // with the first report's words.
        if (host->audioLost.exchange(true)) return;
        showAudioText(host, kServerWentAwayText, errorText);
        return;
    }
    // gatheringErrors is the main thread's; other threads never read it.
    if (std::this_thread::get_id() == host->mainThread && host->gatheringErrors) {
        host->gatheredErrors.emplace_back(type, errorText);
        return;
    }
    showAudioText(host,
                  "The audio system reported a failure, and the sound may have stopped. If it "
                  "does not come back, choose the devices again under File \u25b8 Audio "
                  "Settings\u2026",
                  errorText);
}

// ---------------------------------------------------------------- lifecycle

StandaloneHost* getStandaloneHost() {
    if (!standaloneHost) {
        standaloneHost = std::make_unique<StandaloneHost>();
        hostForErrors.store(standaloneHost.get());
    }
    return standaloneHost.get();
}

StandaloneHost* findStandaloneHost() {
    return hostForErrors.load();
}

std::shared_ptr<Clap::Plugin> getMainPlugin() {
    return plugin;
}

namespace {

// Writes the plugin's state into the settings folder. Empty when written or when there is no
// folder or no plugin to save; otherwise why not, in a sentence naming the file.
std::string saveSettingsAs(StandaloneHost* host, const std::shared_ptr<Clap::Plugin>& proxy,
                           const char* fileName) {
    if (!proxy || !proxy->clapPlugin || !proxy->clapPlugin->desc) return {};
    const std::optional<std::filesystem::path> settings = getStandaloneSettingsPath();
    if (!settings) return {};
    const std::filesystem::path dir = *settings / proxy->clapPlugin->desc->id;
    std::string reason;
    try {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        reason = ec ? ec.message() + "." : saveStateFile(*host, dir / fileName);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (reason.empty()) return {};
    return "The state could not be written to \u201c" + (dir / fileName).string() +
           "\u201d: " + reason;
}

} // namespace

std::shared_ptr<Clap::Plugin> mainCreatePlugin(const clap_plugin_entry* pluginEntry,
                                               const std::string& pluginId, uint32_t pluginIndex,
                                               int, const char* const* argv) {
    entry = pluginEntry;
    if (!pluginEntry) return {};
    const char* path = argv && argv[0] ? argv[0] : "";
    pluginEntry->init(path);
    const auto* factory =
        static_cast<const clap_plugin_factory*>(pluginEntry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory) return {};
    StandaloneHost* host = getStandaloneHost();

    std::shared_ptr<Clap::Plugin> created =
        !pluginId.empty() ? Clap::Plugin::createInstance(factory, pluginId, host)
                          : Clap::Plugin::createInstance(factory, size_t(pluginIndex), host);
    plugin = created;
    if (!plugin) return {};
    host->pluginProxy = plugin;
    plugin->initialize();

    if (plugin->clapPlugin && plugin->clapPlugin->desc) {
        if (const std::optional<std::filesystem::path> settings = getStandaloneSettingsPath()) {
            const std::filesystem::path dir = *settings / plugin->clapPlugin->desc->id;
            try {
                std::filesystem::create_directories(dir);
                host->saveStandaloneAndPluginSettings(dir, "defaults.tarnwell");
            } catch (const std::exception&) {
            }
            try {
                const auto status = std::filesystem::status(dir / "settings.tarnwell");
                if (status.type() != std::filesystem::file_type::none &&
                    status.type() != std::filesystem::file_type::not_found)
                    host->settingsNotice = loadSettingsAtStart(*host, dir);
            } catch (const std::exception&) {
            }
        }
    }
    return plugin;
}

void mainStartAudio() {
    StandaloneHost* host = getStandaloneHost();
    if (!plugin || !plugin->clapPlugin) {
        // Nothing to play: say so once, start nothing.
        showAudioText(host, kNoPluginMessage);
        return;
    }
    host->audioWanted = true;
    host->startMIDIThread();
    host->startAudioThread();
}

void mainServiceRequests() {
    if (standaloneHost) standaloneHost->serviceRequests();
}

std::string mainFinish() {
    std::string saveFailure;
    std::optional<QuitWatchdog> watchdog;
    if (standaloneHost && plugin) {
        StandaloneHost* host = standaloneHost.get();
        host->audioWanted = false;
        // The state first, while the plugin still plays: nothing the audio side does from here
        // on can lose it (the plugin saves its state on the main thread while it processes).
        saveFailure = saveSettingsAs(host, plugin, "settings.tarnwell");
        if (!saveFailure.empty()) std::fprintf(stderr, "%s\n", saveFailure.c_str());
        // Everything below may wait for an audio or MIDI server; the watchdog bounds it all,
        // the host's destruction (which closes the stream and the MIDI clients) included.
        watchdog.emplace(quitBound);
        host->stopAudioThread();
        host->stopMIDIThread();
        if (host->pluginStarted) {
            plugin->stop_processing();
            plugin->deactivate();
            host->pluginStarted = false;
        }
    }
    plugin.reset();
    hostForErrors.store(nullptr);
    std::unique_ptr<StandaloneHost> dying = std::move(standaloneHost);
    dying.reset();
    if (entry) {
        const clap_plugin_entry* e = entry;
        entry = nullptr;
        e->deinit();
    }
    return saveFailure;
}

int mainWait() {
    StandaloneHost* host = standaloneHost.get();
    if (!host || !host->running.load()) return 0;
    while (host->running.load()) std::this_thread::sleep_for(std::chrono::seconds(1));
    return 0;
}

} // namespace pellwick::tarnwell::standalone
