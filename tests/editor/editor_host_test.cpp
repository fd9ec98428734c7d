// The open editor under a host's window habits: registrations the host refuses, a parent
// destroyed during a press, hide and show, a second parent, and X events that arrive while the
// editor paints outside the host's loop.

#include "editor_fixture.h"

#include <poll.h>

namespace {

using namespace editorfix;

xcb_window_t editorWindow(OpenEditor& ed) {
    return ed.frame().platformWindow();
}

TEST(EditorInHostWindows, RefusedRegistrationsLeaveTheEditorClosed) {
    SKIP_WITHOUT_DISPLAY();
    const struct {
        const char* name;
        bool refuseTimers, refuseFds;
    } cases[] = {
        {"timer refused", true, false}, {"fd refused", false, true}, {"both refused", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenEditor ed;
        ed.host.refuseTimers = c.refuseTimers;
        ed.host.refuseFds = c.refuseFds;
        EXPECT_FALSE(ed.open());
        ASSERT_NE(ed.plugin->guiEditor(), nullptr);
        EXPECT_FALSE(ed.editor().isOpen());
        EXPECT_EQ(ed.editor().getTimer(), nullptr);
        EXPECT_TRUE(ed.editor().getControls().empty());
        EXPECT_TRUE(ed.host.timers.empty());
        EXPECT_TRUE(ed.host.fds.empty());
        // What the editor did on its own connection reaches the host once the server read it.
        EXPECT_TRUE(ed.host.pumpUntil([&] { return ed.host.children().empty(); }, 5000))
            << "no window left in the parent";
        // The host accepts again: a later set_parent opens the editor.
        ed.host.refuseTimers = ed.host.refuseFds = false;
        const clap_window w = ed.host.window();
        EXPECT_TRUE(ed.plugin->guiSetParent(&w));
        EXPECT_EQ(ed.host.timers.size(), 1u);
        EXPECT_EQ(ed.host.fds.size(), 1u);
        ed.plugin->guiDestroy();
        EXPECT_TRUE(ed.host.faults.empty()) << ed.host.faults.front();
    }
}

TEST(EditorInHostWindows, ParentDestroyedWhileTheFootswitchIsHeldReleasesIt) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    ed.host.pump(50);
    (void)drain(*ed.plugin);
    VSTGUI::CPoint at(324, 626);
    ed.frame().onMouseDown(at, VSTGUI::kLButton);
    ASSERT_EQ(ed.value(204), 1.0);
    ed.host.destroyParent();
    EXPECT_TRUE(ed.host.pumpUntil([&] { return ed.value(204) == 0.0; }, 5000));
    EXPECT_EQ(ed.editor().getEditing(), nullptr);
    EXPECT_EQ(drain(*ed.plugin), (std::vector<std::string>{"b204", "v204=1", "v204=0", "e204"}));
    // The host gives the editor a new window without destroying it first.
    clap_window w = ed.host.window();
    w.x11 = ed.host.newParent(0, 0);
    EXPECT_TRUE(ed.plugin->guiSetParent(&w));
    EXPECT_EQ(ed.host.children(w.x11).size(), 1u);
    ed.plugin->guiDestroy();
    EXPECT_TRUE(ed.host.timers.empty());
    EXPECT_TRUE(ed.host.fds.empty());
    EXPECT_TRUE(ed.host.faults.empty());
}

TEST(EditorInHostWindows, HideUnmapsAndStopsDrawingShowMapsAgain) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor a, b;
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    a.host.pump(50);
    b.host.pump(50);
    const xcb_window_t wa = editorWindow(a), wb = editorWindow(b);

    EXPECT_TRUE(a.plugin->guiHide());
    // The unmap travels on the editor's own connection: the host sees it once the server has
    // read it.
    EXPECT_TRUE(a.host.pumpUntil([&] { return !a.host.isViewable(wa); }, 5000));
    EXPECT_TRUE(b.host.isViewable(wb));
    const auto hidden = a.frame().paintStats().paints;
    const auto shown = b.frame().paintStats().paints;
    for (OpenEditor* ed : {&a, &b}) {
        ed->set(100, 0.7);
        ed->tick();
    }
    EXPECT_EQ(a.frame().paintStats().paints, hidden) << "a hidden editor draws nothing";
    EXPECT_GT(b.frame().paintStats().paints, shown);

    EXPECT_TRUE(a.plugin->guiShow());
    a.host.sync();
    EXPECT_TRUE(a.host.pumpUntil([&] { return a.host.isViewable(wa); }, 5000));
    EXPECT_TRUE(a.host.pumpUntil([&] { return a.frame().paintStats().paints > hidden; }, 5000))
        << "shown again, it repaints";
    EXPECT_FLOAT_EQ(a.control(100)->getValueNormalized(), 0.7f);
    for (OpenEditor* ed : {&a, &b}) EXPECT_TRUE(ed->host.faults.empty());
}

TEST(EditorInHostWindows, SecondSetParentMovesTheWindow) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    const xcb_window_t mine = editorWindow(ed);
    const xcb_window_t other = ed.host.newParent(400, 0);
    clap_window w = ed.host.window();
    w.x11 = other;
    EXPECT_TRUE(ed.plugin->guiSetParent(&w));
    EXPECT_TRUE(ed.host.pumpUntil([&] { return ed.host.children().empty(); }, 5000))
        << "the first parent is left empty";
    EXPECT_EQ(ed.host.children(other), std::vector<xcb_window_t>{mine});
    EXPECT_TRUE(ed.host.pumpUntil([&] { return ed.host.isViewable(mine); }, 5000));
    EXPECT_EQ(ed.host.timers.size(), 1u);
    EXPECT_EQ(ed.host.fds.size(), 1u);
    ed.plugin->guiDestroy();
    EXPECT_TRUE(ed.host.faults.empty());
}

// A click made outside the host's loop paints at once; what reached the connection meanwhile is
// handled right after, since no fd wake-up may come for it.
TEST(EditorInHostWindows, PaintOutsideTheLoopHandlesWhatArrived) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    ed.host.pump(100);
    xcb_expose_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    expose.window = editorWindow(ed);
    expose.x = 10;
    expose.y = 10;
    expose.width = 20;
    expose.height = 20;
    xcb_send_event(ed.host.conn, false, expose.window, XCB_EVENT_MASK_EXPOSURE,
                   reinterpret_cast<const char*>(&expose));
    ed.host.sync();
    ASSERT_EQ(ed.host.fds.size(), 1u);
    pollfd p{ed.host.fds.begin()->first, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1) << "the expose reached the editor's connection";
    const auto before = ed.frame().paintStats().paints;
    ed.plugin->guiClickForTesting(200, 5); // on the bare panel: nothing to repaint for it
    EXPECT_EQ(ed.frame().paintStats().paints, before + 1) << "the exposed rectangle";
}

} // namespace
