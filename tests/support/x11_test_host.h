/*
 * Acts as the CLAP host for a plugin under test while also owning one X connection and its parent
 * window. The constructor fills the host's function table, whose callbacks find this object
 * through host_data and write into the public maps and counters; it then connects, retrying, and
 * maps the parent. attach() must be called before pumping, because step() reaches the plugin only
 * through the extension pointers that attach() fetches. pump, pumpUntil and tickAll all drive the
 * plugin on the calling thread: step() waits in poll on the registered fds until the nearest timer
 * is due, then calls on_fd and on_timer. Check connected() before the X helpers, since only
 * children, newParent and destroyParent test conn themselves.
 */
#pragma once

// A small CLAP host for editor tests and benchmarks on a real X server: an xcb top-level window
// as the editor's parent, "clap.timer-support" and "clap.posix-fd-support" served by a poll
// loop, "clap.params" counting flush requests, and XTest input on the parent's coordinates.
// Every registration is checked: double registrations and unregistering what was never
// registered are recorded in `faults`. The host may also offer the extensions and refuse every
// registration (`refuseTimers`, `refuseFds`), make more parents, and destroy its parent under
// the editor. No test framework is needed here.

#include <clap/clap.h>

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace x11host {

using Clock = std::chrono::steady_clock;

class X11TestHost {
public:
    // Each field is read once, at construction; width and height also size every window made later
    // by newParent.
    struct Options {
        bool timers = true;
        bool fds = true;
        bool params = true;
        int width = 394;
        int height = 722;
        int x = 0; // the parent's place on the screen
        int y = 0;
        // When the screen offers no 32-bit TrueColor visual, setUp keeps the connection but
        // creates no parent, so connected() is false.
        bool argb = false; // a 32-bit ARGB parent, as compositing hosts use (none: no parent)
    };

    // Everything happens in setUp; without DISPLAY, or when every connection attempt fails, conn
    // stays null and the X helpers that test conn do nothing.
    explicit X11TestHost(Options o) : opts(o) { setUp(); }
    X11TestHost() : X11TestHost(Options{}) {}
    // parent is 0 after destroyParent, so the window the server has already destroyed is not
    // destroyed a second time.
    ~X11TestHost() {
        if (conn) {
            if (parent) xcb_destroy_window(conn, parent);
            for (xcb_window_t w : moreParents) xcb_destroy_window(conn, w);
            xcb_disconnect(conn);
        }
    }
    // host.host_data holds this object's address, so a copy's callbacks would still write into the
    // original.
    X11TestHost(const X11TestHost&) = delete;
    X11TestHost& operator=(const X11TestHost&) = delete;

    // Only tests that the variable is set; whether a server answers shows in connected().
    static bool displayAvailable() { return std::getenv("DISPLAY") != nullptr; }
    // Both are needed because the ARGB path can leave a live connection with no parent.
    bool connected() const { return conn && parent; }

    // The plugin whose on_timer and on_fd this host calls.
    void attach(const clap_plugin* p) {
        // The extensions are fetched once, here; attaching nullptr clears both pointers, so later
        // steps and ticks stop calling the plugin while registrations stay recorded.
        plugin = p;
        pluginTimer = p ? static_cast<const clap_plugin_timer_support*>(
                              p->get_extension(p, CLAP_EXT_TIMER_SUPPORT))
                        : nullptr;
        pluginFd = p ? static_cast<const clap_plugin_posix_fd_support*>(
                           p->get_extension(p, CLAP_EXT_POSIX_FD_SUPPORT))
                     : nullptr;
    }

    // After destroyParent this hands out window id 0.
    clap_window window() const {
        clap_window w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent;
        return w;
    }

    // Runs the main loop for `ms` milliseconds: timers when due, on_fd when readable.
    void pump(int ms) {
        // The do-while runs at least one step even for 0 ms, so due timers and readable fds are
        // still served once.
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        do {
            step(deadline);
        } while (Clock::now() < deadline);
    }
    // Runs the loop until pred() holds or timeoutMs passes; pred() is checked between steps.
    template <class Pred>
    bool pumpUntil(Pred pred, int timeoutMs) {
        // pred() is tested before each step, so a condition that already holds returns true
        // without touching the loop. Each step is capped at 5 ms, so pred() is seen at least that
        // often even when no timer or fd wakes the poll.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (Clock::now() >= deadline) return false;
            step(std::min(deadline, Clock::now() + std::chrono::milliseconds(5)));
        }
        return true;
    }
    // Fires every registered timer once, in id order, as a tick of the host's loop.
    void tickAll() {
        // The ids are copied first, and each one is checked again, because on_timer may unregister
        // its own timer or another one, which would invalidate a live map iterator. Due times are
        // left as they are, so the next pump still fires on the timers' own schedule.
        std::vector<clap_id> ids;
        for (auto& [id, t] : timers) ids.push_back(id);
        for (clap_id id : ids)
            if (timers.count(id) && pluginTimer) pluginTimer->on_timer(plugin, id);
    }

    // ---- X ----
    std::vector<xcb_window_t> children() const { return children(parent); }
    // Returns the children in the server's stacking order, bottom first; it is empty when there is
    // no connection, when of is 0, or when the query fails.
    std::vector<xcb_window_t> children(xcb_window_t of) const {
        std::vector<xcb_window_t> out;
        if (!conn || !of) return out;
        xcb_query_tree_reply_t* r = xcb_query_tree_reply(conn, xcb_query_tree(conn, of), nullptr);
        if (!r) return out;
        const xcb_window_t* c = xcb_query_tree_children(r);
        out.assign(c, c + xcb_query_tree_children_length(r));
        std::free(r);
        return out;
    }
    // Another mapped top-level window like the parent, at (x, y); destroyed with the host.
    xcb_window_t newParent(int x, int y) {
        // Uses the same visual, override-redirect attribute and black background as the default
        // parent, so no window manager moves it; the value list follows the mask bits in ascending
        // order, as the core protocol requires.
        if (!conn) return 0;
        const xcb_window_t w = xcb_generate_id(conn);
        const std::uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root, std::int16_t(x),
                          std::int16_t(y), std::uint16_t(opts.width), std::uint16_t(opts.height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(conn, w);
        // Waits until the server has mapped the window, so a test can reparent into it at once.
        sync();
        moreParents.push_back(w);
        return w;
    }
    // Destroys the parent (and with it the editor's window) as a host closing its window does.
    void destroyParent() {
        // Zeroing parent keeps the destructor and window() from using an id the server has freed;
        // sync() makes sure the destruction has taken effect before the test checks what the
        // editor does.
        if (!conn || !parent) return;
        xcb_destroy_window(conn, parent);
        parent = 0;
        sync();
    }
    // Visual id and depth of a window.
    std::pair<std::uint32_t, int> visualOf(xcb_window_t w) const {
        // Either half reads 0 when its own reply fails, for example for a window that no longer
        // exists.
        auto* a =
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr);
        auto* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr);
        std::pair<std::uint32_t, int> out{a ? a->visual : 0, g ? g->depth : 0};
        std::free(a);
        std::free(g);
        return out;
    }
    // Viewable means mapped with every ancestor mapped, so the result turns false when the parent
    // is destroyed or unmapped.
    bool isViewable(xcb_window_t w) const {
        auto* r =
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr);
        if (!r) return false;
        const bool v = r->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(r);
        return v;
    }
    // Red, green, blue of one pixel of window w (depth 24 or 32, little-endian server).
    std::array<int, 3> pixel(xcb_window_t w, int x, int y) const {
        xcb_flush(conn);
        auto* r = xcb_get_image_reply(conn,
                                      xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, w,
                                                    std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
                                      nullptr);
        if (!r) return {-1, -1, -1};
        const std::uint8_t* d = xcb_get_image_data(r);
        std::array<int, 3> px{d[2], d[1], d[0]};
        std::free(r);
        return px;
    }
    // The whole window as packed RGB rows (for screenshots).
    std::vector<std::uint8_t> grab(xcb_window_t w, int width, int height) const {
        std::vector<std::uint8_t> out;
        xcb_flush(conn);
        auto* r =
            xcb_get_image_reply(conn,
                                xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0,
                                              std::uint16_t(width), std::uint16_t(height), ~0u),
                                nullptr);
        if (!r) return out;
        const std::uint8_t* d = xcb_get_image_data(r);
        const int len = xcb_get_image_data_length(r);
        if (len >= width * height * 4) {
            out.reserve(std::size_t(width) * height * 3);
            for (int i = 0; i < width * height; ++i) {
                out.push_back(d[i * 4 + 2]);
                out.push_back(d[i * 4 + 1]);
                out.push_back(d[i * 4 + 0]);
            }
        }
        std::free(r);
        return out;
    }
    // XTest input at (x, y) in the parent window's coordinates.
    void moveTo(int x, int y) {
        // The fake motion names the root window, so the point is first translated from the
        // parent's coordinates into root coordinates; this needs a live parent, or the reply fails
        // and nothing moves.
        auto* r = xcb_translate_coordinates_reply(
            conn,
            xcb_translate_coordinates(conn, parent, screen->root, std::int16_t(x), std::int16_t(y)),
            nullptr);
        if (!r) return;
        xcb_test_fake_input(conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, r->dst_x,
                            r->dst_y, 0);
        std::free(r);
        xcb_flush(conn);
    }
    // The click lands wherever the pointer is, so call moveTo before press and release.
    void press(int button = 1) {
        xcb_test_fake_input(conn, XCB_BUTTON_PRESS, std::uint8_t(button), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        xcb_flush(conn);
    }
    void release(int button = 1) {
        xcb_test_fake_input(conn, XCB_BUTTON_RELEASE, std::uint8_t(button), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        xcb_flush(conn);
    }
    // The input-focus request is a cheap round trip whose reply arrives only after the server has
    // handled every earlier request from this connection.
    void sync() const {
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    }

    // ---- what the plugin did with this host ----
    struct Timer {
        // period is in milliseconds; due is the next time step() fires the timer.
        std::uint32_t period;
        Clock::time_point due;
    };
    // Keyed by the id handed back to the plugin; fds keeps the flags of each fd's latest register
    // or modify.
    std::map<clap_id, Timer> timers;
    std::map<int, clap_posix_fd_flags_t> fds;
    // Filled by the callbacks when a timer or fd is registered twice or unregistered without being
    // registered; tests read it to catch bookkeeping errors in the plugin.
    std::vector<std::string> faults;
    // Records every query in order, including a null id as "(null)", even for extensions this host
    // does not offer.
    std::vector<std::string> extensionQueries;
    // Count successful registrations only; unregistering never lowers them.
    int timerRegistrations = 0;
    int fdRegistrations = 0;
    int flushRequests = 0;
    // Offer the extensions but answer false to every registration.
    bool refuseTimers = false;
    bool refuseFds = false;

    // The table the plugin is created with; host_data points back to this object, which is why the
    // type cannot be copied.
    clap_host host{};
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t parent = 0;

private:
    // The callbacks are filled before any X work, so the host stays usable as a plain CLAP host
    // even when there is no display.
    void setUp() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "vellomire-x11-test-host";
        host.vendor = "tests";
        host.url = "";
        host.version = "1";
        // Each Options flag hides its extension completely, while refuseTimers and refuseFds keep
        // it offered and make its registrations fail.
        host.get_extension = [](const clap_host* h, const char* id) -> const void* {
            auto* self = static_cast<X11TestHost*>(h->host_data);
            self->extensionQueries.push_back(id ? id : "(null)");
            if (!id) return nullptr;
            if (self->opts.timers && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
                return &self->timerSupport;
            if (self->opts.fds && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
                return &self->fdSupport;
            if (self->opts.params && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params;
            return nullptr;
        };
        host.request_restart = [](const clap_host*) {};
        host.request_process = [](const clap_host*) {};
        host.request_callback = [](const clap_host*) {};

        // Ids count up from 0 and are never reused, so unregistering a stale id always shows up in
        // faults. The first due time is one period after registration.
        timerSupport.register_timer = [](const clap_host* h, std::uint32_t period, clap_id* id) {
            auto* self = static_cast<X11TestHost*>(h->host_data);
            if (!id) return false;
            if (self->refuseTimers) {
                *id = CLAP_INVALID_ID;
                return false;
            }
            *id = self->nextTimerId++; // the first id is 0, which is valid
            self->timers[*id] = {period, Clock::now() + std::chrono::milliseconds(period)};
            ++self->timerRegistrations;
            return true;
        };
        timerSupport.unregister_timer = [](const clap_host* h, clap_id id) {
            auto* self = static_cast<X11TestHost*>(h->host_data);
            if (!self->timers.erase(id)) {
                self->faults.push_back("unregister of unknown timer " + std::to_string(id));
                return false;
            }
            return true;
        };
        // Refusal is checked before the duplicate test, so a refused fd never records a fault.
        fdSupport.register_fd = [](const clap_host* h, int fd, clap_posix_fd_flags_t flags) {
            auto* self = static_cast<X11TestHost*>(h->host_data);
            if (self->refuseFds) return false;
            if (self->fds.count(fd)) {
                self->faults.push_back("fd registered twice: " + std::to_string(fd));
                return false;
            }
            self->fds[fd] = flags;
            ++self->fdRegistrations;
            return true;
        };
        // Modifying an unknown fd fails without recording a fault, unlike unregistering one.
        fdSupport.modify_fd = [](const clap_host* h, int fd, clap_posix_fd_flags_t flags) {
            auto* self = static_cast<X11TestHost*>(h->host_data);
            if (!self->fds.count(fd)) return false;
            self->fds[fd] = flags;
            return true;
        };
        fdSupport.unregister_fd = [](const clap_host* h, int fd) {
            auto* self = static_cast<X11TestHost*>(h->host_data);
            if (!self->fds.erase(fd)) {
                self->faults.push_back("unregister of unknown fd " + std::to_string(fd));
                return false;
            }
            return true;
        };
        params.rescan = [](const clap_host*, clap_param_rescan_flags) {};
        params.clear = [](const clap_host*, clap_id, clap_param_clear_flags) {};
        params.request_flush = [](const clap_host* h) {
            ++static_cast<X11TestHost*>(h->host_data)->flushRequests;
        };

        if (!displayAvailable()) return;
        // An X server that just lost its last client resets and refuses connections for a
        // moment: try for a few seconds.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // xcb_connect returns a connection object even on failure, and that object must still
            // be released with xcb_disconnect.
            conn = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(conn)) break;
            xcb_disconnect(conn);
            conn = nullptr;
            poll(nullptr, 0, 30);
        }
        if (!conn) return;
        // Only the first screen of the display is used.
        screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        if (opts.argb) {
            xcb_visualid_t visual = 0;
            // Picks the first TrueColor visual of depth 32; the outer loop stops as soon as one is
            // found.
            for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual;
                 xcb_depth_next(&d)) {
                if (d.data->depth != 32) continue;
                for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                    if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                        visual = v.data->visual_id;
                        break;
                    }
            }
            if (!visual) return;
            // A window whose visual differs from the root's needs its own colormap and a border
            // pixel, or the server rejects it; the values follow the mask bits in ascending order:
            // background, border, override-redirect, colormap.
            const xcb_colormap_t cmap = xcb_generate_id(conn);
            xcb_create_colormap(conn, XCB_COLORMAP_ALLOC_NONE, cmap, screen->root, visual);
            parent = xcb_generate_id(conn);
            const std::uint32_t values[] = {0xFF000000u, 0, 1, cmap};
            xcb_create_window(conn, 32, parent, screen->root, std::int16_t(opts.x),
                              std::int16_t(opts.y), std::uint16_t(opts.width),
                              std::uint16_t(opts.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                                  XCB_CW_COLORMAP,
                              values);
            xcb_map_window(conn, parent);
            sync();
            return;
        }
        parent = xcb_generate_id(conn);
        const std::uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, parent, screen->root, std::int16_t(opts.x),
                          std::int16_t(opts.y), std::uint16_t(opts.width),
                          std::uint16_t(opts.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(conn, parent);
        sync();
    }

    // The wait lasts until the deadline or the earliest timer, whichever comes first. The extra
    // millisecond makes up for truncation: 2.7 ms left becomes 2 + 1 = 3, so poll does not wake
    // just before the timer is due. With no fds, poll simply sleeps.
    void step(Clock::time_point deadline) {
        // Our own connection's events are not interesting; keep its queue empty.
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) std::free(e);
        auto wake = deadline;
        for (auto& [id, t] : timers) wake = std::min(wake, t.due);
        const auto now = Clock::now();
        const int timeout =
            wake > now
                ? int(std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count()) + 1
                : 0;
        std::vector<pollfd> pfds;
        // Only readability is watched, whatever flags were registered; errors and hang-ups are
        // still reported, because poll always sets them.
        for (auto& [fd, flags] : fds) pfds.push_back({fd, POLLIN, 0});
        poll(pfds.data(), nfds_t(pfds.size()), timeout);
        for (const pollfd& p : pfds) {
            // Rechecking fds skips an fd that an earlier on_fd call in this step unregistered.
            if (!p.revents || !fds.count(p.fd) || !pluginFd) continue;
            clap_posix_fd_flags_t f = 0;
            if (p.revents & POLLIN) f |= CLAP_POSIX_FD_READ;
            if (p.revents & (POLLERR | POLLHUP)) f |= CLAP_POSIX_FD_ERROR;
            pluginFd->on_fd(plugin, p.fd, f);
        }
        // Due times are taken after the wait, and the next one is set from now rather than from
        // the old due time, so a late timer fires once instead of catching up in a burst.
        const auto after = Clock::now();
        std::vector<clap_id> due;
        for (auto& [id, t] : timers)
            if (t.due <= after) due.push_back(id);
        for (clap_id id : due) {
            auto it = timers.find(id);
            if (it == timers.end()) continue;
            it->second.due = after + std::chrono::milliseconds(it->second.period);
            if (pluginTimer) pluginTimer->on_timer(plugin, id);
        }
    }

    Options opts;
    const clap_plugin* plugin = nullptr;
    const clap_plugin_timer_support* pluginTimer = nullptr;
    const clap_plugin_posix_fd_support* pluginFd = nullptr;
    clap_host_timer_support timerSupport{};
    clap_host_posix_fd_support fdSupport{};
    clap_host_params params{};
    // Only grows; see register_timer.
    clap_id nextTimerId = 0;
    std::vector<xcb_window_t> moreParents;
};

} // namespace x11host
