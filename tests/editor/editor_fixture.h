#pragma once

// An open panel editor on a plugin linked in statically, built from a program table of the
// test's choosing and embedded in an X11 test host. Tests that need it skip only when no
// display is set.

#include "change_texts.h"
#include "panel_editor.h"
#include "plugin_fixture.h"
#include "x11_test_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace editorfix {

using changetext::label;

// The change events the editor's calls produced, as text: "b100" gesture begin, "v100=1"
// value, "e100" gesture end.
inline std::vector<std::string> drain(fxcoreplug::FXCorePlugin& p) {
    harness::OutputEvents out;
    harness::Plugin{&p.plugin}.flush({}, &out);
    return changetext::changes(out);
}

class OpenEditor {
public:
    // table null: the built-in programs.
    explicit OpenEditor(const fixture::ProgramTable* table = nullptr) {
        plugin = table ? std::make_unique<fxcoreplug::FXCorePlugin>(&host.host, table->data(),
                                                                    table->size())
                       : std::make_unique<fxcoreplug::FXCorePlugin>(&host.host);
        host.attach(&plugin->plugin);
    }
    ~OpenEditor() { plugin->guiDestroy(); }

    bool open() {
        if (!plugin->guiCreate(CLAP_WINDOW_API_X11, false)) return false;
        const clap_window w = host.window();
        return plugin->guiSetParent(&w);
    }
    fxcoreplug::PanelEditor& editor() { return *plugin->guiEditor(); }
    VSTGUI::CFrame& frame() { return *editor().getFrame(); }
    // One timer tick as the host's loop would run it.
    void tick() { host.tickAll(); }
    VSTGUI::CControl* control(int tag) {
        for (auto* c : editor().getControls())
            if (c->getTag() == tag) return c;
        return nullptr;
    }
    fxcoreplug::ToggleView* toggle(int tag) {
        for (const auto& t : editor().getToggles())
            if (t.view->getTag() == tag) return t.view;
        return nullptr;
    }
    void set(std::uint32_t id, double v) { plugin->setParamFromGui(id, v); }
    double value(std::uint32_t id) { return plugin->paramValue(id); }

    x11host::X11TestHost host;
    std::unique_ptr<fxcoreplug::FXCorePlugin> plugin;
};

#define SKIP_WITHOUT_DISPLAY()                                                                     \
    do {                                                                                           \
        if (!x11host::X11TestHost::displayAvailable()) GTEST_SKIP() << "DISPLAY is not set";       \
    } while (0)

} // namespace editorfix
