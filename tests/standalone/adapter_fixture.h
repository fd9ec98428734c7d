#pragma once

// The audio adapter over a fake library of two devices: "system" (duplex, 44.1 or 48 kHz) and
// "usb" (output only, 48 kHz), with the library's error reports logged.

#include "fake_backend.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarnwell_test {

class FakeAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        sys->devices = {device("system", 2, 2, {44100, 48000}), device("usb", 2, 0, {48000})};
        auto b = std::make_unique<FakeBackend>(sys);
        backend = b.get();
        audio = std::make_unique<sa::RtAudio>(std::move(b), errors.callback());
    }

    std::shared_ptr<FakeAudioSystem> sys = std::make_shared<FakeAudioSystem>();
    FakeBackend* backend = nullptr;
    ErrorLog errors;
    std::unique_ptr<sa::RtAudio> audio;
};

} // namespace tarnwell_test
