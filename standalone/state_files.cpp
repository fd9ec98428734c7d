// State files: the plugin's state stream written whole, nothing of the host's own around it.

#include "standalone_host.h"
#include "state_file_io.h"
#include "state_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace pellwick::tarnwell::standalone {

namespace {

// The file behind a state stream, and the first error of a system call on it (errno value).
struct FileStream {
    int fd = -1;
    int error = 0;
};

// Writes all bytes or fails; once a write has failed every later one fails too, so the plugin
// learns of a short disk at the first write that did not land.
int64_t clapwrite(const clap_ostream* stream, const void* buffer, uint64_t size) noexcept {
    auto* file = static_cast<FileStream*>(stream->ctx);
    if (file->error != 0) return -1;
    const auto* p = static_cast<const char*>(buffer);
    uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(file->fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            file->error = n < 0 ? errno : EIO;
            return -1;
        }
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(size);
}

// Up to size bytes; 0 at the end of the file, -1 when reading failed.
int64_t clapread(const clap_istream* stream, void* buffer, uint64_t size) noexcept {
    auto* file = static_cast<FileStream*>(stream->ctx);
    if (file->error != 0) return -1;
    for (;;) {
        const ssize_t n = ::read(file->fd, buffer, size);
        if (n >= 0) return n;
        if (errno != EINTR) {
            file->error = errno;
            return -1;
        }
    }
}

std::string systemReason(int error) {
    std::string text = std::strerror(error);
    text += '.';
    return text;
}

bool hasState(const std::shared_ptr<Clap::Plugin>& proxy) {
    return proxy && proxy->clapPlugin && proxy->stateExt;
}

std::string pluginName(const std::shared_ptr<Clap::Plugin>& proxy) {
    const clap_plugin_descriptor* desc = proxy->clapPlugin->desc;
    return desc && desc->name && desc->name[0] ? desc->name : "this plugin";
}

// Loads `path` into the plugin. Answers whether the file could be opened; `applied` whether the
// plugin took it, `readError` the errno of a failed open or read (0 when none).
bool loadFrom(const std::shared_ptr<Clap::Plugin>& proxy, const std::filesystem::path& path,
              bool& applied, int& readError) {
    applied = false;
    FileStream file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        readError = errno;
        return false;
    }
    clap_istream stream{&file, clapread};
    applied = proxy->load(&stream);
    readError = file.error;
    ::close(file.fd);
    return true;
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

std::string saveStateFile(StandaloneHost& host, const std::filesystem::path& path) {
    std::shared_ptr<Clap::Plugin> proxy = host.pluginProxy;
    // Without a state there is nothing to write, and an existing file stays as it is.
    if (!hasState(proxy)) return "The plugin has no state to save.";
    // The old file is replaced only by a complete new one: the state goes to a fresh file in the
    // same folder, which is renamed over the target once everything is on disk.
    std::string temporary =
        (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    FileStream file;
    file.fd = ::mkstemp(temporary.data());
    if (file.fd < 0) return systemReason(errno);
    // A state file is an ordinary document: readable like any other file the user saves.
    ::fchmod(file.fd, 0644);

    clap_ostream stream{&file, clapwrite};
    const bool saved = proxy->save(&stream);
    int error = file.error;
    if (error == 0 && saved && ::fsync(file.fd) != 0) error = errno;
    if (::close(file.fd) != 0 && error == 0 && saved) error = errno;
    if (error == 0 && saved && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error == 0 && saved) return {};
    ::unlink(temporary.c_str());
    return error != 0 ? systemReason(error) : "The plugin could not save its state.";
}

std::string refusedStateFileReason(const std::filesystem::path& path,
                                   const std::string& pluginName) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return systemReason(errno);
    uint8_t head[8];
    size_t got = 0;
    int error = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (error != 0) return systemReason(error);
    if (got == 0) return "The file is empty.";
    auto u32At = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(head[at + i]) << (8 * i);
        return v;
    };
    if (got < 4 || u32At(0) != fxcoreplug::kStateMagic)
        return "The file is not a " + pluginName + " state file.";
    if (got == sizeof head && u32At(4) > fxcoreplug::kStateVersion)
        return "The file was saved by a newer version of " + pluginName + ".";
    return "The file is damaged or incomplete.";
}

std::string openStateFile(StandaloneHost& host, const std::filesystem::path& path) {
    std::shared_ptr<Clap::Plugin> proxy = host.pluginProxy;
    if (!hasState(proxy)) return "The plugin has no state to load.";
    bool applied = false;
    int readError = 0;
    loadFrom(proxy, path, applied, readError);
    if (applied) return {};
    if (readError != 0) return systemReason(readError);
    return refusedStateFileReason(path, pluginName(proxy));
}

namespace {

// Renames `file` to the first free name of "NAME.bad", "NAME.bad-2", "NAME.bad-3", ...: the new
// name, or empty with the errno value in `error`.
std::filesystem::path moveAside(const std::filesystem::path& file, int& error) {
    std::filesystem::path aside;
    for (int n = 1; n <= 9999; ++n) {
        aside = file;
        aside += n == 1 ? std::string(".bad") : ".bad-" + std::to_string(n);
        // Never over an existing entry: a name found taken (even one taken since the last try)
        // is passed by for the next number.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        error = errno;
        if (error == EEXIST) continue;
        if (error != EINVAL && error != ENOSYS) return {};
        // A file system that cannot rename without replacing: a file gets its second name by a
        // link, which fails on a taken name as well, and loses the first; a folder (which
        // cannot be linked) is renamed when nothing has the name.
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) {
            error = errno;
            return {};
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::link(file.c_str(), aside.c_str()) == 0) {
                ::unlink(file.c_str());
                return aside;
            }
        } else if (::lstat(aside.c_str(), &st) != 0 && errno == ENOENT) {
            if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
        } else {
            errno = EEXIST;
        }
        error = errno;
        if (error != EEXIST) return {};
    }
    return {};
}

} // namespace

std::string loadSettingsAtStart(StandaloneHost& host, const std::filesystem::path& folder) {
    if (!hasState(host.pluginProxy)) return {};
    const std::filesystem::path file = folder / "settings.tarnwell";
    const std::string reason = openStateFile(host, file);
    if (reason.empty()) return {};
    int error = 0;
    const std::filesystem::path aside = moveAside(file, error);
    std::string text = "The saved settings \u201c" + file.string() + "\u201d could not be read. " +
                       reason + " The pedal starts with its default settings";
    if (aside.empty())
        text += std::string("; the file could not be moved aside (") + std::strerror(error) +
                "), so the settings saved at quit will replace it.";
    else
        text += "; the file is kept as \u201c" + aside.string() + "\u201d.";
    std::fprintf(stderr, "%s\n", text.c_str());
    return text;
}

bool StandaloneHost::saveStandaloneAndPluginSettings(const std::filesystem::path& folder,
                                                     const std::filesystem::path& fileName) {
    return saveStateFile(*this, folder / fileName).empty();
}

bool StandaloneHost::tryLoadStandaloneAndPluginSettings(const std::filesystem::path& folder,
                                                        const std::filesystem::path& fileName) {
    std::shared_ptr<Clap::Plugin> proxy = pluginProxy;
    if (!hasState(proxy)) return false;
    // A stream the plugin refuses changes nothing; the answer only says the file was there.
    bool applied = false;
    int readError = 0;
    return loadFrom(proxy, folder / fileName, applied, readError);
}

} // namespace pellwick::tarnwell::standalone
