// The plugin's gui members: one embedded X11 editor of fixed size, created by create, opened in
// the host's window by set_parent (a later set_parent moves it), mapped and unmapped by show
// and hide, closed and deleted by destroy. Main thread only.

#include "fxcore_plugin.h"
#include "gui_run_loop.h"
#include "panel_editor.h"

#include <cstdint>
#include <cstring>

namespace fxcoreplug {

bool FXCorePlugin::guiIsApiSupported(const char* api, bool isFloating) const {
    return api && !isFloating && std::strcmp(api, CLAP_WINDOW_API_X11) == 0;
}

bool FXCorePlugin::guiCreate(const char* api, bool isFloating) {
    if (!guiIsApiSupported(api, isFloating)) return false;
    if (editor) return true;
    // Builds nothing and opens no display: that waits for set_parent.
    if (!guiLoop) guiLoop = std::make_unique<GuiRunLoop>(host);
    editor = std::make_unique<PanelEditor>(*this);
    return true;
}

void FXCorePlugin::guiDestroy() {
    if (!editor) return;
    {
        VSTGUI::X11::RunLoopScope scope(guiLoop.get());
        editor->close();
        editor.reset();
    }
    guiLoop.reset();   // anything still registered with the host goes now
    moveGuiOverflow(); // a press cut short by the close ends in the ring if it has room
}

bool FXCorePlugin::guiSetParent(const clap_window* window) {
    if (!editor || !window) return false;
    VSTGUI::X11::RunLoopScope scope(guiLoop.get());
    return editor->open(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->x11)));
}

bool FXCorePlugin::guiShow() {
    if (!editor) return false;
    VSTGUI::X11::RunLoopScope scope(guiLoop.get());
    editor->setVisible(true);
    return true;
}

bool FXCorePlugin::guiHide() {
    if (editor) {
        VSTGUI::X11::RunLoopScope scope(guiLoop.get());
        editor->setVisible(false);
    }
    return true;
}

bool FXCorePlugin::guiSetScale(double scale) {
    // Between a quarter and eight times: anything else is not a desktop's scale.
    if (!editor || !(scale >= 0.25 && scale <= 8.0)) return false;
    VSTGUI::X11::RunLoopScope scope(guiLoop.get());
    editor->setScale(scale);
    return true;
}

bool FXCorePlugin::guiGetSize(std::uint32_t* width, std::uint32_t* height) const {
    if (!width || !height) return false;
    if (editor) {
        editor->getSize(*width, *height);
    } else {
        *width = 394;
        *height = 722;
    }
    return true;
}

void FXCorePlugin::guiClickForTesting(double x, double y) {
    if (!editor) return;
    VSTGUI::X11::RunLoopScope scope(guiLoop.get());
    editor->clickAt(x, y);
    if (editor->getFrame()) editor->getFrame()->paintDirty();
}

void FXCorePlugin::guiOnTimer(clap_id id) {
    if (guiLoop) guiLoop->onTimer(id);
}

void FXCorePlugin::guiOnFd(int fd, clap_posix_fd_flags_t flags) {
    if (guiLoop) guiLoop->onFd(fd, flags);
}

} // namespace fxcoreplug
