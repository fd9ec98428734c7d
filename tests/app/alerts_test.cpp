// The application's alerts on a real X display: the same alert never stacks, and one the user
// dismissed shows again when it is posted again.

#include "alerts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// GTK, GLib and fontconfig keep caches for the life of the process, which LeakSanitizer would
// list at exit; allocations of this program's own code are still checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

namespace pellwick::tarnwell::standalone {
namespace {

// The alerts on screen with these texts.
std::vector<GtkDialog*> shown(const std::string& message, const std::string& informative) {
    std::vector<GtkDialog*> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* w = toplevels; w; w = w->next) {
        if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data)))
            continue;
        gchar* text = nullptr;
        gchar* secondary = nullptr;
        g_object_get(w->data, "text", &text, "secondary-text", &secondary, nullptr);
        if (text && message == text && informative == (secondary ? secondary : ""))
            found.push_back(GTK_DIALOG(w->data));
        g_free(text);
        g_free(secondary);
    }
    g_list_free(toplevels);
    return found;
}

// A test's steps, each run once its condition holds, checked every 20 ms from a GLib timer: an
// alert runs a nested main loop, so the test acts from inside it as the user would.
struct Script {
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<Step> steps;
    size_t next = 0;
    gint64 readySince = 0;

    // Runs the default context until every step has run or 20 s have passed. A step counts as
    // ready once its condition held for `settle` (what must not appear has had time to).
    bool run(gint64 settleUs = 300000) {
        settle = settleUs;
        const guint timer = g_timeout_add(20, tick, this);
        const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
        while (next < steps.size() && g_get_monotonic_time() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        g_source_remove(timer);
        return next == steps.size();
    }

private:
    static gboolean tick(gpointer data) {
        auto* s = static_cast<Script*>(data);
        if (s->next >= s->steps.size()) return G_SOURCE_CONTINUE;
        if (!s->steps[s->next].ready()) {
            s->readySince = 0;
            return G_SOURCE_CONTINUE;
        }
        const gint64 now = g_get_monotonic_time();
        if (s->readySince == 0) s->readySince = now;
        if (now - s->readySince < s->settle) return G_SOURCE_CONTINUE;
        s->readySince = 0;
        s->steps[s->next++].act();
        return G_SOURCE_CONTINUE;
    }
    gint64 settle = 0;
};

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set";
        // As the application runs in the application tests: no accessibility bus, the
        // default theme, settings in memory.
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("GTK_THEME", "Adwaita", 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "cannot open the X display";
    }
};

TEST_F(AlertTest, TheSameAlertNeverStacksAndShowsAgainOnceDismissed) {
    const std::string title = "Unable to configure audio";
    const std::string gone = "The audio server went away.";
    const std::string other = "The audio could not be started.";
    const auto count = [&](const std::string& text) { return shown(title, text).size(); };

    // Posted three times before the main loop gets to it, once from another thread.
    postAlert(title, gone);
    std::thread([&] { postAlert(title, gone); }).join();
    postAlert(title, gone);
    Script script;
    script.steps = {
        {[&] { return count(gone) >= 1; },
         [&] {
             // Posted again while it is open; another text under the same title is another
             // alert.
             postAlert(title, gone);
             postAlert(title, other);
         }},
        {[&] { return count(other) >= 1; },
         [&] {
             EXPECT_EQ(count(gone), 1u) << "the same alert stacked";
             EXPECT_EQ(count(other), 1u);
             gtk_dialog_response(shown(title, other).front(), GTK_RESPONSE_OK);
         }},
        {[&] { return count(other) == 0; },
         [&] {
             EXPECT_EQ(count(gone), 1u) << "the same alert stacked";
             gtk_dialog_response(shown(title, gone).front(), GTK_RESPONSE_OK);
         }},
        // Dismissed: a later post shows it again, once.
        {[&] { return count(gone) == 0; }, [&] { postAlert(title, gone); }},
        {[&] { return count(gone) >= 1; },
         [&] {
             EXPECT_EQ(count(gone), 1u);
             gtk_dialog_response(shown(title, gone).front(), GTK_RESPONSE_OK);
         }},
        {[&] { return count(gone) == 0 && count(other) == 0; }, [] {}},
    };
    EXPECT_TRUE(script.run()) << "stopped before step " << script.next + 1;
}

} // namespace
} // namespace pellwick::tarnwell::standalone
