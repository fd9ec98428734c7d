#pragma once

// The "Audio/MIDI Settings" window: output device, input device (or none) and sample rate for the
// host's audio stream. OK restarts the stream on the choice; the running devices are remembered
// by the device-preference watcher once the stream runs on them. The MIDI section is a
// placeholder. Each window lives until it is closed and then deletes itself.

#include "standalone_host.h"

#include <gtk/gtk.h>

#include <functional>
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

    // Builds the controls and fills the three lists from the host, once.
    void setupContents();
    void resetSampleRateSelection();
    void onSourceMenuChanged();
    void okButtonPressed();
    void defaultButtonPressed();
    void cancelButtonPressed();

    void center();
    void makeKeyAndOrderFront();
    GtkWindow* gtkWindow() const { return window; }

private:
    ~AudioSettingsWindow() = default; // deleted from the window's "destroy" signal only
    static void onDestroy(GtkWidget*, gpointer self);

    void close();
    GtkWidget* addLabel(const char* text, int x, int y, int width, int height);
    void place(GtkWidget* widget, int x, int y, int width, int height);
    // Selects the given item of a list with its "changed" handler held back.
    void selectQuietly(GtkWidget* list, int index);
    // The device an item stands for (the running stand-in for an absent choice); null for none.
    const DeviceInfo* outputFor(int item) const;
    const DeviceInfo* inputFor(int item) const;

    GtkWindow* window = nullptr;
    GtkWidget* content = nullptr; // GtkFixed, top-left origin
    GtkWidget* outputSelection = nullptr;
    GtkWidget* inputSelection = nullptr;
    GtkWidget* sampleRateSelection = nullptr;
    std::vector<DeviceInfo> outDevices;
    std::vector<DeviceInfo> inDevices;
    // The item that stands for the chosen device when it is not connected (-1: none). Choosing
    // it keeps the user's choice; the stand-in that runs now keeps running.
    int absentOutputItem = -1;
    int absentInputItem = -1;
    std::function<void()> onClosed;
};

} // namespace pellwick::tarnwell::standalone
