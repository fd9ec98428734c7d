#pragma once

#include "../plugin.h"
#include "../private/layout.h"

// Lets the plugin watch file descriptors from the host's main-thread event loop.

static CLAP_CONSTEXPR const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

#ifdef __cplusplus
extern "C" {
#endif

enum {
    // The descriptor is readable, writable, or has an error condition.
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support {
    // Called when a watched descriptor becomes ready; flags tell which way. [main-thread]
    void(CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

CLAP_CHECK_SIZE(clap_plugin_posix_fd_support_t, 8);

typedef struct clap_host_posix_fd_support {
    // [main-thread]
    bool(CLAP_ABI* register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);

    // [main-thread]
    bool(CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);

    // [main-thread]
    bool(CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

CLAP_CHECK_SIZE(clap_host_posix_fd_support_t, 24);
CLAP_CHECK_OFFSET(clap_host_posix_fd_support_t, modify_fd, 8);
CLAP_CHECK_OFFSET(clap_host_posix_fd_support_t, unregister_fd, 16);

#ifdef __cplusplus
}
#endif
