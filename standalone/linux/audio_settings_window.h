#pragma once

// The "Audio/MIDI Settings" window: output device, input device (or none) and sample rate for the
// host's audio stream. The window knows devices by name only: device ids belong to one audio
// object, and a recovery or a re-probe makes a new one. It follows the device lists while open
// (the host's watcher calls it every 2 s), keeping each selection by name. OK hands the choice to
// the host by name; the running devices are remembered by the device-preference watcher once the
// stream runs on them. The MIDI section is a placeholder. Each window lives until it is closed
// and then deletes itself.

#include "standalone_host.h"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace pellwick::tarnwell::standalone {

class AudioSettingsWindow {
public:
    // The device description the host's enumeration hands out.
    using DeviceInfo =
        std::decay_t<decltype(std::declval<StandaloneHost&>().getOutputAudioDevices())>::value_type;

    // A closed window: the GtkWindow (400 x 360, titled, closable, resizable, centred) exists but
    // shows nothing yet. onClosed runs once the window is gone (the object is deleted after it).
    explicit AudioSettingsWindow(std::function<void()> onClosed);
    AudioSettingsWindow(const AudioSettingsWindow&) = delete;
    AudioSettingsWindow& operator=(const AudioSettingsWindow&) = delete;

    // Builds the controls and fills the three lists from the host.
    void setupContents();
    // Fills the lists again from the host's devices of now (main thread, the host's watcher),
    // keeping what the user picked by name and the selected rate while it is offered.
    void refreshDeviceLists();
    void resetSampleRateSelection();
    void onSourceMenuChanged(GtkWidget* list);
    void okButtonPressed();
    void defaultButtonPressed();
    void cancelButtonPressed();

    void center();
    void makeKeyAndOrderFront();
    GtkWindow* gtkWindow() const { return window; }

private:
    // One device list: the output list's items are its devices, then the chosen device that is
    // not connected, if any; the input list has "No Input" first.
    struct DeviceList {
        GtkWidget* widget = nullptr;
        bool input = false;
        std::vector<DeviceInfo> devices;
        // The name behind the "NAME (not connected)" item; empty: there is none.
        std::string absent;
        // The user picked an item (by hand or with the reset button). Until then the selection
        // shows the host's choice, and an item shown for want of devices ("No Input" in an empty
        // list, or nothing) is not a choice.
        bool picked = false;
    };
    // What an item stands for: a device name, "" for "No Input", nullopt for no item.
    using Selection = std::optional<std::string>;

    ~AudioSettingsWindow(); // deleted from the window's "destroy" signal only
    static void onDestroy(GtkWidget*, gpointer self);

    void close();
    GtkWidget* addLabel(const char* text, int x, int y, int width, int height);
    void place(GtkWidget* widget, int x, int y, int width, int height);
    // Puts devices into a list and selects `keep` by name (shown as not connected when it is not
    // listed), or with no selection to keep the host's choice as the window shows it on opening.
    void fill(DeviceList& list, std::vector<DeviceInfo> devices, const Selection& keep);
    Selection selectionOf(const DeviceList& list) const;
    // The host's choice for a list: the chosen device, else the running one, else the system's
    // default (for the input "No Input" when the user chose it or there is no device).
    Selection hostChoice(const DeviceList& list) const;
    // The device whose rates the selection offers: the listed device of that name, or for an
    // absent choice the running stand-in; null for none.
    const DeviceInfo* deviceFor(const DeviceList& list) const;
    std::vector<int> offeredRates() const;
    void fillRates(const std::vector<int>& rates, int selectRate);
    static bool popupShown(GtkWidget* combo);

    GtkWindow* window = nullptr;
    GtkWidget* content = nullptr; // GtkFixed, top-left origin
    DeviceList outputs;
    DeviceList inputs;
    GtkWidget* sampleRateSelection = nullptr;
    std::vector<int> shownRates;
    // The host's device-list listener while the window is open (0: none).
    int listenerId = 0;
    std::function<void()> onClosed;
};

} // namespace pellwick::tarnwell::standalone
