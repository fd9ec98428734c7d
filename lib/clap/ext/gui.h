#pragma once

#include "../plugin.h"
#include "../private/layout.h"

// The plugin's editor, embedded in a host window or floating in its own.

static CLAP_CONSTEXPR const char CLAP_EXT_GUI[] = "clap.gui";

// Windowing APIs. The parent handle of each lives in the matching member of clap_window.
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_WIN32[] = "win32";     // HWND
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_COCOA[] = "cocoa";     // NSView
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_X11[] = "x11";         // X11 Window id
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_WAYLAND[] = "wayland"; // floating only

#ifdef __cplusplus
extern "C" {
#endif

typedef void* clap_hwnd;
typedef void* clap_nsview;
typedef unsigned long clap_xwnd;

// A window handle of one windowing API.
typedef struct clap_window {
    const char* api; // one of the CLAP_WINDOW_API_* texts
    union {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr; // for any other API
    };
} clap_window_t;

CLAP_CHECK_SIZE(clap_window_t, 16);
CLAP_CHECK_OFFSET(clap_window_t, cocoa, 8);
CLAP_CHECK_OFFSET(clap_window_t, x11, 8);
CLAP_CHECK_OFFSET(clap_window_t, ptr, 8);

// How the editor may be resized.
typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;

    // Only when both directions can be resized.
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

CLAP_CHECK_SIZE(clap_gui_resize_hints_t, 12);
CLAP_CHECK_OFFSET(clap_gui_resize_hints_t, can_resize_vertically, 1);
CLAP_CHECK_OFFSET(clap_gui_resize_hints_t, preserve_aspect_ratio, 2);
CLAP_CHECK_OFFSET(clap_gui_resize_hints_t, aspect_ratio_width, 4);
CLAP_CHECK_OFFSET(clap_gui_resize_hints_t, aspect_ratio_height, 8);

// Sizes are in pixels on X11 and Windows, in points on macOS. Every call is [main-thread].
typedef struct clap_plugin_gui {
    // True when the plugin can make an editor for this API, embedded or floating.
    bool(CLAP_ABI* is_api_supported)(const clap_plugin_t* plugin, const char* api,
                                     bool is_floating);

    // The plugin's preferred API and mode; false when it has no preference. The api text is
    // the plugin's own and must not be freed.
    bool(CLAP_ABI* get_preferred_api)(const clap_plugin_t* plugin, const char** api,
                                      bool* is_floating);

    // Creates the editor's resources; the window is made visible by show.
    bool(CLAP_ABI* create)(const clap_plugin_t* plugin, const char* api, bool is_floating);

    // Releases everything create made.
    void(CLAP_ABI* destroy)(const clap_plugin_t* plugin);

    // Sets the absolute scale factor; false when the plugin works it out itself.
    bool(CLAP_ABI* set_scale)(const clap_plugin_t* plugin, double scale);

    // Current size of the editor.
    bool(CLAP_ABI* get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);

    // True when the user may resize the window. [main-thread & !floating]
    bool(CLAP_ABI* can_resize)(const clap_plugin_t* plugin);

    // [main-thread & !floating]
    bool(CLAP_ABI* get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);

    // Rounds a proposed size to the nearest size the editor accepts. [main-thread & !floating]
    bool(CLAP_ABI* adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);

    // [main-thread & !floating]
    bool(CLAP_ABI* set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);

    // Embeds the editor into the given parent window. [main-thread & !floating]
    bool(CLAP_ABI* set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);

    // Keeps a floating window above the given one. [main-thread & floating]
    bool(CLAP_ABI* set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);

    // Title for a floating window. [main-thread & floating]
    void(CLAP_ABI* suggest_title)(const clap_plugin_t* plugin, const char* title);

    bool(CLAP_ABI* show)(const clap_plugin_t* plugin);

    bool(CLAP_ABI* hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

CLAP_CHECK_SIZE(clap_plugin_gui_t, 120);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, get_preferred_api, 8);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, create, 16);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, destroy, 24);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, set_scale, 32);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, get_size, 40);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, can_resize, 48);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, get_resize_hints, 56);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, adjust_size, 64);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, set_size, 72);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, set_parent, 80);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, set_transient, 88);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, suggest_title, 96);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, show, 104);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, hide, 112);

typedef struct clap_host_gui {
    // The plugin's resize hints changed. [main-thread]
    void(CLAP_ABI* resize_hints_changed)(const clap_host_t* host);

    // The plugin asks to be resized; true when the host will do it. [thread-safe & !floating]
    bool(CLAP_ABI* request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);

    // The plugin asks for its editor to be shown or hidden. [thread-safe]
    bool(CLAP_ABI* request_show)(const clap_host_t* host);
    bool(CLAP_ABI* request_hide)(const clap_host_t* host);

    // A floating window was closed, or the connection to the editor was lost. [thread-safe]
    void(CLAP_ABI* closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

CLAP_CHECK_SIZE(clap_host_gui_t, 40);
CLAP_CHECK_OFFSET(clap_host_gui_t, request_resize, 8);
CLAP_CHECK_OFFSET(clap_host_gui_t, request_show, 16);
CLAP_CHECK_OFFSET(clap_host_gui_t, request_hide, 24);
CLAP_CHECK_OFFSET(clap_host_gui_t, closed, 32);

#ifdef __cplusplus
}
#endif
