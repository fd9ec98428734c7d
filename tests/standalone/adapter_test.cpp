// The audio adapter over a fake library: ids by device name, error kinds renumbered, return
// codes instead of exceptions, and a stream lost behind its back reported once. The stream's
// life against the library's own threads is in adapter_stream_test.cpp.

#include "adapter_fixture.h"

namespace {

using namespace tarnwell_test;
using sa::RtAudio;

using AdapterTest = FakeAdapterTest;

// The fixture's library lists "system" then "usb", so they get ids 1 and 2. getDeviceInfo takes
// such an id, not a position in the library's list.
TEST_F(AdapterTest, IdsFollowDeviceNamesFromOneForTheAdaptersLife) {
    EXPECT_EQ(audio->getDeviceIds(), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(audio->getDeviceNames(), (std::vector<std::string>{"system", "usb"}));
    EXPECT_EQ(audio->getDeviceInfo(2).name, "usb");
    EXPECT_EQ(audio->getDeviceInfo(2).ID, 2u);

    // A device goes, another comes, the order changes: known names keep their ids.
    sys->devices = {device("hdmi", 2, 0, {48000}), device("usb", 2, 0, {48000})};
    // "hdmi" is a new name and takes the next unused id, 3, while "usb", now first in the library,
    // keeps 2. The id list follows the library's current order, not id order.
    EXPECT_EQ(audio->getDeviceIds(), (std::vector<unsigned>{3, 2}));
    EXPECT_EQ(audio->getDeviceInfo(2).name, "usb");
    // Probing a changed device list is not an error; only asking about an id with no device is.
    EXPECT_EQ(errors.count(), 0u);

    // The gone device's id no longer answers; the unplugged device keeps it when it returns.
    EXPECT_EQ(audio->getDeviceInfo(1).name, "");
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.entries[0].first, sa::RTAUDIO_INVALID_PARAMETER);
    // "system" comes back last, now with inputs, and is matched by name alone, so it gets id 1
    // again and the list reads 3, 2, 1.
    sys->devices.push_back(device("system", 2, 2, {48000}));
    EXPECT_EQ(audio->getDeviceIds(), (std::vector<unsigned>{3, 2, 1}));
    EXPECT_EQ(audio->getDeviceInfo(0).name, "") << "0 is never a device";
}

// Equal names get a suffix counted in probe order among that name only, so the "system" in between
// does not shift the numbering to " (3)" and " (4)".
TEST_F(AdapterTest, EqualNamesAreNumberedInProbeOrderAndKeepTheirIds) {
    sys->devices = {device("USB Audio", 2, 2, {48000}), device("system", 2, 2, {48000}),
                    device("USB Audio", 2, 2, {44100}), device("USB Audio", 2, 0, {96000})};
    EXPECT_EQ(audio->getDeviceIds(), (std::vector<unsigned>{1, 2, 3, 4}));
    EXPECT_EQ(audio->getDeviceNames(),
              (std::vector<std::string>{"USB Audio", "system", "USB Audio (2)", "USB Audio (3)"}));
    EXPECT_EQ(audio->getDeviceInfo(3).name, "USB Audio (2)");
    // Each suffixed name keeps its own device's data: id 3 is the 44100 device, not the first "USB
    // Audio".
    EXPECT_EQ(audio->getDeviceInfo(3).sampleRates, (std::vector<unsigned>{44100}));
    EXPECT_EQ(audio->getDeviceInfo(4).sampleRates, (std::vector<unsigned>{96000}));
    // Probing again changes nothing, and the second device can be chosen.
    EXPECT_EQ(audio->getDeviceIds(), (std::vector<unsigned>{1, 2, 3, 4}));
    // Id 3, "USB Audio (2)", is the third device probed, so the library has to receive position 2.
    RtAudio::StreamParameters out{3, 2, 0};
    unsigned frames = 256;
    ASSERT_EQ(audio->openStream(&out, nullptr, sa::RTAUDIO_FLOAT32, 44100, &frames,
                                [](void*, void*, unsigned, double, unsigned, void*) { return 0; }),
              sa::RTAUDIO_NO_ERROR);
    EXPECT_EQ(sys->lastOut.deviceIndex, 2u);
    audio->closeStream();
    EXPECT_EQ(errors.count(), 0u);
}

// defaultIn and defaultOut are positions in sys->devices; position 1 is "usb", with outputs only.
TEST_F(AdapterTest, DefaultDevicePerDirectionIsZeroWithoutSuchDevice) {
    sys->defaultIn = 1; // "usb" has no inputs: the library still names it
    sys->defaultOut = 1;
    // The library names a default input that has no inputs, so the adapter answers 0 rather than
    // id 2.
    EXPECT_EQ(audio->getDefaultInputDevice(), 0u);
    EXPECT_EQ(audio->getDefaultOutputDevice(), 2u);
    sys->defaultIn = 0;
    // Position 0 is "system", which has inputs, so its id 1 comes back.
    EXPECT_EQ(audio->getDefaultInputDevice(), 1u);
    // With no devices left, the answer is 0 even though sys->defaultOut still holds 1.
    sys->devices.clear();
    EXPECT_EQ(audio->getDefaultOutputDevice(), 0u);
}

// One library error kind and the code the adapter must report for it.
struct KindCase {
    sa::LegacyErrorKind kind;
    sa::RtAudioErrorType expected;
};

// Both warning kinds fold into RTAUDIO_WARNING; every other kind in the table has a code of its
// own.
TEST(AdapterErrorKinds, AreRenumberedByName) {
    const KindCase cases[] = {
        {sa::LegacyErrorKind::Warning, sa::RTAUDIO_WARNING},
        {sa::LegacyErrorKind::DebugWarning, sa::RTAUDIO_WARNING},
        {sa::LegacyErrorKind::Unspecified, sa::RTAUDIO_UNKNOWN_ERROR},
        {sa::LegacyErrorKind::NoDevicesFound, sa::RTAUDIO_NO_DEVICES_FOUND},
        {sa::LegacyErrorKind::InvalidDevice, sa::RTAUDIO_INVALID_DEVICE},
        {sa::LegacyErrorKind::MemoryError, sa::RTAUDIO_MEMORY_ERROR},
        {sa::LegacyErrorKind::InvalidParameter, sa::RTAUDIO_INVALID_PARAMETER},
        {sa::LegacyErrorKind::InvalidUse, sa::RTAUDIO_INVALID_USE},
        {sa::LegacyErrorKind::DriverError, sa::RTAUDIO_DRIVER_ERROR},
        {sa::LegacyErrorKind::SystemError, sa::RTAUDIO_SYSTEM_ERROR},
        {sa::LegacyErrorKind::ThreadError, sa::RTAUDIO_THREAD_ERROR},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(sa::mapLegacyError(c.kind), c.expected);
        // The same numbers reach the error callback from a refused opening and from the
        // library's own threads.
        auto sys = std::make_shared<FakeAudioSystem>();
        sys->devices = {device("system", 2, 2, {48000})};
        // With failOpen set, the fake refuses the opening with openError, which is then reported
        // as this case's code.
        sys->failOpen = true;
        sys->openError = c.kind;
        auto b = std::make_unique<FakeBackend>(sys);
        FakeBackend* backend = b.get();
        ErrorLog log;
        RtAudio audio(std::move(b), log.callback());
        (void)audio.getDeviceIds();
        RtAudio::StreamParameters out{1, 2, 0};
        unsigned frames = 256;
        const sa::RtAudioErrorType result = audio.openStream(
            &out, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames, nullptr, nullptr, nullptr);
        EXPECT_NE(result, sa::RTAUDIO_NO_ERROR) << "a refused opening is never success";
        // A report on a library thread waits for the main thread's service; warnings there
        // are only counted.
        backend->raiseOnLibraryThread(c.kind, "late");
        EXPECT_EQ(log.count(), 1u);
        audio.checkStreamLost();
        const bool warning = c.expected == sa::RTAUDIO_WARNING;
        // Worked out: for a warning the count stays 1, the late report only being counted; for an
        // error it becomes 2, the second entry carrying "late".
        ASSERT_EQ(log.count(), warning ? 1u : 2u);
        EXPECT_EQ(log.entries[0].first, c.expected);
        if (!warning) {
            EXPECT_EQ(log.entries[1].first, c.expected);
            EXPECT_EQ(log.entries[1].second, "late");
        }
        // offMainThread counts callbacks made from another thread; zero shows every report was
        // delivered on the test's own thread.
        EXPECT_EQ(log.offMainThread.load(), 0);
    }
}

// Id 9 matches no device: the adapter refuses with INVALID_USE before the library is asked
// (openCount stays 0) and reports it once.
TEST_F(AdapterTest, OpeningOnUnknownIdsIsRefusedWithACode) {
    RtAudio::StreamParameters out{9, 2, 0};
    unsigned frames = 256;
    EXPECT_EQ(audio->openStream(&out, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames, nullptr),
              sa::RTAUDIO_INVALID_USE);
    EXPECT_EQ(sys->openCount, 0);
    EXPECT_EQ(errors.count(), 1u);
    // Positions, not ids, reach the library.
    RtAudio::StreamParameters usb{2, 2, 0};
    EXPECT_EQ(audio->openStream(&usb, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames,
                                [](void*, void*, unsigned, double, unsigned, void*) { return 0; }),
              sa::RTAUDIO_NO_ERROR);
    EXPECT_EQ(sys->lastOut.deviceIndex, 1u);
    audio->closeStream();
}

TEST_F(AdapterTest, LostStreamIsReportedOnceAndNeverStoppedOrClosed) {
    RtAudio::StreamParameters out{1, 2, 0};
    unsigned frames = 64;
    ASSERT_EQ(audio->openStream(&out, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames,
                                [](void*, void*, unsigned, double, unsigned, void*) { return 0; }),
              sa::RTAUDIO_NO_ERROR);
    // A stream that is open but not started cannot be lost.
    EXPECT_FALSE(audio->checkStreamLost()) << "not started yet";
    audio->startStream();
    EXPECT_FALSE(audio->checkStreamLost());
    // The fake ends the stream without the adapter's knowledge.
    backend->loseStream();
    // The first check after the loss answers true and reports DEVICE_DISCONNECT; the second
    // answers false, so the loss is told once.
    EXPECT_TRUE(audio->checkStreamLost());
    EXPECT_FALSE(audio->checkStreamLost());
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.entries[0].first, sa::RTAUDIO_DEVICE_DISCONNECT);
    EXPECT_FALSE(audio->isStreamRunning());
    // Stopping and closing the lost stream reach no library call: the stop, abort and close counts
    // all stay 0.
    audio->stopStream();
    audio->closeStream();
    EXPECT_EQ(sys->stopCount + sys->abortCount, 0);
    EXPECT_EQ(sys->closeCount, 0);
}

TEST_F(AdapterTest, StreamsStoppedByTheHostAreNotReportedLost) {
    RtAudio::StreamParameters out{1, 2, 0};
    unsigned frames = 64;
    ASSERT_EQ(audio->openStream(&out, nullptr, sa::RTAUDIO_FLOAT32, 48000, &frames,
                                [](void*, void*, unsigned, double, unsigned, void*) { return 0; }),
              sa::RTAUDIO_NO_ERROR);
    audio->startStream();
    audio->stopStream();
    audio->closeStream();
    // The stream was stopped and closed through the adapter, so a later check finds nothing lost
    // and reports nothing.
    EXPECT_FALSE(audio->checkStreamLost());
    EXPECT_EQ(errors.count(), 0u);
}

} // namespace
