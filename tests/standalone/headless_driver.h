#pragma once

// Plays the application's role around the host core, without a display: the same calls in the
// same order as the application's start-up and quit, on a poll(2) main loop.

#include "poll_loop.h"

#include <standalone_host.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarnwell_test {

namespace sa = pellwick::tarnwell::standalone;

// A private XDG data and config folder for one test, removed afterwards.
class TempHome {
public:
    TempHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarnwell-test-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root_ / "data");
        std::filesystem::create_directories(root_ / "config");
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    ~TempHome() {
        std::error_code ec;
        std::filesystem::permissions(pluginFolder(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path pluginFolder() const {
        return root_ / "data" / "tarnwell-standalone" / "com.corvantispedals.vellomire";
    }

private:
    std::filesystem::path root_;
};

class HeadlessDriver {
public:
    HeadlessDriver() { sa::setMainLoop(&loop); }
    ~HeadlessDriver() {
        if (started_) finish();
        sa::setMainLoop(nullptr);
    }
    HeadlessDriver(const HeadlessDriver&) = delete;
    HeadlessDriver& operator=(const HeadlessDriver&) = delete;

    // Up to the editor: plugin created, settings restored. api chooses the audio back end
    // before the entry init looks at the devices (UNSPECIFIED: the library's own choice).
    std::shared_ptr<Clap::Plugin> create(sa::RtAudio::Api api = sa::RtAudio::UNSPECIFIED,
                                         const clap_plugin_entry* entry = &clap_entry) {
        started_ = true;
        if (api != sa::RtAudio::UNSPECIFIED) sa::getStandaloneHost()->setAudioApi(api);
        serviceTimer_ = loop.addTimer(80, [] { sa::mainServiceRequests(); });
        static const char* argv[] = {"Vellomire", nullptr};
        return sa::mainCreatePlugin(entry, "com.corvantispedals.vellomire", 0, 1, argv);
    }

    // The rest of the start-up: errors are collected from now on, MIDI and audio start.
    void startAudio() {
        sa::getStandaloneHost()->displayError = [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            errors_.push_back(text);
        };
        sa::mainStartAudio();
    }

    // The quit; answers mainFinish's (why the settings could not be saved, or empty).
    std::string finish() {
        if (!started_) return {};
        started_ = false;
        if (sa::StandaloneHost* host = sa::findStandaloneHost()) {
            host->displayError = nullptr;
            host->onRequestResize = nullptr;
        }
        loop.removeTimer(serviceTimer_);
        return sa::mainFinish();
    }

    std::vector<std::string> errors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

    void clearErrors() {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.clear();
    }

    PollLoop loop;

private:
    bool started_ = false;
    uint32_t serviceTimer_ = 0;
    std::mutex mutex_;
    std::vector<std::string> errors_;
};

} // namespace tarnwell_test
