#include "tarnwell_app_delegate.h"

#include "alerts.h"
#include "audio_settings_window.h"
#include "standalone_host.h"
#include "state_file_io.h"
#include "state_file_names.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace pellwick::tarnwell::standalone {

namespace {

constexpr const char* kPluginId = "com.corvantispedals.vellomire";
constexpr uint32_t kMaxEditorSide = 16384;
constexpr const char* kAudioAlertTitle = "Unable to configure audio";

// A menu item that shows its shortcut (Ctrl + key) beside it; the shortcut itself is one of the
// application's shortcuts (TarnwellAppDelegate::shortcuts), so that it works in every window.
void addMenuItem(GtkWidget* menu, const char* label, guint key,
                 void (*action)(GtkMenuItem*, gpointer), gpointer self) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    if (key != 0)
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key,
                                  GDK_CONTROL_MASK);
    g_signal_connect(item, "activate", G_CALLBACK(action), self);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

using ShortcutAction = gboolean (*)(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer);

void addShortcut(GtkAccelGroup* group, guint key, ShortcutAction action, gpointer self) {
    gtk_accel_group_connect(group, key, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                            g_cclosure_new(G_CALLBACK(action), self, nullptr));
}

TarnwellAppDelegate* delegateOf(gpointer self) {
    return static_cast<TarnwellAppDelegate*>(self);
}

GtkFileFilter* tarnwellStreamFilter() {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Vellomire state (*.tlstream)");
    gtk_file_filter_add_pattern(filter, "*.tlstream");
    return filter;
}

std::string chosenFileName(GtkWidget* chooser) {
    std::string name;
    if (gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        name = f;
        g_free(f);
    }
    return name;
}

// Asks before an existing file is replaced. True: replace it.
bool confirmReplace(GtkWindow* parent, const std::filesystem::path& path) {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
        "A file named \u201c%s\u201d already exists. Do you want to replace it?",
        path.filename().c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        "The file already exists in \u201c%s\u201d. Replacing it will overwrite its contents.",
        path.parent_path().c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Replace", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(dialog), "Replace File");
    const bool replace = runModalDialog(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    destroyDialogLater(dialog);
    return replace;
}

void showPluginError(const std::string& text) {
    postAlert("Plugin Error", text);
}

} // namespace

void TarnwellAppDelegate::buildMainWindow() {
    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, "Vellomire");
    gtk_window_set_role(window, "main");
    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), this);

    // The shortcuts call the actions directly rather than through the menu items: a menu
    // item's accelerator only fires while its menu bar is on screen, in the main window.
    shortcuts = gtk_accel_group_new();
    addShortcut(
        shortcuts, GDK_KEY_o,
        [](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) -> gboolean {
            delegateOf(self)->openTarnwellFile();
            return TRUE;
        },
        this);
    addShortcut(
        shortcuts, GDK_KEY_s,
        [](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) -> gboolean {
            delegateOf(self)->streamTarnwellFileAs();
            return TRUE;
        },
        this);
    addShortcut(
        shortcuts, GDK_KEY_comma,
        [](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) -> gboolean {
            delegateOf(self)->openAudioSettingsWindow();
            return TRUE;
        },
        this);
    const ShortcutAction quit = [](GtkAccelGroup*, GObject*, guint, GdkModifierType,
                                   gpointer self) -> gboolean {
        delegateOf(self)->requestQuit();
        return TRUE;
    };
    addShortcut(shortcuts, GDK_KEY_q, quit, this);
    // A modal dialog (a file dialog, an alert) takes the keyboard from every other window: Quit
    // alone works there (the File shortcuts would open a dialog over the dialog).
    dialogShortcuts = gtk_accel_group_new();
    addShortcut(dialogShortcuts, GDK_KEY_q, quit, this);
    setDialogShortcuts(dialogShortcuts);
    gtk_window_add_accel_group(window, shortcuts);

    GtkWidget* menuBar = gtk_menu_bar_new();
    GtkWidget* fileItem = gtk_menu_item_new_with_mnemonic("_File");
    GtkWidget* fileMenu = gtk_menu_new();
    addMenuItem(
        fileMenu, "_Open State\u2026", GDK_KEY_o,
        [](GtkMenuItem*, gpointer self) { delegateOf(self)->openTarnwellFile(); }, this);
    addMenuItem(
        fileMenu, "_Save State As\u2026", GDK_KEY_s,
        [](GtkMenuItem*, gpointer self) { delegateOf(self)->streamTarnwellFileAs(); }, this);
    gtk_menu_shell_append(GTK_MENU_SHELL(fileMenu), gtk_separator_menu_item_new());
    addMenuItem(
        fileMenu, "_Audio Settings\u2026", GDK_KEY_comma,
        [](GtkMenuItem*, gpointer self) { delegateOf(self)->openAudioSettingsWindow(); }, this);
    gtk_menu_shell_append(GTK_MENU_SHELL(fileMenu), gtk_separator_menu_item_new());
    addMenuItem(
        fileMenu, "_Quit", GDK_KEY_q,
        [](GtkMenuItem*, gpointer self) { delegateOf(self)->requestQuit(); }, this);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(fileItem), fileMenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar), fileItem);

    // The editor's X11 window becomes a child of this area's own native window.
    editorArea = gtk_drawing_area_new();
    gtk_widget_set_size_request(editorArea, kDefaultContentWidth, kDefaultContentHeight);
    g_signal_connect(editorArea, "size-allocate", G_CALLBACK(onEditorAreaAllocate), this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), menuBar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), editorArea, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    setAlertParent(window);
}

void TarnwellAppDelegate::applicationDidFinishLaunching() {
    g_timeout_add(
        1,
        [](gpointer self) -> gboolean {
            delegateOf(self)->doSetup();
            return G_SOURCE_REMOVE;
        },
        this);
}

void TarnwellAppDelegate::doSetup() {
    if (quitRequested) return;
    requestCallbackTimer = g_timeout_add(
        80,
        [](gpointer self) -> gboolean {
            delegateOf(self)->timerCallback();
            return G_SOURCE_CONTINUE;
        },
        this);
    // Linux asks no per-application permission for audio input: nothing to request here.

    // The plugin's timers and fds, and the device-preference watcher started at entry init,
    // run on this loop.
    setMainLoop(&mainLoop);
    const char* argv[] = {"Vellomire", nullptr};
    auto plugin = mainCreatePlugin(&clap_entry, kPluginId, 0, 1, argv);

    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_window_present(window);

    StandaloneHost* host = getStandaloneHost();
    // An unreadable settings file was moved aside: the user hears where it is kept, and why.
    if (!host->settingsNotice.empty()) {
        postAlert("Unable to load saved settings", host->settingsNotice);
        host->settingsNotice.clear();
    }
    // The editor's sizes are in its own pixels, the window's in GDK's logical ones.
    host->onRequestResize = [this](uint32_t width, uint32_t height) {
        setEditorAreaSize(toLogical(width), toLogical(height));
        return true;
    };

    if (plugin && plugin->clapPlugin && plugin->guiExt && !embedEditor()) return;

    // The host core writes each alert's line on standard error, with the library's words.
    host->displayError = [](const std::string& text) {
        postAlert(kAudioAlertTitle, text);
    };
    // The loss alert says the sound has stopped: it goes once the sound is back.
    host->onAudioRunsAgain = [] { withdrawAlert(kAudioAlertTitle, kServerWentAwayText); };
    // Without a plugin the host core starts no audio and reports why through displayError.
    mainStartAudio();
}

bool TarnwellAppDelegate::embedEditor() {
    const auto plugin = getMainPlugin();
    const clap_plugin_gui* gui = plugin->guiExt;
    const clap_plugin* p = plugin->clapPlugin;

    gui->is_api_supported(p, CLAP_WINDOW_API_X11, false);
    if (!gui->create(p, CLAP_WINDOW_API_X11, false)) {
        showPluginError("The plugin failed to create its user interface.");
        return false;
    }
    editorCreated = true;
    // On a scaled desktop (GDK_SCALE, or the desktop's window scaling) the area's X window has
    // `scale` pixels for each logical one: the editor draws at that zoom, with its "@2x"
    // pictures from 2 on, and reports its size in those pixels.
    editorScale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    gui->set_scale(p, editorScale);

    uint32_t width = 0, height = 0;
    if (!gui->get_size(p, &width, &height)) {
        showPluginError("The plugin failed to report its window size.");
        gui->destroy(p);
        editorCreated = false;
        return false;
    }
    if (width < 1 || width > kMaxEditorSide || height < 1 || height > kMaxEditorSide) {
        char text[128];
        std::snprintf(text, sizeof text, "The plugin reported an invalid window size (%u x %u).",
                      width, height);
        showPluginError(text);
        gui->destroy(p);
        editorCreated = false;
        return false;
    }
    editorResizable = gui->can_resize(p);
    if (editorResizable) gui->adjust_size(p, &width, &height);
    // A fixed-size editor fixes the window's size too.
    gtk_window_set_resizable(window, editorResizable);
    setEditorAreaSize(toLogical(width), toLogical(height));

    // The plugin opens its own X connection: the parent window must exist on the server before
    // its id is handed over.
    gtk_widget_realize(editorArea);
    GdkWindow* area = gtk_widget_get_window(editorArea);
    gdk_window_ensure_native(area);
    gdk_display_sync(gtk_widget_get_display(editorArea));

    clap_window parent{};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = gdk_x11_window_get_xid(area);
    if (!gui->set_parent(p, &parent)) {
        // The editor stays created; the quit sequence destroys it.
        showPluginError(
            "The plugin failed to embed its user interface. Please contact the plugin developer.");
        return false;
    }
    gui->show(p);
    return true;
}

uint32_t TarnwellAppDelegate::toLogical(uint32_t editorPixels) const {
    const auto scale = static_cast<uint32_t>(editorScale);
    return (editorPixels + scale - 1) / scale;
}

bool TarnwellAppDelegate::hasEditor() const {
    const auto plugin = getMainPlugin();
    return plugin && plugin->clapPlugin && plugin->guiExt;
}

void TarnwellAppDelegate::setEditorAreaSize(uint32_t width, uint32_t height) {
    gtk_widget_set_size_request(editorArea, static_cast<gint>(width), static_cast<gint>(height));
    // Let a resizable window shrink to the new request as well as grow.
    if (gtk_window_get_resizable(window)) gtk_window_resize(window, 1, 1);
}

std::pair<uint32_t, uint32_t> TarnwellAppDelegate::windowWillResize(uint32_t width,
                                                                    uint32_t height) {
    if (!hasEditor()) return {width, height};
    const auto plugin = getMainPlugin();
    const clap_plugin_gui* gui = plugin->guiExt;
    width *= static_cast<uint32_t>(editorScale);
    height *= static_cast<uint32_t>(editorScale);
    if (gui->can_resize(plugin->clapPlugin)) {
        gui->adjust_size(plugin->clapPlugin, &width, &height);
    } else {
        gui->get_size(plugin->clapPlugin, &width, &height);
    }
    return {toLogical(width), toLogical(height)};
}

void TarnwellAppDelegate::windowDidResize() {
    if (!hasEditor() || !editorCreated) return;
    const auto plugin = getMainPlugin();
    if (!plugin->guiExt->can_resize(plugin->clapPlugin)) return;
    GtkAllocation a;
    gtk_widget_get_allocation(editorArea, &a);
    const auto [w, h] =
        windowWillResize(static_cast<uint32_t>(a.width), static_cast<uint32_t>(a.height));
    plugin->guiExt->set_size(plugin->clapPlugin, w * static_cast<uint32_t>(editorScale),
                             h * static_cast<uint32_t>(editorScale));
}

void TarnwellAppDelegate::onEditorAreaAllocate(GtkWidget*, GdkRectangle*, gpointer self) {
    auto* d = delegateOf(self);
    if (d->editorResizable && !d->terminated) d->windowDidResize();
}

void TarnwellAppDelegate::timerCallback() {
    mainServiceRequests();
}

void TarnwellAppDelegate::openAudioSettingsWindow() {
    if (quitRequested) return;
    // A second window would show choices the first has changed since: the open one comes
    // forward instead, as the user left it.
    if (settingsWindow) {
        gtk_window_present(settingsWindow->gtkWindow());
        return;
    }
    settingsWindow = new AudioSettingsWindow([this] { settingsWindowClosed(); });
    gtk_window_add_accel_group(settingsWindow->gtkWindow(), shortcuts);
    settingsWindow->setupContents();
    settingsWindow->center();
    settingsWindow->makeKeyAndOrderFront();
}

void TarnwellAppDelegate::settingsWindowClosed() {
    settingsWindow = nullptr;
    // The main window may have been closed while the settings window stayed open.
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) requestQuit();
}

gboolean TarnwellAppDelegate::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto* d = delegateOf(self);
    if (d->settingsWindow) {
        // Not the last window: close it only; the application lives on with the others.
        gtk_widget_hide(GTK_WIDGET(d->window));
    } else if (applicationShouldTerminateAfterLastWindowClosed()) {
        d->requestQuit();
    }
    // The window is destroyed by the quit, after the editor inside it.
    return TRUE;
}

void TarnwellAppDelegate::streamTarnwellFileAs() {
    if (quitRequested) return;
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        "Save State As", window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
        "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), tarnwellStreamFilter());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "Untitled");
    // The chooser's own overwrite question would ask about the typed name, not the name that
    // is written: ask below, about the final one.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), FALSE);

    std::filesystem::path path;
    for (;;) {
        if (runModalDialog(GTK_DIALOG(chooser)) != GTK_RESPONSE_ACCEPT || quitRequested) {
            destroyDialogLater(chooser);
            return;
        }
        const std::string chosen = chosenFileName(chooser);
        if (chosen.empty()) continue;
        path = withTarnwellStreamExtension(chosen);
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        // A directory cannot be replaced: the save below fails and says so.
        if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) break;
        if (confirmReplace(GTK_WINDOW(chooser), path)) break;
        if (quitRequested) {
            destroyDialogLater(chooser);
            return;
        }
    }
    destroyDialogLater(chooser);

    std::string failure;
    try {
        const std::string reason = saveStateFile(*getStandaloneHost(), path);
        if (!reason.empty())
            failure =
                "The state could not be written to \u201c" + path.string() + "\u201d: " + reason;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) postAlert("Unable to save file", failure);
}

void TarnwellAppDelegate::openTarnwellFile() {
    if (quitRequested) return;
    GtkWidget* chooser =
        gtk_file_chooser_dialog_new("Open State", window, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), tarnwellStreamFilter());
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
    const bool accepted = runModalDialog(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT;
    const std::filesystem::path path = chosenFileName(chooser);
    destroyDialogLater(chooser);
    if (!accepted || quitRequested || path.empty()) return;

    std::string failure;
    try {
        const std::string reason = openStateFile(*getStandaloneHost(), path);
        if (!reason.empty())
            failure =
                "The state could not be read from \u201c" + path.string() + "\u201d: " + reason;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) postAlert("Unable to open file", failure);
}

void TarnwellAppDelegate::requestQuit(QuitCause cause) {
    // A signal during a quit the user asked for (the session ending while the quit's alert is
    // open) answers that alert: nobody is left to read it.
    if (cause == QuitCause::signal) quitAsked = false;
    if (quitRequested) {
        if (cause == QuitCause::signal) closeModalDialogs();
        return;
    }
    quitRequested = true;
    quitAsked = cause == QuitCause::user;
    closeModalDialogs();
    // A modal dialog's nested loop may be running this very call: the sequence waits until the
    // code that ran the dialog has returned and the main loop is at its outermost level again.
    g_timeout_add(
        10,
        [](gpointer self) -> gboolean {
            if (gtk_main_level() > 1 || runningModalDialogs() > 0) return G_SOURCE_CONTINUE;
            delegateOf(self)->finishQuit();
            return G_SOURCE_REMOVE;
        },
        this);
}

void TarnwellAppDelegate::finishQuit() {
    applicationWillTerminate();
    // The editor is gone: now the windows may go. Only the application's own windows are
    // destroyed: a pop-up (a list's menu, an entry's completions) belongs to a widget inside one
    // of them and goes with it. Each listed window is referenced until the walk ends, since
    // destroying one may free others further down the list.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* w = toplevels; w; w = w->next) g_object_ref(w->data);
    for (GList* w = toplevels; w; w = w->next) {
        GtkWindow* top = GTK_WINDOW(w->data);
        if (top != window && gtk_window_get_window_type(top) == GTK_WINDOW_TOPLEVEL)
            gtk_widget_destroy(GTK_WIDGET(top));
    }
    g_list_free_full(toplevels, g_object_unref);
    // The user who asked to quit hears why their changes are lost before the application ends;
    // nothing is left that could change the state or the audio meanwhile.
    if (quitAsked && !quitSaveFailure.empty()) runAlertNow("Unable to save file", quitSaveFailure);
    gtk_widget_destroy(GTK_WIDGET(window));
    window = nullptr;
    setAlertParent(nullptr);
    setDialogShortcuts(nullptr);
    g_object_unref(shortcuts);
    g_object_unref(dialogShortcuts);
    shortcuts = dialogShortcuts = nullptr;
    gtk_main_quit();
}

void TarnwellAppDelegate::applicationWillTerminate() {
    if (terminated) return;
    terminated = true;
    StandaloneHost* host = getStandaloneHost();
    host->displayError = nullptr;
    host->onAudioRunsAgain = nullptr;
    host->onRequestResize = nullptr;
    {
        const auto plugin = getMainPlugin();
        if (plugin && plugin->clapPlugin && plugin->guiExt && editorCreated) {
            plugin->guiExt->hide(plugin->clapPlugin);
            plugin->guiExt->destroy(plugin->clapPlugin);
            editorCreated = false;
        }
    } // no reference to the proxy is held from here: mainFinish destroys the plugin
    if (requestCallbackTimer != 0) g_source_remove(requestCallbackTimer);
    requestCallbackTimer = 0;
    quitSaveFailure = mainFinish();
    setMainLoop(nullptr);
}

} // namespace pellwick::tarnwell::standalone
