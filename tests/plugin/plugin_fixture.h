#pragma once

// A plugin object linked in statically, built from a program table of the test's choosing, and
// reached both through its CLAP record (like a host) and through its C++ interface (like the
// editor).

#include "fxcore_plugin.h"
#include "host_harness.h"
#include "probe_program.h"

#include <deque>
#include <memory>

namespace fixture {

// Program rows whose texts live as long as the table.
class ProgramTable {
public:
    ProgramTable& add(std::string name, std::string hex, const char* panel = nullptr) {
        texts.push_back(std::move(name));
        const char* n = texts.back().c_str();
        texts.push_back(std::move(hex));
        const char* h = texts.back().c_str();
        rows.push_back({n, h, panel});
        return *this;
    }
    const fxcoreplug::EmbeddedProgram* data() const { return rows.data(); }
    int size() const { return static_cast<int>(rows.size()); }

private:
    std::deque<std::string> texts; // stable addresses
    std::vector<fxcoreplug::EmbeddedProgram> rows;
};

inline std::string probeHex() {
    return probe::hexImage(probe::probeWords());
}
inline std::string constantHex(std::uint16_t level) {
    return probe::hexImage(probe::constantWords(level));
}

struct StaticPlugin {
    harness::TestHost host;
    std::unique_ptr<fxcoreplug::FXCorePlugin> object;
    harness::Plugin plugin;

    explicit StaticPlugin(const ProgramTable* table = nullptr, double rate = 48000.0) {
        object = table ? std::make_unique<fxcoreplug::FXCorePlugin>(&host.host, table->data(),
                                                                    table->size())
                       : std::make_unique<fxcoreplug::FXCorePlugin>(&host.host);
        plugin.p = &object->plugin;
        object->activate(rate, 1, 4096);
    }
    fxcoreplug::FXCorePlugin& operator*() { return *object; }
    fxcoreplug::FXCorePlugin* operator->() { return object.get(); }
};

} // namespace fixture
