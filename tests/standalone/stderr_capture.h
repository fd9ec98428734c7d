#pragma once

// What the process writes on standard error while a piece of a test runs.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwell_test {

// Runs body with standard error (the file descriptor, where libjack, alsa-lib, the audio
// libraries' std::cerr and our own lines all end) going to a file, and answers how often each
// non-empty line came.
template <typename Body>
std::map<std::string, int> standardErrorLines(Body body) {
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
    std::map<std::string, int> lines;
    {
        std::ifstream in(errPath);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) ++lines[line];
    }
    std::filesystem::remove(errPath);
    return lines;
}

} // namespace tarnwell_test
