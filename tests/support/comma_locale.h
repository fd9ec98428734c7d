#pragma once

// Puts the process into a locale whose decimal separator is a comma (de_DE.UTF-8), as a host or
// a GTK application may do before it loads the plugin. When the system has no such locale
// installed, it is compiled with localedef into a private folder that LOCPATH then points to.

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace commalocale {

inline bool decimalCommaActive() {
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
    return std::string(probe) == "0,5";
}

// Folder holding the compiled locale, made once per process and removed at exit. The path is
// kept on the heap and never freed: the exit handler that removes the folder runs after the
// destructors of function-local statics made before it was registered.
inline const std::string& privateLocaleDir() {
    static const std::string* const dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vellomire-locale-XXXXXX");
        if (!mkdtemp(tmpl.data())) return new std::string();
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + tmpl + "/de_DE.UTF-8' >/dev/null 2>&1";
        // localedef exits with 1 for warnings that do not stop it from writing the locale.
        const int rc = std::system(cmd.c_str());
        if (rc == -1 || !std::filesystem::exists(tmpl + "/de_DE.UTF-8/LC_NUMERIC")) {
            std::filesystem::remove_all(tmpl);
            return new std::string();
        }
        auto* made = new std::string(tmpl);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(privateLocaleDir(), ignored);
        });
        return made;
    }();
    return *dir;
}

// Switches every category to de_DE.UTF-8. False (and the "C" locale kept) when no such locale
// exists and none can be made.
inline bool activate() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") && decimalCommaActive()) return true;
    const std::string& dir = privateLocaleDir();
    if (!dir.empty()) {
        setenv("LOCPATH", dir.c_str(), 1);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") && decimalCommaActive()) return true;
    }
    std::setlocale(LC_ALL, "C");
    return false;
}

inline void restore() {
    std::setlocale(LC_ALL, "C");
}

} // namespace commalocale
