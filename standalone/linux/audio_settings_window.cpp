#include "audio_settings_window.h"

#include "sample_rate_choice.h"

#include <cstdlib>
#include <string>

namespace pellwick::tarnwell::standalone {

namespace {

constexpr int kContentWidth = 400;
constexpr int kContentHeight = 360;

void onSourceChanged(GtkComboBox*, gpointer self) {
    static_cast<AudioSettingsWindow*>(self)->onSourceMenuChanged();
}
void onOk(GtkButton*, gpointer self) {
    static_cast<AudioSettingsWindow*>(self)->okButtonPressed();
}
void onCancel(GtkButton*, gpointer self) {
    static_cast<AudioSettingsWindow*>(self)->cancelButtonPressed();
}
void onDefault(GtkButton*, gpointer self) {
    static_cast<AudioSettingsWindow*>(self)->defaultButtonPressed();
}

// Return answers OK and Escape Cancel wherever the keyboard is in the window (a focused list
// would open itself on Return), except that Return on a focused button presses that button. An
// open list's menu has the keyboard to itself, so there these keys only close the list.
gboolean onKeyPress(GtkWidget* window, GdkEventKey* event, gpointer self) {
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) return FALSE;
    auto* settings = static_cast<AudioSettingsWindow*>(self);
    switch (event->keyval) {
    case GDK_KEY_Escape:
        settings->cancelButtonPressed();
        return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
        GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(window));
        // A list's own button is a GtkButton too.
        if (focused && GTK_IS_BUTTON(focused) &&
            !gtk_widget_get_ancestor(focused, GTK_TYPE_COMBO_BOX))
            return FALSE;
        settings->okButtonPressed();
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

AudioSettingsWindow::AudioSettingsWindow(std::function<void()> closed)
    : onClosed(std::move(closed)) {
    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(window, kContentWidth, kContentHeight);
    gtk_window_set_resizable(window, TRUE);
    content = gtk_fixed_new();
    gtk_widget_set_size_request(content, kContentWidth, kContentHeight);
    gtk_container_add(GTK_CONTAINER(window), content);
    g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), this);
    // Runs before the window's own key handling; keys with Ctrl pass on to the shortcuts.
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), this);
}

void AudioSettingsWindow::onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<AudioSettingsWindow*>(data);
    const auto closed = std::move(self->onClosed);
    delete self;
    if (closed) closed();
}

// Frames are given with the origin at the bottom left, as the layout was drawn; GtkFixed counts
// from the top left.
void AudioSettingsWindow::place(GtkWidget* widget, int x, int y, int width, int height) {
    gtk_widget_set_size_request(widget, width, height);
    gtk_fixed_put(GTK_FIXED(content), widget, x, kContentHeight - y - height);
}

GtkWidget* AudioSettingsWindow::addLabel(const char* text, int x, int y, int width, int height) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    place(label, x, y, width, height);
    return label;
}

void AudioSettingsWindow::selectQuietly(GtkWidget* list, int index) {
    g_signal_handlers_block_by_func(list, reinterpret_cast<gpointer>(onSourceChanged), this);
    gtk_combo_box_set_active(GTK_COMBO_BOX(list), index);
    g_signal_handlers_unblock_by_func(list, reinterpret_cast<gpointer>(onSourceChanged), this);
}

void AudioSettingsWindow::setupContents() {
    gtk_window_set_title(window, "Audio/MIDI Settings");

    GtkWidget* ok = gtk_button_new_with_label("OK");
    place(ok, 240, 0, 80, 30);
    g_signal_connect(ok, "clicked", G_CALLBACK(onOk), this);
    gtk_widget_set_can_default(ok, TRUE);
    gtk_window_set_default(window, ok);
    addLabel("Output", 10, 320, 200, 30);
    addLabel("Sample Rate", 10, 285, 200, 30);
    addLabel("Input", 10, 250, 200, 30);
    GtkWidget* reset = gtk_button_new_with_label("Reset to System Default");
    place(reset, 95, 215, 300, 30);
    g_signal_connect(reset, "clicked", G_CALLBACK(onDefault), this);
    place(gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 10, 205, 380, 1);
    addLabel("MIDI", 10, 165, 200, 30);
    addLabel("Coming Soon", 100, 165, 200, 30);

    StandaloneHost* host = getStandaloneHost();
    // With no stream running, look for the audio systems again: a server started after the
    // application (or after the last one went away) is found.
    host->reprobeAudioSystems();

    // Output list: item i is outDevices[i]. The last device with the running id is selected,
    // else the first item (a pop-up button's own default).
    outputSelection = gtk_combo_box_text_new();
    outDevices = host->getOutputAudioDevices();
    // Without the running device in the list (no stream ran on this system yet), the system's
    // default is shown.
    int selected = outDevices.empty() ? -1 : 0;
    for (std::size_t i = 0; i < outDevices.size(); ++i)
        if (outDevices[i].isDefaultOutput) selected = static_cast<int>(i);
    for (std::size_t i = 0; i < outDevices.size(); ++i) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(outputSelection),
                                       outDevices[i].name.c_str());
        if (outDevices[i].ID == host->outputDeviceId) selected = static_cast<int>(i);
    }
    const auto listed = [](const std::vector<DeviceInfo>& list, const std::string& name) {
        for (const DeviceInfo& d : list)
            if (d.name == name) return true;
        return false;
    };
    // A chosen device that is not connected shows as such, selected: the choice is the user's
    // until they pick another.
    if (const std::string chosen = host->chosenOutputName();
        !chosen.empty() && !listed(outDevices, chosen)) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(outputSelection),
                                       (chosen + " (not connected)").c_str());
        absentOutputItem = selected = static_cast<int>(outDevices.size());
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(outputSelection), selected);
    g_signal_connect(outputSelection, "changed", G_CALLBACK(onSourceChanged), this);

    // Input list: item 0 is "No Input", item i is inDevices[i - 1]. The recorded input id counts
    // whether or not the input is in use.
    inputSelection = gtk_combo_box_text_new();
    inDevices = host->getInputAudioDevices();
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(inputSelection), "No Input");
    // "No Input" shows only when the user chose it; otherwise, without the recorded device in
    // the list, the system's default input.
    selected = 0;
    if (!(host->wantedInputName && host->wantedInputName->empty()))
        for (std::size_t i = 0; i < inDevices.size(); ++i)
            if (inDevices[i].isDefaultInput) selected = static_cast<int>(i) + 1;
    for (std::size_t i = 0; i < inDevices.size(); ++i) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(inputSelection),
                                       inDevices[i].name.c_str());
        if (inDevices[i].ID == host->inputDeviceId) selected = static_cast<int>(i) + 1;
    }
    if (const std::string chosen = host->chosenInputName();
        !chosen.empty() && !listed(inDevices, chosen)) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(inputSelection),
                                       (chosen + " (not connected)").c_str());
        absentInputItem = selected = static_cast<int>(inDevices.size()) + 1;
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(inputSelection), selected);
    g_signal_connect(inputSelection, "changed", G_CALLBACK(onSourceChanged), this);

    sampleRateSelection = gtk_combo_box_text_new();
    resetSampleRateSelection();

    place(outputSelection, 100, 320, 290, 30);
    place(inputSelection, 100, 250, 290, 30);
    place(sampleRateSelection, 100, 285, 120, 30);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    place(cancel, 320, 0, 80, 30);
    g_signal_connect(cancel, "clicked", G_CALLBACK(onCancel), this);
    gtk_widget_show_all(content);
}

void AudioSettingsWindow::resetSampleRateSelection() {
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(sampleRateSelection));
    const int currentRate = getStandaloneHost()->streamSampleRate;

    std::vector<int> rates;
    if (const DeviceInfo* out =
            outputFor(gtk_combo_box_get_active(GTK_COMBO_BOX(outputSelection)))) {
        const DeviceInfo* in = inputFor(gtk_combo_box_get_active(GTK_COMBO_BOX(inputSelection)));
        rates = offeredSampleRates(out->sampleRates, in ? &in->sampleRates : nullptr);
    }
    // Without an output device nothing qualifies: the list stays empty and OK passes rate 0.

    int selected = rates.empty() ? -1 : 0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(sampleRateSelection),
                                       std::to_string(rates[i]).c_str());
        if (rates[i] == currentRate) selected = static_cast<int>(i);
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(sampleRateSelection), selected);
}

const AudioSettingsWindow::DeviceInfo* AudioSettingsWindow::outputFor(int item) const {
    if (item >= 0 && item < static_cast<int>(outDevices.size())) return &outDevices[item];
    if (item >= 0 && item == absentOutputItem) {
        const StandaloneHost* host = getStandaloneHost();
        for (const DeviceInfo& d : outDevices)
            if (host->useOutput && d.ID == host->outputDeviceId) return &d;
    }
    return nullptr;
}

const AudioSettingsWindow::DeviceInfo* AudioSettingsWindow::inputFor(int item) const {
    if (item >= 1 && item <= static_cast<int>(inDevices.size())) return &inDevices[item - 1];
    if (item >= 1 && item == absentInputItem) {
        const StandaloneHost* host = getStandaloneHost();
        for (const DeviceInfo& d : inDevices)
            if (host->useInput && d.ID == host->inputDeviceId) return &d;
    }
    return nullptr;
}

void AudioSettingsWindow::onSourceMenuChanged() {
    resetSampleRateSelection();
}

void AudioSettingsWindow::okButtonPressed() {
    const int outItem = gtk_combo_box_get_active(GTK_COMBO_BOX(outputSelection));
    const bool keepOutput = outItem >= 0 && outItem == absentOutputItem;
    const DeviceInfo* out = outputFor(outItem);
    const bool useOutput = out != nullptr;
    const uint32_t outputId = useOutput ? out->ID : 0;

    const int inItem = gtk_combo_box_get_active(GTK_COMBO_BOX(inputSelection));
    const bool keepInput = inItem >= 1 && inItem == absentInputItem;
    const DeviceInfo* in = inputFor(inItem);
    const bool useInput = in != nullptr;
    const uint32_t inputId = useInput ? in->ID : 0;

    int rate = 0;
    if (gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(sampleRateSelection))) {
        rate = std::atoi(text);
        g_free(text);
    }

    // Closed first: the stream change may post an alert, which must not be modal over this.
    close();
    getStandaloneHost()->chooseAudioDevices(inputId, useInput, keepInput, outputId, useOutput,
                                            keepOutput, rate);
}

void AudioSettingsWindow::defaultButtonPressed() {
    const auto [defaultIn, defaultOut, defaultRate] =
        getStandaloneHost()->getDefaultAudioInOutSampleRate();
    for (std::size_t i = 0; i < inDevices.size(); ++i)
        if (inDevices[i].ID == defaultIn) selectQuietly(inputSelection, static_cast<int>(i) + 1);
    for (std::size_t i = 0; i < outDevices.size(); ++i)
        if (outDevices[i].ID == defaultOut) selectQuietly(outputSelection, static_cast<int>(i));
    resetSampleRateSelection();

    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(sampleRateSelection));
    const int n = gtk_tree_model_iter_n_children(model, nullptr);
    for (int i = 0; i < n; ++i) {
        GtkTreeIter it;
        gchar* text = nullptr;
        if (!gtk_tree_model_iter_nth_child(model, &it, nullptr, i)) continue;
        gtk_tree_model_get(model, &it, 0, &text, -1);
        if (text && std::atoi(text) == static_cast<int>(defaultRate))
            gtk_combo_box_set_active(GTK_COMBO_BOX(sampleRateSelection), i);
        g_free(text);
    }
}

void AudioSettingsWindow::cancelButtonPressed() {
    close();
}

void AudioSettingsWindow::center() {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
}

void AudioSettingsWindow::makeKeyAndOrderFront() {
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_window_present(window);
}

void AudioSettingsWindow::close() {
    // Destruction deletes this object (onDestroy); nothing may touch members afterwards.
    gtk_widget_destroy(GTK_WIDGET(window));
}

} // namespace pellwick::tarnwell::standalone
