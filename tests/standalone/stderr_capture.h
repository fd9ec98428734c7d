#pragma once

// What the process writes on standard error while a piece of a test runs.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwell_test {

// Runs body with standard error (the file descriptor, where libjack, alsa-lib, the audio
// libraries' std::cerr and our own lines all end) going to a file, and answers what was written.
template <typename Body>
std::string standardErrorText(Body body) {
    const std::filesystem::path errPath =
        std::filesystem::temp_directory_path() /
        ("vellomire-stderr-" + std::to_string(::getpid()) + ".txt");
    std::fflush(stderr);
    std::cerr.flush();
    const int saved = ::dup(2);
    const int file = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(file, 0);
    if (file < 0) return {};
    ::dup2(file, 2);
    body();
    std::fflush(stderr);
    std::cerr.flush();
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::ostringstream text;
    text << std::ifstream(errPath).rdbuf();
    std::filesystem::remove(errPath);
    return text.str();
}

// How often each non-empty line came in text.
inline std::map<std::string, int> countLines(const std::string& text) {
    std::map<std::string, int> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) ++lines[line];
    return lines;
}

// How often each non-empty line came on standard error while body ran.
template <typename Body>
std::map<std::string, int> standardErrorLines(Body body) {
    return countLines(standardErrorText(body));
}

} // namespace tarnwell_test
