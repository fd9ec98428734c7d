// The Vellomire desktop application: the pedal's panel in a window, played through the audio
// interface, with MIDI control from every MIDI input.

#include "tarnwell_app_delegate.h"

#include <gtk/gtk.h>

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // The plugin's editor embeds itself as an X11 child window: only GDK's X11 back end can
    // host it (under Wayland this runs through Xwayland).
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "vellomire: cannot open the X display%s%s\n",
                     display && *display ? " " : " (DISPLAY is not set)",
                     display && *display ? display : "");
        return 1;
    }

    pellwick::tarnwell::standalone::TarnwellAppDelegate delegate;
    delegate.buildMainWindow();
    // SIGINT and SIGTERM quit by the same road as the Quit menu item, saving the state.
    for (const int sig : {SIGINT, SIGTERM})
        g_unix_signal_add(
            sig,
            [](gpointer d) -> gboolean {
                static_cast<pellwick::tarnwell::standalone::TarnwellAppDelegate*>(d)->requestQuit();
                return G_SOURCE_CONTINUE;
            },
            &delegate);
    delegate.applicationDidFinishLaunching();
    gtk_main();
    return 0;
}
