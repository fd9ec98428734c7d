#pragma once

// The Vellomire CLAP plugin object: the FXCore emulator running the pedal's firmware, its
// eighteen parameters, the built-in programs grouped into banks and modes, a custom program slot
// filled from saved state, the sample-accurate processing loop, the MIDI control-change map, the
// editor's parameter-change queue and the "FXC1" state stream.
//
// Threads. CLAP calls this object from two threads: the main thread (lifecycle, parameter info,
// state, flush while not processing, on_main_thread, and the editor) and the audio thread
// (process, reset). Everything both threads touch is an atomic or lives in a fixed ring; the
// audio thread never allocates, frees or waits.

#include "control_names.h"
#include "embedded_resources.h"
#include "fxcore_core.h"
#include "fxcore_program.h"
#include "param_ids.h"

#include <clap/clap.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace fxcoreplug {

class PanelEditor;
class GuiRunLoop;

// One editor change waiting for the host. flags: bit 0 gesture begin, bit 1 value, bit 2
// gesture end; several may be set in one entry.
struct GuiChange {
    std::uint32_t paramId = 0;
    double value = 0.0; // plain value of a value entry; 0.0 in gesture-only entries
    std::uint8_t flags = 0;
};

// One slot of the editor-to-host ring. The producer writes paramId and flags before it
// publishes the slot and never again until the consumer has released it. `value` of a
// value-only entry may still be raised by the producer after publication (coalescing): the
// producer stores the value and then looks at `taken`, the consumer sets `taken` and then loads
// the value, all sequentially consistent, so either the consumer reads the newest value or the
// producer sees `taken` and queues a new entry.
struct GuiSlot {
    std::uint32_t paramId = 0;
    std::uint8_t flags = 0;
    std::atomic<double> value{0.0};
    std::atomic<bool> taken{false};
};

inline constexpr std::uint8_t kGuiGestureBegin = 1;
inline constexpr std::uint8_t kGuiValue = 2;
inline constexpr std::uint8_t kGuiGestureEnd = 4;

class FXCorePlugin {
public:
    // One row of the fixed parameter table.
    struct ParamDef {
        std::uint32_t id;
        const char* name;   // default name; the active program's panel description may rename it
        const char* module; // default group text
        double min;
        double max;
        double def;
        std::uint32_t flags; // CLAP_PARAM_* flags
    };

    // Programs that share a name apart from a numeric "_<mode>" suffix form one bank: Program
    // picks the bank, Mode the entry of `modes`.
    struct Bank {
        std::string name;
        std::vector<std::int32_t> modes; // program slot per mode; never empty, no negative entry
    };

    // The part of the program catalogue that a state load may replace while audio runs: the
    // custom program and the bank list. Immutable once published; see the hand-over members.
    struct ProgramSet {
        std::unique_ptr<fxcore::FXCoreProgram> custom; // null until a custom program loads
        std::vector<Bank> banks;
    };

    // Builds everything from the built-in program table. `host` may be null.
    explicit FXCorePlugin(const clap_host* host);
    // Same, from another program table (`count` rows); the custom slot's index is `count`.
    FXCorePlugin(const clap_host* host, const EmbeddedProgram* table, int count);
    ~FXCorePlugin();
    FXCorePlugin(const FXCorePlugin&) = delete;
    FXCorePlugin& operator=(const FXCorePlugin&) = delete;

    // The record the host holds; plugin_data points back at this object.
    clap_plugin plugin{};

    // ---- lifecycle (main thread unless noted) ----
    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate() {}
    void reset(); // audio thread
    void onMainThread();

    // ---- parameter table and values ----
    static const std::vector<ParamDef>& paramDefs();
    static const ParamDef* defFor(std::uint32_t id);
    // The live value cell of `id`, null for an id outside the table.
    std::atomic<double>* slotFor(std::uint32_t id);
    double paramValue(std::uint32_t id) const; // 0.0 for an unknown id; any thread
    void setParamFromGui(std::uint32_t id, double value);

    std::uint32_t paramsCount() const { return static_cast<std::uint32_t>(paramDefs().size()); }
    bool paramsValue(std::uint32_t id, double* value) const;
    bool paramsInfo(std::uint32_t index, clap_param_info* info) const;
    bool paramsValueToText(std::uint32_t id, double value, char* buffer, std::uint32_t size) const;
    bool paramsTextToValue(std::uint32_t id, const char* text, double* value) const;

    // ---- programs and banks (main-thread readers see the newest bank list) ----
    int resolveProgramIndex() const;
    void applyProgramIfChanged(); // audio thread: the program check of the processing loop
    void requestParamRescan();
    bool loadCustomHex(const std::string& hex, const std::string& name, std::string& error);
    std::string programName(int slot) const;
    std::string bankName(int bank) const;
    int modeCountFor(int bank) const;
    int bankCount() const;
    const ControlNames& activeControlNames() const;
    int activeProgramSlot() const { return activeProgram.load(std::memory_order_acquire); }
    int customSlot() const { return builtinCount; }

    // Groups programs into banks by the numeric suffix of their names; `programs[k]` may be null
    // (an empty slot). Gaps in a bank's modes take the bank's first loaded program.
    static std::vector<Bank>
    groupIntoBanks(const std::vector<const fxcore::FXCoreProgram*>& programs);

    // ---- audio ----
    clap_process_status process(const clap_process* process); // audio thread
    // Applies one input event that has no sample position (beyond a block, or from a flush).
    void handleEvent(const clap_event_header* event);
    // Stores a clamped value and reports it to the host while an output list is set.
    void emitParamChange(std::uint32_t id, double value);

    // ---- MIDI control changes (thread of process or flush) ----
    void handleMidi(const clap_event_midi* event);
    void midiTapSwitch(int index);
    static std::uint32_t switchParamId(int index);

    // ---- editor interface (main thread) ----
    void guiSetParam(std::uint32_t id, double normalized);
    void guiSetParamValue(std::uint32_t id, double plain);
    void guiBeginGesture(std::uint32_t id);
    void guiEndGesture(std::uint32_t id);
    void triggerSwitch(int index);
    // Queues one change for the host and asks it to flush. A value-only entry of a continuous
    // (not stepped) parameter replaces the value of that parameter's value entry still waiting
    // with no gesture entry of it behind, so a drag of any length between two flushes costs one
    // slot and the host gets its last value. Nothing is dropped:
    // what the ring cannot take waits in order on the main thread (guiOverflow) and moves in at
    // the next push or editor tick.
    void pushGuiChange(std::uint32_t id, double value, std::uint8_t flags);
    // Main thread: moves waiting changes into the ring as far as it has room and asks the host
    // to flush when something moved.
    void moveGuiOverflow();
    std::size_t guiOverflowSize() const { return guiOverflow.size(); }
    void drainGuiQueue(const clap_output_events* out);
    void paramsFlush(const clap_input_events* in, const clap_output_events* out);
    void fetchOutputPeaks(float* out);

    // ---- gui (main thread) ----
    bool guiIsApiSupported(const char* api, bool isFloating) const;
    bool guiCreate(const char* api, bool isFloating);
    void guiDestroy();
    bool guiSetParent(const clap_window* window);
    bool guiGetSize(std::uint32_t* width, std::uint32_t* height) const;
    // The desktop's scale (X11 knows none of its own: the host tells it). Sizes are then in
    // pixels at that scale; the pictures come from their "@2x" variants.
    bool guiSetScale(double scale);
    // Map and unmap an open editor's window; true when an editor exists (show), always (hide).
    bool guiShow();
    bool guiHide();
    // A left click at (x, y) points on the open editor; nothing without one.
    void guiClickForTesting(double x, double y);
    void guiOnTimer(clap_id timerId);
    void guiOnFd(int fd, clap_posix_fd_flags_t flags);
    PanelEditor* guiEditor() const { return editor.get(); }

    // ---- state (main thread) ----
    bool stateSave(const clap_ostream* stream) const;
    bool stateLoad(const clap_istream* stream);

    // ---- ports and tail ----
    static bool audioPortsInfo(std::uint32_t index, bool isInput, clap_audio_port_info* info);
    static bool notePortsInfo(std::uint32_t index, bool isInput, clap_note_port_info* info);
    // Samples the output may go on sounding after the input falls silent: the longest reverb
    // tail of the built-in programs (10 s at the active rate), or 32768 before any activation,
    // when no rate is known yet. Main thread.
    std::uint32_t tailGet() const;

    double currentSampleRate() const { return sampleRate; }

    // The emulator. Audio thread; the editor takes the averaged user-output duty from it.
    fxcore::FXCoreCore core;

private:
    // What the per-sample path works from. Rebuilt at block start, after every sample that
    // carried events and after every MIDI pulse that ends, so the loop itself never reads a
    // parameter. Kept across blocks: while a state load is under way the previous one stays.
    struct ControlSnapshot {
        float potValues[kPotCount] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        std::uint32_t switchBits = 0x7F; // active low, laid out like the pin word
        float inputGain = 1.0f;
        float outputGain = 1.0f;
        int outputPair = 0; // index of the first emulator output of the monitored pair
    };

    // Marks the main thread's change of a whole selection (a state load, a custom program
    // load): `selectionSeq` is odd from construction to destruction of the guard.
    class SelectionChange {
    public:
        explicit SelectionChange(std::atomic<std::uint32_t>& s) : seq(s) {
            seq.fetch_add(1, std::memory_order_acq_rel);
        }
        ~SelectionChange() { seq.fetch_add(1, std::memory_order_release); }
        SelectionChange(const SelectionChange&) = delete;
        SelectionChange& operator=(const SelectionChange&) = delete;

    private:
        std::atomic<std::uint32_t>& seq;
    };

    void buildPrograms(const EmbeddedProgram* table, int count);
    // A custom program load in two steps: the HEX text is parsed and the new set built with no
    // effect on playback (null and `error` set when the text does not load); the commit then
    // publishes it, inside a SelectionChange. `loadedBank` receives the "(loaded)" bank's index.
    std::unique_ptr<ProgramSet> prepareCustomSet(const std::string& hex, const std::string& name,
                                                 std::string& error, int& loadedBank) const;
    void commitCustomSet(std::unique_ptr<ProgramSet> set, const std::string& hex,
                         const std::string& name);
    // True when no selection change overlapped the reads made since `seq` was loaded.
    bool selectionUnchangedSince(std::uint32_t seq);
    int resolveProgramIndex(const ProgramSet& set) const;
    const fxcore::FXCoreProgram* programAt(int slot, const ProgramSet& set) const;
    bool adoptPendingSet(); // false: a new set waits for a free hand-back slot
    void publishSet(std::unique_ptr<ProgramSet> set);
    void collectRetiredSets();
    // Stores `value` clamped to the row's range. NaN is refused (returns false, value kept).
    bool storeClamped(std::uint32_t id, double value, double* stored = nullptr);
    // Takes up the control values into `controls` and hands the pots to the emulator.
    void refreshControls();
    void pushParamEvent(const clap_output_events* out, std::uint32_t id, double value) const;
    void pushGestureEvent(const clap_output_events* out, std::uint32_t id, bool begin) const;
    // Pulse length in samples, `rate` × `seconds` truncated, at least `minimum`.
    static std::int32_t pulseSamples(double rate, double seconds, std::int32_t minimum);

    const clap_host* host = nullptr;

    // Output list of the process or flush call under way, else null. Thread of that call.
    const clap_output_events* outEvents = nullptr;

    // MIDI switch-pulse countdowns in samples (SW0..SW4, TAP); thread of process/flush.
    std::array<std::int32_t, kPulseSwitchCount> midiPulse{};

    // Built-in program slots 0..builtinCount-1, fixed after construction (null: failed to load).
    // The custom slot (index builtinCount) lives in the published ProgramSet.
    std::vector<std::unique_ptr<fxcore::FXCoreProgram>> programs;
    int builtinCount = 0;
    // Parsed panel description per slot, custom slot included (a default record). Never resized
    // after construction, so references handed out stay valid.
    std::vector<ControlNames> controlNames;

    // ---- ProgramSet hand-over between the main thread and the audio thread ----
    // The main thread publishes a new set into `pendingSet` (an un-adopted set it finds there
    // is its own again and is freed at once). The audio thread adopts it at its program check,
    // making it `audioSet`, and hands the set it stops using back through `retiredSets`, which
    // the main thread empties (state load, on_main_thread, destroy). With all retired slots
    // occupied the audio thread postpones adoption; the main thread empties them before every
    // publication, so at most two can fill between two collections.
    std::atomic<ProgramSet*> pendingSet{nullptr};
    ProgramSet* audioSet = nullptr; // audio thread; owns its set
    std::array<std::atomic<ProgramSet*>, 4> retiredSets{};
    ProgramSet* latestSet = nullptr; // main thread's view: the newest published set (not owned)

    // Odd while the main thread changes the selection (Program, Mode, the program set and the
    // other values a state carries). The audio thread reads the selection and the controls
    // between two loads of it and keeps what it had when they differ or are odd, so a block
    // plays the old selection or the complete new one. Only the main thread changes it.
    std::atomic<std::uint32_t> selectionSeq{0};
    ControlSnapshot controls; // audio thread

    std::atomic<std::int32_t> activeProgram{0};    // slot last applied; read anywhere
    std::atomic<bool> rescanPending{false};        // set by the audio thread, taken by main
    std::atomic<std::int32_t> appliedProgram{-1};  // audio thread; main stores -1 to force an apply
    std::atomic<std::int32_t> customGeneration{0}; // bumped by main after each custom load
    std::int32_t appliedGeneration = 0;            // audio thread

    std::string customHex;  // main thread: written to the state stream
    std::string customName; // main thread

    // Plain parameter values in table order, each read and written whole by every thread.
    std::array<std::atomic<double>, kParamCount> values{};

    double sampleRate = 48000.0; // set by activate while no processing runs
    bool activated = false;      // main thread: true once activate has run

    // Switch presses asked for by the editor: bits 0..5 = SW0..SW4, TAP. Editor ORs, process
    // takes the whole mask.
    std::atomic<std::int32_t> guiPulseMask{0};
    std::array<std::int32_t, kPulseSwitchCount> guiPulse{}; // audio thread countdowns

    // Largest absolute output since the last fetchOutputPeaks. Audio raises, editor takes.
    std::atomic<float> peakL{0.0f};
    std::atomic<float> peakR{0.0f};

    // Editor-to-host parameter-change ring. Producer: the editor on the main thread (the gui*
    // calls and pushGuiChange). Consumer: process, or params flush (CLAP never runs both at
    // once). Holds 255 entries; when full, further changes wait in guiOverflow (main thread)
    // and nothing is lost. Each index is stored with release by its owner and loaded with
    // acquire by the other side; a slot's value follows the rule of GuiSlot.
    std::array<GuiSlot, 256> guiQueue{};
    std::atomic<std::uint64_t> guiQueueWrite{0}; // producer-owned
    std::atomic<std::uint64_t> guiQueueRead{0};  // consumer-owned
    // Producer only: per parameter (table order) the ring slot of its value-only entry that may
    // still be raised, or -1.
    std::array<std::int32_t, kParamCount> guiOpenValue = filledOpenValue();
    std::deque<GuiChange> guiOverflow; // producer only: changes waiting for room in the ring
    static std::array<std::int32_t, kParamCount> filledOpenValue() {
        std::array<std::int32_t, kParamCount> a{};
        a.fill(-1);
        return a;
    }
    bool enqueueGuiChange(const GuiChange& c); // false: the ring is full
    bool moveGuiOverflowQuietly();             // true when something moved; asks for no flush

    // The editor's host run loop and the editor, from gui create to gui destroy; main thread.
    // The destructor deletes the editor before anything else.
    std::unique_ptr<GuiRunLoop> guiLoop;
    std::unique_ptr<PanelEditor> editor;
};

// The plugin descriptor, the same record the factory hands out.
const clap_plugin_descriptor* descriptor();

// Reads one length-prefixed string of the state stream: uint32 length (at most 16 MiB, larger is
// refused), then that many bytes. False when the stream ends or fails first.
bool readStr(const clap_istream* stream, std::string& out);

} // namespace fxcoreplug
