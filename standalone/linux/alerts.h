#pragma once

// Modal alerts: a GtkMessageDialog with a message text, an informative text and one "OK" button.
//
// Alerts are always posted to the main loop and shown from there: the error path can run on an
// audio or MIDI thread, and even on the main thread an alert must not open a nested loop in the
// middle of a stream change.

#include <gtk/gtk.h>

#include <string>

namespace pellwick::tarnwell::standalone {

// Safe from any thread. Shown once the main loop reaches it, unless alerts are closed by then.
// The same alert (equal message and informative texts) never stacks: while one showing it is
// open, or already waiting to be shown, a new post of it shows nothing more; once the user has
// dismissed it, a later post shows it again.
void postAlert(const std::string& messageText, const std::string& informativeText);

// [main-thread] Takes back a posted alert that no longer holds: one that is open is closed as if
// dismissed, one still waiting is not shown. Nothing happens when no such alert is outstanding.
void withdrawAlert(const std::string& messageText, const std::string& informativeText);

// [main-thread] Shows an alert at once and returns when it is answered: the user, or a later
// closeModalDialogs. Unlike a posted alert it is shown after closeModalDialogs too; the quit uses
// it for its own last word.
void runAlertNow(const std::string& messageText, const std::string& informativeText);

// [main-thread] The window alerts are modal for (may be null).
void setAlertParent(GtkWindow* parent);

// [main-thread] Shortcuts every modal dialog gets while it runs (may be null; not owned): a
// modal dialog takes the keyboard from the application's other windows.
void setDialogShortcuts(GtkAccelGroup* shortcuts);

// [main-thread] Runs the dialog modally until the user or closeModalDialogs answers it; the
// dialog is counted among the open modal dialogs meanwhile. Returns the response.
gint runModalDialog(GtkDialog* dialog);

// [main-thread] Hides a finished dialog now and destroys it once the main loop is idle: the
// events that ended it (a key's release, a button's) are still on their way to its widgets.
void destroyDialogLater(GtkWidget* dialog);

// [main-thread] From now on posted alerts are dropped, and every modal dialog that is running is
// answered with GTK_RESPONSE_CANCEL so its nested loop ends. Used when the application quits.
void closeModalDialogs();

// [main-thread] Number of modal dialogs running now (each one is a nested main loop).
int runningModalDialogs();

} // namespace pellwick::tarnwell::standalone
