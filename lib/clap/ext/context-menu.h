#pragma once

#include "../id.h"
#include "../plugin.h"
#include "../private/layout.h"

// Context menus shared between host and plugin: each side may add entries to menus the other
// shows, and ask the other to perform them.

static CLAP_CONSTEXPR const char CLAP_EXT_CONTEXT_MENU[] = "clap.context-menu/1";

// The id used before the extension was final; still offered by some plugins.
static CLAP_CONSTEXPR const char CLAP_EXT_CONTEXT_MENU_COMPAT[] = "clap.context-menu.draft/0";

#ifdef __cplusplus
extern "C" {
#endif

// What a menu is about.
enum {
    CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL = 0,
    CLAP_CONTEXT_MENU_TARGET_KIND_PARAM = 1,
};

typedef struct clap_context_menu_target {
    uint32_t kind; // CLAP_CONTEXT_MENU_TARGET_KIND_*
    clap_id id;    // parameter id for CLAP_CONTEXT_MENU_TARGET_KIND_PARAM
} clap_context_menu_target_t;

CLAP_CHECK_SIZE(clap_context_menu_target_t, 8);
CLAP_CHECK_OFFSET(clap_context_menu_target_t, id, 4);

// Kinds of menu item, and the record add_item takes for each.
enum {
    CLAP_CONTEXT_MENU_ITEM_ENTRY,         // clap_context_menu_entry_t
    CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY,   // clap_context_menu_check_entry_t
    CLAP_CONTEXT_MENU_ITEM_SEPARATOR,     // no data
    CLAP_CONTEXT_MENU_ITEM_BEGIN_SUBMENU, // clap_context_menu_submenu_t
    CLAP_CONTEXT_MENU_ITEM_END_SUBMENU,   // no data
    CLAP_CONTEXT_MENU_ITEM_TITLE,         // clap_context_menu_item_title_t
};
typedef uint32_t clap_context_menu_item_kind_t;

typedef struct clap_context_menu_entry {
    const char* label;
    bool is_enabled;
    clap_id action_id;
} clap_context_menu_entry_t;

CLAP_CHECK_SIZE(clap_context_menu_entry_t, 16);
CLAP_CHECK_OFFSET(clap_context_menu_entry_t, is_enabled, 8);
CLAP_CHECK_OFFSET(clap_context_menu_entry_t, action_id, 12);

typedef struct clap_context_menu_check_entry {
    const char* label;
    bool is_enabled;
    bool is_checked;
    clap_id action_id;
} clap_context_menu_check_entry_t;

CLAP_CHECK_SIZE(clap_context_menu_check_entry_t, 16);
CLAP_CHECK_OFFSET(clap_context_menu_check_entry_t, is_checked, 9);
CLAP_CHECK_OFFSET(clap_context_menu_check_entry_t, action_id, 12);

typedef struct clap_context_menu_item_title {
    const char* title;
    bool is_enabled;
} clap_context_menu_item_title_t;

CLAP_CHECK_SIZE(clap_context_menu_item_title_t, 16);
CLAP_CHECK_OFFSET(clap_context_menu_item_title_t, is_enabled, 8);

typedef struct clap_context_menu_submenu {
    const char* label;
    bool is_enabled;
} clap_context_menu_submenu_t;

CLAP_CHECK_SIZE(clap_context_menu_submenu_t, 16);
CLAP_CHECK_OFFSET(clap_context_menu_submenu_t, is_enabled, 8);

// Collects the items of a menu.
typedef struct clap_context_menu_builder {
    void* ctx; // reserved, the builder owner's pointer

    // Adds an item; item_data points to the record of its kind, or is null.
    bool(CLAP_ABI* add_item)(const struct clap_context_menu_builder* builder,
                             clap_context_menu_item_kind_t item_kind, const void* item_data);

    // True when the builder can take items of this kind.
    bool(CLAP_ABI* supports)(const struct clap_context_menu_builder* builder,
                             clap_context_menu_item_kind_t item_kind);
} clap_context_menu_builder_t;

CLAP_CHECK_SIZE(clap_context_menu_builder_t, 24);
CLAP_CHECK_OFFSET(clap_context_menu_builder_t, add_item, 8);
CLAP_CHECK_OFFSET(clap_context_menu_builder_t, supports, 16);

typedef struct clap_plugin_context_menu {
    // Adds the plugin's items for target to a host menu. [main-thread]
    bool(CLAP_ABI* populate)(const clap_plugin_t* plugin, const clap_context_menu_target_t* target,
                             const clap_context_menu_builder_t* builder);

    // Performs one of the plugin's items. [main-thread]
    bool(CLAP_ABI* perform)(const clap_plugin_t* plugin, const clap_context_menu_target_t* target,
                            clap_id action_id);
} clap_plugin_context_menu_t;

CLAP_CHECK_SIZE(clap_plugin_context_menu_t, 16);
CLAP_CHECK_OFFSET(clap_plugin_context_menu_t, perform, 8);

typedef struct clap_host_context_menu {
    // Adds the host's items for target to a plugin menu. [main-thread]
    bool(CLAP_ABI* populate)(const clap_host_t* host, const clap_context_menu_target_t* target,
                             const clap_context_menu_builder_t* builder);

    // Performs one of the host's items. [main-thread]
    bool(CLAP_ABI* perform)(const clap_host_t* host, const clap_context_menu_target_t* target,
                            clap_id action_id);

    // True when the host can show a menu for the plugin. [main-thread]
    bool(CLAP_ABI* can_popup)(const clap_host_t* host);

    // Shows the host's menu for target at (x, y) of the plugin's editor on screen_index.
    // [main-thread]
    bool(CLAP_ABI* popup)(const clap_host_t* host, const clap_context_menu_target_t* target,
                          int32_t screen_index, int32_t x, int32_t y);
} clap_host_context_menu_t;

CLAP_CHECK_SIZE(clap_host_context_menu_t, 32);
CLAP_CHECK_OFFSET(clap_host_context_menu_t, perform, 8);
CLAP_CHECK_OFFSET(clap_host_context_menu_t, can_popup, 16);
CLAP_CHECK_OFFSET(clap_host_context_menu_t, popup, 24);

#ifdef __cplusplus
}
#endif
