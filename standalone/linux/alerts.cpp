#include "alerts.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace pellwick::tarnwell::standalone {

namespace {

// Main-thread state.
GtkWindow* s_parent = nullptr;
GtkAccelGroup* s_dialogShortcuts = nullptr;
bool s_closed = false;
std::vector<GtkDialog*> s_running;

using AlertTexts = std::pair<std::string, std::string>; // message, informative text

// The alerts posted and not yet dismissed: waiting for the main loop, or open. postAlert adds
// (any thread), the main thread removes once the alert is answered or dropped; a post finding
// its texts here is dropped. The lock is never held across a GTK call.
std::mutex s_outstandingLock;
std::set<AlertTexts> s_outstanding;
// Main thread: the posted alerts open now, and the waiting ones taken back before they showed.
std::vector<std::pair<GtkDialog*, AlertTexts>> s_shown;
std::set<AlertTexts> s_withdrawn;

void forget(const AlertTexts& alert) {
    const std::lock_guard<std::mutex> lock(s_outstandingLock);
    s_outstanding.erase(alert);
}

GtkWidget* newAlert(const AlertTexts& alert) {
    GtkWidget* dialog = gtk_message_dialog_new(s_parent, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "%s", alert.first.c_str());
    if (!alert.second.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 alert.second.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
    // The title makes the alert findable by window managers, screen readers and tests.
    gtk_window_set_title(GTK_WINDOW(dialog), alert.first.c_str());
    return dialog;
}

gboolean showPendingAlert(gpointer data) {
    const auto* alert = static_cast<AlertTexts*>(data);
    if (!s_closed && s_withdrawn.erase(*alert) == 0) {
        GtkWidget* dialog = newAlert(*alert);
        s_shown.emplace_back(GTK_DIALOG(dialog), *alert);
        runModalDialog(GTK_DIALOG(dialog));
        s_shown.erase(std::find_if(s_shown.begin(), s_shown.end(), [&](const auto& shown) {
            return shown.first == GTK_DIALOG(dialog);
        }));
        destroyDialogLater(dialog);
    }
    forget(*alert);
    return G_SOURCE_REMOVE;
}

void freePendingAlert(gpointer data) {
    delete static_cast<AlertTexts*>(data);
}

void addDialogShortcuts(GtkDialog* dialog) {
    if (!s_dialogShortcuts) return;
    // A dialog run again (the save dialog after a refused name) has them already.
    for (GSList* g = gtk_accel_groups_from_object(G_OBJECT(dialog)); g; g = g->next)
        if (g->data == s_dialogShortcuts) return;
    gtk_window_add_accel_group(GTK_WINDOW(dialog), s_dialogShortcuts);
}

} // namespace

void postAlert(const std::string& messageText, const std::string& informativeText) {
    AlertTexts alert{messageText, informativeText};
    {
        const std::lock_guard<std::mutex> lock(s_outstandingLock);
        if (!s_outstanding.insert(alert).second) return;
    }
    // g_idle_add_full is the one GLib call documented as safe from any thread.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, showPendingAlert, new AlertTexts(std::move(alert)),
                    freePendingAlert);
}

void withdrawAlert(const std::string& messageText, const std::string& informativeText) {
    const AlertTexts alert{messageText, informativeText};
    bool open = false;
    for (const auto& [dialog, texts] : s_shown)
        if (texts == alert) {
            // Ends its nested loop once control returns there; it is forgotten as if answered.
            gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
            open = true;
        }
    if (open) return;
    const std::lock_guard<std::mutex> lock(s_outstandingLock);
    if (s_outstanding.count(alert)) s_withdrawn.insert(alert);
}

void runAlertNow(const std::string& messageText, const std::string& informativeText) {
    GtkWidget* dialog = newAlert({messageText, informativeText});
    auto* d = GTK_DIALOG(dialog);
    addDialogShortcuts(d);
    s_running.push_back(d);
    gtk_dialog_run(d);
    s_running.erase(std::find(s_running.begin(), s_running.end(), d));
    destroyDialogLater(dialog);
}

void destroyDialogLater(GtkWidget* dialog) {
    gtk_widget_hide(dialog);
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer d) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(d));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(dialog), g_object_unref);
}

void setAlertParent(GtkWindow* parent) {
    s_parent = parent;
}

void setDialogShortcuts(GtkAccelGroup* shortcuts) {
    s_dialogShortcuts = shortcuts;
}

gint runModalDialog(GtkDialog* dialog) {
    if (s_closed) return GTK_RESPONSE_CANCEL;
    addDialogShortcuts(dialog);
    s_running.push_back(dialog);
    const gint response = gtk_dialog_run(dialog);
    s_running.erase(std::find(s_running.begin(), s_running.end(), dialog));
    return response;
}

void closeModalDialogs() {
    s_closed = true;
    // Answering a dialog only ends its nested loop once control returns to it; the copy keeps
    // this walk independent of the removals that follow.
    const auto running = s_running;
    for (GtkDialog* d : running) gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
}

int runningModalDialogs() {
    return static_cast<int>(s_running.size());
}

} // namespace pellwick::tarnwell::standalone
