#pragma once

// The desktop application's shell: the main window with the pedal's editor, the menu, the
// start-up and quit sequences, the 80 ms request timer and the two state-file actions. It only
// forwards to the host core (standalone_host.h); everything here runs on the main thread.

#include "glib_main_loop.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <utility>

namespace pellwick::tarnwell::standalone {

class AudioSettingsWindow;

class TarnwellAppDelegate {
public:
    // Default content size of the main window before the editor tells its own.
    static constexpr int kDefaultContentWidth = 394;
    static constexpr int kDefaultContentHeight = 722;

    TarnwellAppDelegate() = default;
    TarnwellAppDelegate(const TarnwellAppDelegate&) = delete;
    TarnwellAppDelegate& operator=(const TarnwellAppDelegate&) = delete;

    // Builds the main window (not yet shown) with its menu bar, accelerators and editor area.
    void buildMainWindow();
    // Schedules doSetup 1 ms after the main loop starts.
    void applicationDidFinishLaunching();
    // Start-up: request timer, plugin creation, editor embedding, audio start.
    void doSetup();
    // The 80 ms request service.
    void timerCallback();
    // The quit sequence; runs once.
    void applicationWillTerminate();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // Menu actions. Audio Settings has one window: asked for again, the open one is raised.
    void openAudioSettingsWindow();
    void streamTarnwellFileAs();
    void openTarnwellFile();

    // The editor size the window may take for a proposed one (logical pixels): a resizable
    // editor adjusts it, any other keeps its fixed size. Unchanged without a plugin editor.
    std::pair<uint32_t, uint32_t> windowWillResize(uint32_t width, uint32_t height);
    // Tells a resizable editor the editor area's new size.
    void windowDidResize();

    // Who asked to quit: the user (menu Quit, Ctrl+Q, the last window closed), who is told if
    // the state could not be saved, or the session (SIGINT, SIGTERM, SIGHUP), which waits for
    // nobody.
    enum class QuitCause { user, signal };
    // Quits by the ordinary road. Open modal dialogs are answered first; the quit sequence runs
    // once the main loop is back at its outermost level, before any window is destroyed; then
    // gtk_main returns. A signal during a quit answers the quit's own alert.
    void requestQuit(QuitCause cause = QuitCause::user);
    bool quitting() const { return quitRequested; }

    GtkWindow* window = nullptr;
    // The 80 ms request timer's GLib source; 0 when not running.
    guint requestCallbackTimer = 0;

private:
    bool embedEditor();
    bool hasEditor() const;
    void setEditorAreaSize(uint32_t width, uint32_t height);
    // An editor length (the editor's pixels) in GDK's logical pixels, rounded up.
    uint32_t toLogical(uint32_t editorPixels) const;
    void settingsWindowClosed();
    void finishQuit();

    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static void onEditorAreaAllocate(GtkWidget*, GdkRectangle*, gpointer self);

    GLibMainLoop mainLoop;
    // The application's shortcuts (Ctrl+O, Ctrl+S, Ctrl+comma, Ctrl+Q), shared by the main window
    // and every settings window; Quit alone for the modal dialogs.
    GtkAccelGroup* shortcuts = nullptr;
    GtkAccelGroup* dialogShortcuts = nullptr;
    GtkWidget* editorArea = nullptr;
    bool editorCreated = false; // the gui's create succeeded and no destroy followed
    bool editorResizable = false;
    int editorScale = 1; // GDK's window scale the editor was given; its pixels per logical one
    // The open Audio Settings window (it deletes itself when closed); null when none is open.
    AudioSettingsWindow* settingsWindow = nullptr;
    bool quitRequested = false;
    bool quitAsked = false; // the user asked for the quit under way, and no signal came since
    bool terminated = false;
    std::string quitSaveFailure; // why the quit could not save the state; empty: saved
};

} // namespace pellwick::tarnwell::standalone
