#pragma once

// The plugin's editor: the pedal's panel for the program active when it opens. Knobs, toggles
// and footswitches drive the plugin's parameters, gestures and switch pulses; a 33 ms timer
// moves them to values changed elsewhere and lights the LEDs from the firmware's user outputs.
//
// Threads: everything here runs on the host's main thread (the CLAP gui calls, the toolkit's
// event dispatch and the timer), alongside the audio thread, which it reaches only through the
// plugin's editor calls and the emulator's duty hand-over.

#include "led_view.h"
#include "panel_layouts.h"
#include "rotary_knob.h"
#include "switch_views.h"

#include "vstgui/vstgui.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fxcoreplug {

class FXCorePlugin;
struct EmbeddedImage;

class PanelEditor : public VSTGUI::IControlListener {
public:
    struct ToggleBinding {
        ToggleView* view = nullptr;
        std::int32_t kind = 0; // ControlNames::Slot: SwToggle, PotToggle or Mode
        std::int32_t pot = 0;  // pot index 0..5 of the place
        std::int32_t swA = -1; // SW-TOGGLE: switch the up position turns on, or -1
        std::int32_t swB = -1; // SW-TOGGLE: switch the down position turns on, or -1
    };

    // Builds nothing: the panel is made by open.
    explicit PanelEditor(FXCorePlugin& plugin);
    ~PanelEditor() override;
    PanelEditor(const PanelEditor&) = delete;
    PanelEditor& operator=(const PanelEditor&) = delete;

    // Builds the panel inside `parent` (an X11 window id) on the current run loop. False, with
    // the editor left closed, when the window cannot be made (no display, an unknown parent, a
    // host that drives neither timers nor fds, or one that offers them and refuses the editor's
    // timer or fd); a later open may try again. When already open, the window moves into
    // `parent` (false, staying where it was, when the server refuses); a window the server
    // destroyed (with the host's old window) is built anew in `parent`.
    bool open(void* parent);
    void close();
    bool isOpen() const { return frame != nullptr; }
    // Maps or unmaps the open window (the host's show and hide); a hidden editor keeps following
    // the plugin but draws nothing until shown.
    void setVisible(bool visible);

    // 394 x 722 times the scale, rounded.
    void getSize(std::uint32_t& width, std::uint32_t& height) const;
    // s > 0, else 1.0 (NaN too); zooms an open frame.
    void setScale(double s);
    double getScale() const { return scale; }

    void buildControls();
    void syncFromPlugin();
    void onTimer();
    // A left press and release at (x, y) points, dispatched to the open frame.
    void clickAt(double x, double y);

    void valueChanged(VSTGUI::CControl* control) override;
    void controlBeginEdit(VSTGUI::CControl* control) override;
    void controlEndEdit(VSTGUI::CControl* control) override;

    using ImageLookup = const EmbeddedImage* (*)(const char* name) noexcept;
    // The named picture at the best scale the image table holds ("@3x", then "@2x", then the
    // bare name), its scale factor set so that it measures in points; null when missing or
    // undecodable. With `invert`, every pixel that is not fully transparent gets its colour
    // complemented. Without `invert`, a picture of the built-in table is decoded once per
    // process and shared (shared_pictures.h): read-only.
    static VSTGUI::SharedPointer<VSTGUI::CBitmap> loadImage(const char* name, bool invert);
    static VSTGUI::SharedPointer<VSTGUI::CBitmap> loadImage(const char* name, bool invert,
                                                            ImageLookup lookup);

    // ---- inspection, for tests and benchmarks ----
    VSTGUI::CFrame* getFrame() const { return frame; }
    const std::vector<VSTGUI::CControl*>& getControls() const { return controls; }
    const std::vector<ToggleBinding>& getToggles() const { return toggles; }
    LedView* getLed(int i) const { return (i == 0 || i == 1) ? leds[i] : nullptr; }
    VSTGUI::CVSTGUITimer* getTimer() const { return timer; }
    VSTGUI::CControl* getEditing() const { return editing; }
    std::size_t frameCacheSize() const { return frameCache.size(); }

private:
    void addToggle(const KnobSpec& place, std::int32_t kind, std::int32_t swA, std::int32_t swB);
    const ToggleBinding* bindingOf(VSTGUI::CControl* c) const;

    FXCorePlugin& plugin;
    VSTGUI::CFrame* frame = nullptr;
    VSTGUI::CVSTGUITimer* timer = nullptr;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> backgroundBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> leftFootswitchBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> rightFootswitchBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> toggleUpBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> toggleMidBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> toggleDownBitmap;
    // "<image>@<size>" -> rotation frames, shared with every editor in the process
    std::map<std::string, VSTGUI::SharedPointer<RotationFrames>> frameCache;
    std::vector<VSTGUI::CControl*> controls; // knobs and footswitches; the frame owns them
    VSTGUI::CControl* editing = nullptr;
    LedView* leds[2] = {nullptr, nullptr};
    std::vector<ToggleBinding> toggles;
    double scale = 1.0;
};

} // namespace fxcoreplug
