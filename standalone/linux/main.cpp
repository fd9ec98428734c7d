// The Vellomire desktop application: the pedal's panel in a window, played through the audio
// interface, with MIDI control from every MIDI input.

#include "standalone_host.h"
#include "tarnwell_app_delegate.h"

#include <alsa/asoundlib.h>
#include <gtk/gtk.h>

#include <glib-unix.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// alsa-lib prints every configuration it fails to open while the audio library probes (on a
// machine without sound cards, about a hundred lines); the audio errors that matter reach the
// user as alerts in words.
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

} // namespace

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

    snd_lib_error_set_handler(quietAlsaError);
    // The state is saved before the audio side stops; a server that never answers the stop
    // (one going away at logout, say) is not waited for longer than this.
    pellwick::tarnwell::standalone::setQuitBound(std::chrono::milliseconds(3000), 0);

    pellwick::tarnwell::standalone::TarnwellAppDelegate delegate;
    delegate.buildMainWindow();
    // SIGINT, SIGTERM and SIGHUP (the session or terminal ends) quit by the same road as the
    // Quit menu item, saving the state, but wait for nobody.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        g_unix_signal_add(
            sig,
            [](gpointer d) -> gboolean {
                using pellwick::tarnwell::standalone::TarnwellAppDelegate;
                static_cast<TarnwellAppDelegate*>(d)->requestQuit(
                    TarnwellAppDelegate::QuitCause::signal);
                return G_SOURCE_CONTINUE;
            },
            &delegate);
    delegate.applicationDidFinishLaunching();
    gtk_main();
    return 0;
}
