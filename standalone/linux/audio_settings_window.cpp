#include "audio_settings_window.h"

#include "sample_rate_choice.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace pellwick::tarnwell::standalone {

namespace {

constexpr int kContentWidth = 400;
constexpr int kContentHeight = 360;
// The space the controls keep from the window's edges and between the buttons.
constexpr int kMargin = 10;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 30;

void onSourceChanged(GtkComboBox* list, gpointer self) {
    static_cast<AudioSettingsWindow*>(self)->onSourceMenuChanged(GTK_WIDGET(list));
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

AudioSettingsWindow::~AudioSettingsWindow() {
    if (listenerId != 0)
        if (StandaloneHost* host = findStandaloneHost()) host->removeDeviceListListener(listenerId);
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

void AudioSettingsWindow::setupContents() {
    gtk_window_set_title(window, "Audio/MIDI Settings");

    GtkWidget* ok = gtk_button_new_with_label("OK");
    // OK and Cancel sit in the window's bottom right corner, their right edge in line with the
    // lists'.
    place(ok, kContentWidth - 2 * (kMargin + kButtonWidth), kMargin, kButtonWidth, kButtonHeight);
    g_signal_connect(ok, "clicked", G_CALLBACK(onOk), this);
    gtk_widget_set_can_default(ok, TRUE);
    gtk_window_set_default(window, ok);
    addLabel("Output", 10, 320, 200, 30);
    addLabel("Sample Rate", 10, 285, 200, 30);
    addLabel("Input", 10, 250, 200, 30);
    GtkWidget* reset = gtk_button_new_with_label("Reset to System Default");
    // In line with the lists above it.
    place(reset, 100, 215, kContentWidth - kMargin - 100, 30);
    g_signal_connect(reset, "clicked", G_CALLBACK(onDefault), this);
    place(gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 10, 205, 380, 1);
    addLabel("MIDI", 10, 165, 200, 30);
    addLabel("Coming Soon", 100, 165, 200, 30);

    StandaloneHost* host = getStandaloneHost();
    // With no stream running, look for the audio systems again: a server started after the
    // application (or after the last one went away) is found.
    host->reprobeAudioSystems();

    outputs.widget = gtk_combo_box_text_new();
    fill(outputs, host->getOutputAudioDevices(), std::nullopt);
    g_signal_connect(outputs.widget, "changed", G_CALLBACK(onSourceChanged), this);
    inputs.widget = gtk_combo_box_text_new();
    inputs.input = true;
    fill(inputs, host->getInputAudioDevices(), std::nullopt);
    g_signal_connect(inputs.widget, "changed", G_CALLBACK(onSourceChanged), this);

    sampleRateSelection = gtk_combo_box_text_new();
    resetSampleRateSelection();

    place(outputs.widget, 100, 320, 290, 30);
    place(inputs.widget, 100, 250, 290, 30);
    place(sampleRateSelection, 100, 285, 120, 30);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    place(cancel, kContentWidth - kMargin - kButtonWidth, kMargin, kButtonWidth, kButtonHeight);
    g_signal_connect(cancel, "clicked", G_CALLBACK(onCancel), this);
    gtk_widget_show_all(content);
    // The theme's buttons may be taller than their frame (they take their own height, known once
    // they are shown): they grow upwards, so that the bottom margin stays.
    for (GtkWidget* button : {ok, cancel}) {
        int height = 0;
        gtk_widget_get_preferred_height(button, nullptr, &height);
        if (height > kButtonHeight) {
            int x = 0;
            gtk_container_child_get(GTK_CONTAINER(content), button, "x", &x, nullptr);
            gtk_fixed_move(GTK_FIXED(content), button, x, kContentHeight - kMargin - height);
        }
    }

    listenerId = host->addDeviceListListener([this] { refreshDeviceLists(); });
}

AudioSettingsWindow::Selection AudioSettingsWindow::hostChoice(const DeviceList& list) const {
    const StandaloneHost* host = getStandaloneHost();
    const std::optional<std::string>& wanted =
        list.input ? host->wantedInputName : host->wantedOutputName;
    // "No Input" shows only when the user chose it, or when there is no input to show.
    if (list.input && wanted && wanted->empty()) return std::string();
    // A chosen device shows whether or not it is connected: the choice is the user's until they
    // pick another.
    if (wanted) return *wanted;
    const std::string& running = list.input ? host->runningInputName : host->runningOutputName;
    for (const DeviceInfo& d : list.devices)
        if (!running.empty() && d.name == running) return d.name;
    for (const DeviceInfo& d : list.devices)
        if (list.input ? d.isDefaultInput : d.isDefaultOutput) return d.name;
    if (list.input) return std::string();
    if (!list.devices.empty()) return list.devices.front().name;
    return std::nullopt;
}

void AudioSettingsWindow::fill(DeviceList& list, std::vector<DeviceInfo> devices,
                               const Selection& keep) {
    list.devices = std::move(devices);
    const Selection selected = keep ? keep : hostChoice(list);
    std::vector<std::string> items;
    if (list.input) items.emplace_back("No Input");
    int active = -1;
    if (list.input && selected && selected->empty()) active = 0;
    for (const DeviceInfo& d : list.devices) {
        if (selected && d.name == *selected) active = static_cast<int>(items.size());
        items.push_back(d.name);
    }
    list.absent.clear();
    if (active < 0 && selected && !selected->empty()) {
        list.absent = *selected;
        active = static_cast<int>(items.size());
        items.push_back(*selected + " (not connected)");
    }

    // The same items: only the selection may differ. Rebuilt otherwise, quietly, so that the
    // rebuild is not taken for the user's pick.
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(list.widget));
    bool same = gtk_tree_model_iter_n_children(model, nullptr) == static_cast<int>(items.size());
    for (int i = 0; same && i < static_cast<int>(items.size()); ++i) {
        GtkTreeIter it;
        gchar* text = nullptr;
        if (gtk_tree_model_iter_nth_child(model, &it, nullptr, i))
            gtk_tree_model_get(model, &it, 0, &text, -1);
        same = text && items[size_t(i)] == text;
        g_free(text);
    }
    g_signal_handlers_block_by_func(list.widget, reinterpret_cast<gpointer>(onSourceChanged), this);
    if (!same) {
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(list.widget));
        for (const std::string& item : items)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(list.widget), item.c_str());
    }
    if (gtk_combo_box_get_active(GTK_COMBO_BOX(list.widget)) != active)
        gtk_combo_box_set_active(GTK_COMBO_BOX(list.widget), active);
    g_signal_handlers_unblock_by_func(list.widget, reinterpret_cast<gpointer>(onSourceChanged),
                                      this);
}

AudioSettingsWindow::Selection AudioSettingsWindow::selectionOf(const DeviceList& list) const {
    const int item = gtk_combo_box_get_active(GTK_COMBO_BOX(list.widget));
    if (item < 0) return std::nullopt;
    if (list.input && item == 0) return std::string();
    const int index = item - (list.input ? 1 : 0);
    if (index < static_cast<int>(list.devices.size())) return list.devices[size_t(index)].name;
    if (!list.absent.empty()) return list.absent;
    return std::nullopt;
}

const AudioSettingsWindow::DeviceInfo*
AudioSettingsWindow::deviceFor(const DeviceList& list) const {
    const Selection name = selectionOf(list);
    if (!name || name->empty()) return nullptr;
    for (const DeviceInfo& d : list.devices)
        if (d.name == *name) return &d;
    // An absent choice: the stand-in that runs now keeps running, at its rates.
    const StandaloneHost* host = getStandaloneHost();
    const std::string& running = list.input ? host->runningInputName : host->runningOutputName;
    for (const DeviceInfo& d : list.devices)
        if (!running.empty() && d.name == running) return &d;
    return nullptr;
}

bool AudioSettingsWindow::popupShown(GtkWidget* combo) {
    gboolean shown = FALSE;
    g_object_get(combo, "popup-shown", &shown, nullptr);
    return shown != FALSE;
}

void AudioSettingsWindow::refreshDeviceLists() {
    StandaloneHost* host = getStandaloneHost();
    if (!host->refreshAudioSystemsForLists()) return;
    // A list whose pop-up is open is left alone until the next look: the user is choosing in it.
    for (DeviceList* list : {&outputs, &inputs}) {
        if (popupShown(list->widget)) continue;
        std::vector<DeviceInfo> devices =
            list->input ? host->getInputAudioDevices() : host->getOutputAudioDevices();
        fill(*list, std::move(devices), list->picked ? selectionOf(*list) : std::nullopt);
    }
    if (popupShown(sampleRateSelection)) return;
    const std::vector<int> rates = offeredRates();
    if (rates == shownRates) return;
    // The rate shown stays while it is offered; otherwise the rule of a new device pair.
    int keep = 0;
    if (gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(sampleRateSelection))) {
        keep = std::atoi(text);
        g_free(text);
    }
    if (std::find(rates.begin(), rates.end(), keep) == rates.end())
        keep = getStandaloneHost()->streamSampleRate;
    fillRates(rates, keep);
}

std::vector<int> AudioSettingsWindow::offeredRates() const {
    // Without an output device nothing qualifies: the list stays empty and OK passes rate 0.
    const DeviceInfo* out = deviceFor(outputs);
    if (!out) return {};
    const DeviceInfo* in = deviceFor(inputs);
    return offeredSampleRates(out->sampleRates, in ? &in->sampleRates : nullptr);
}

void AudioSettingsWindow::fillRates(const std::vector<int>& rates, int selectRate) {
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(sampleRateSelection));
    int selected = rates.empty() ? -1 : 0;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(sampleRateSelection),
                                       std::to_string(rates[i]).c_str());
        if (rates[i] == selectRate) selected = static_cast<int>(i);
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(sampleRateSelection), selected);
    shownRates = rates;
}

void AudioSettingsWindow::resetSampleRateSelection() {
    fillRates(offeredRates(), getStandaloneHost()->streamSampleRate);
}

void AudioSettingsWindow::onSourceMenuChanged(GtkWidget* list) {
    (list == inputs.widget ? inputs : outputs).picked = true;
    resetSampleRateSelection();
}

void AudioSettingsWindow::okButtonPressed() {
    // By name, resolved by the host on the audio object of now. A list the user left alone
    // passes what it shows, except an item shown for want of devices (an empty output list,
    // "No Input" the user did not pick) or the remembered choice that is not connected: those
    // keep the remembered choice.
    Selection output = selectionOf(outputs);
    if (!outputs.picked && output && *output == outputs.absent) output = std::nullopt;
    Selection input = selectionOf(inputs);
    if (!inputs.picked && input && (input->empty() || *input == inputs.absent))
        input = std::nullopt;

    int rate = 0;
    if (gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(sampleRateSelection))) {
        rate = std::atoi(text);
        g_free(text);
    }

    // Closed first: the stream change may post an alert, which must not be modal over this.
    close();
    getStandaloneHost()->chooseAudioDevices(input, output, rate);
}

void AudioSettingsWindow::defaultButtonPressed() {
    // The defaults come as ids of the audio object of now: the lists are read again from the
    // same object, and the defaults picked from them by name.
    StandaloneHost* host = getStandaloneHost();
    if (!host->refreshAudioSystemsForLists()) return;
    const auto [defaultIn, defaultOut, defaultRate] = host->getDefaultAudioInOutSampleRate();
    const std::vector<DeviceInfo> ins = host->getInputAudioDevices();
    const std::vector<DeviceInfo> outs = host->getOutputAudioDevices();
    for (const DeviceInfo& d : ins)
        if (d.ID == defaultIn) {
            fill(inputs, ins, d.name);
            inputs.picked = true;
        }
    for (const DeviceInfo& d : outs)
        if (d.ID == defaultOut) {
            fill(outputs, outs, d.name);
            outputs.picked = true;
        }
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
