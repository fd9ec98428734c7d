// State files: the plugin's state stream written whole, nothing of the host's own around it.

#include "standalone_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace pellwick::tarnwell::standalone {

namespace {

// Writes all bytes or fails; once the file stream has failed every later write fails too, so
// the plugin learns of a short disk at the first write that did not land.
int64_t clapwrite(const clap_ostream* stream, const void* buffer, uint64_t size) noexcept {
    auto* file = static_cast<std::ofstream*>(stream->ctx);
    try {
        if (!file->good()) return -1;
        file->write(static_cast<const char*>(buffer), static_cast<std::streamsize>(size));
        return file->good() ? static_cast<int64_t>(size) : -1;
    } catch (...) {
        return -1;
    }
}

// Up to size bytes; 0 at the end of the file, -1 when reading failed otherwise.
int64_t clapread(const clap_istream* stream, void* buffer, uint64_t size) noexcept {
    auto* file = static_cast<std::ifstream*>(stream->ctx);
    try {
        file->read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
        if (file->good() || file->eof()) return static_cast<int64_t>(file->gcount());
        return -1;
    } catch (...) {
        return -1;
    }
}

// A fresh, uniquely named file beside target; empty path when none could be made.
std::filesystem::path makeTemporaryBeside(const std::filesystem::path& target) {
    std::string name(".");
    name.append(target.filename().string());
    name.append(".XXXXXX");
    std::string pattern = (target.parent_path() / name).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return {};
    // A state file is an ordinary document: readable like any other file the user saves.
    ::fchmod(fd, 0644);
    ::close(fd);
    return pattern;
}

} // namespace

std::optional<std::filesystem::path> getStandaloneSettingsPath() {
    // Relative values are not usable per the XDG base-directory rules.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/')
        return std::filesystem::path(dataHome) / "tarnwell-standalone";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share" / "tarnwell-standalone";
    return std::nullopt;
}

bool StandaloneHost::saveStandaloneAndPluginSettings(const std::filesystem::path& folder,
                                                     const std::filesystem::path& fileName) {
    std::shared_ptr<Clap::Plugin> proxy = pluginProxy;
    // Without a state there is nothing to write, and an existing file stays as it is.
    if (!proxy || !proxy->clapPlugin || !proxy->stateExt) return false;
    const std::filesystem::path target = folder / fileName;
    // The old file is replaced only by a complete new one: the state goes to a temporary file
    // in the same folder, which is renamed over the target once everything is on disk.
    const std::filesystem::path temporary = makeTemporaryBeside(target);
    if (temporary.empty()) return false;
    bool ok = false;
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (file.is_open()) {
            clap_ostream stream{&file, clapwrite};
            ok = proxy->save(&stream);
            file.flush();
            ok = ok && file.good();
            file.close();
            ok = ok && !file.fail();
        }
    }
    if (ok) {
        const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
    }
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temporary, target, ec);
        ok = !ec;
    }
    if (!ok) std::filesystem::remove(temporary, ec);
    return ok;
}

bool StandaloneHost::tryLoadStandaloneAndPluginSettings(const std::filesystem::path& folder,
                                                        const std::filesystem::path& fileName) {
    std::shared_ptr<Clap::Plugin> proxy = pluginProxy;
    std::ifstream file(folder / fileName, std::ios::binary);
    if (!file.is_open() || !proxy || !proxy->clapPlugin || !proxy->stateExt) return false;
    clap_istream stream{&file, clapread};
    // A stream the plugin refuses changes nothing; the host has nothing to add to that.
    (void)proxy->load(&stream);
    return true;
}

} // namespace pellwick::tarnwell::standalone
