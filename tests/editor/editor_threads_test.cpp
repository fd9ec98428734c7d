// The open editor on the main thread beside a running audio thread: timer ticks that take the
// LED duty, clicks and knob turns that queue changes and pulses, while process drains them.

#include "editor_fixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace editorfix;

TEST(EditorThreads, TicksAndClicksBesideProcessing) {
    SKIP_WITHOUT_DISPLAY();
    OpenEditor ed;
    ASSERT_TRUE(ed.open());
    harness::Plugin p{&ed.plugin->plugin};

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_acquire)) {
            harness::OutputEvents out;
            harness::Block b(256, 0.1f, 0.1f);
            b.run(p, nullptr, &out);
            blocks.fetch_add(1, std::memory_order_release);
        }
    });
    for (int i = 0; i < 40; ++i) {
        ed.editor().clickAt(72, 626);  // TAP
        ed.editor().clickAt(324, 626); // SW4
        ed.editor().clickAt(72, 211 - 20);
        VSTGUI::CPoint at(196, 91);
        ed.frame().onMouseDown(at, VSTGUI::kLButton);
        VSTGUI::CPoint to(196, 91 - (i % 20));
        ed.frame().onMouseMoved(to, VSTGUI::kLButton);
        ed.frame().onMouseUp(to, VSTGUI::kLButton);
        ed.tick();
    }
    while (blocks.load(std::memory_order_acquire) < 20) std::this_thread::yield();
    stop.store(true, std::memory_order_release);
    audio.join();
    ed.tick();
    SUCCEED();
}

} // namespace
