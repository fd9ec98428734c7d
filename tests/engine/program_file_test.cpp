// Loading a program image from a file: raw reading, the open failure and how the program is named.

#include "fxcore_program.h"
#include "hex_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using fxcore::FXCoreProgram;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::HexWriter;
using testsupport::le32;
using testsupport::withChecksum;

// Expected error for a load that finds no program section.
const std::string kNoProgram =
    "No program section at HEX address 6144; this does not look like an assembled FXCore program";

// A program section holding two words plus its checksum, closed by an end-of-file record. The line
// ending is selectable.
std::string validImage(const std::string& lineEnd = "\n") {
    HexWriter w;
    w.data(6144, withChecksum(le32({0x11223344u, 0x55667788u}))).endOfFile();
    return w.text(lineEnd);
}

// A fresh directory per test, removed afterwards.
class ProgramFile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and the process id keep the directories of parallel runs apart.
        dir = fs::temp_directory_path() / ("fxcore_program_file_" + std::string(info->name()) +
                                           "_" + std::to_string(::getpid()));
        // Leftovers from an earlier run under the same name are removed before the directory is
        // created again.
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& relative, const std::string& content) {
        const fs::path path = dir / relative;
        // Written in binary mode, so every byte of the content, CR included, reaches the file
        // unchanged.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    fs::path dir;
};

TEST_F(ProgramFile, LoadsTheWholeFile) {
    FXCoreProgram program;
    // The dotted name inside a subdirectory also exercises the naming rule; here only the words
    // are checked.
    const auto result = program.loadFromFile(write("sub/take.two.hex", validImage()));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.warnings, IsEmpty());
    EXPECT_THAT(program.words, ElementsAre(0x11223344u, 0x55667788u));
}

TEST_F(ProgramFile, ReadsRawBytesSoCrLfCountsTwoLinesPerLine) {
    const std::string text = ":00000001FF\r\n   \r\nbad\r\n";
    FXCoreProgram program;
    // The end-of-file record stops reading before the fault.
    EXPECT_EQ(program.loadFromFile(write("a.hex", text)).error, kNoProgram);
    const auto result = program.loadFromFile(write("b.hex", text.substr(13)));
    EXPECT_EQ(result.error, "Line 3: record does not start with ':'");
}

struct NamingCase {
    const char* label;
    std::string fileName; // created inside the test directory
    std::string expected;
};

TEST_F(ProgramFile, UnnamedProgramTakesTheFileNameWithoutDirectoryAndExtension) {
    // Only the part after the last dot is cut. A name that is a dot and an extension leaves an
    // empty name, and a trailing dot leaves the stem.
    const NamingCase cases[] = {
        {"last extension cut", "take.two.hex", "take.two"},
        {"no extension", "plain", "plain"},
        {"only dot leads", ".hex", ""},
        {"trailing dot", "odd.", "odd"},
    };
    for (const auto& c : cases) {
        FXCoreProgram program;
        const auto result = program.loadFromFile(write("sub/" + c.fileName, validImage()));
        ASSERT_TRUE(result.ok) << c.label << ": " << result.error;
        EXPECT_EQ(program.name, c.expected) << c.label;
    }
}

TEST_F(ProgramFile, BackSlashSeparatesDirectoriesToo) {
    // On this system a back-slash is an ordinary file-name character, so the file is literally
    // named "sub\take.two.hex"; the name still stops at the back-slash.
    const std::string path = write("sub\\take.two.hex", validImage());
    FXCoreProgram program;
    ASSERT_TRUE(program.loadFromFile(path).ok);
    EXPECT_EQ(program.name, "take.two");
}

// A name set before loading is not replaced by the file name.
TEST_F(ProgramFile, NamedProgramKeepsItsName) {
    FXCoreProgram program;
    program.name = "Plate";
    ASSERT_TRUE(program.loadFromFile(write("sub/take.two.hex", validImage())).ok);
    EXPECT_EQ(program.name, "Plate");
}

TEST_F(ProgramFile, FailedLoadDoesNotNameTheProgram) {
    FXCoreProgram program;
    // The record checksum is wrong, so the load fails and no name is taken from the file.
    const auto result = program.loadFromFile(write("broken.hex", ":00000001FE\n"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Line 1: record checksum mismatch");
    EXPECT_THAT(program.name, IsEmpty());
}

// The open failure happens before parsing, so words and presets from the earlier load stay as they
// were. A record fault, by contrast, clears them.
TEST_F(ProgramFile, MissingFileLeavesTheProgramUntouched) {
    FXCoreProgram program;
    ASSERT_TRUE(program.loadFromText(validImage()).ok);
    program.presets.mreg[3] = 77;
    const std::string path = (dir / "sub" / "nothing.hex").string();
    const auto result = program.loadFromFile(path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Could not open " + path);
    EXPECT_THAT(result.warnings, IsEmpty());
    EXPECT_THAT(program.words, ElementsAre(0x11223344u, 0x55667788u));
    EXPECT_EQ(program.presets.mreg[3], 77);
    EXPECT_THAT(program.name, IsEmpty());
}

// Opening a directory gives the same open error as a missing file.
TEST_F(ProgramFile, DirectoryCannotBeOpenedAsAProgram) {
    FXCoreProgram program;
    const std::string path = (dir / "sub").string();
    const auto result = program.loadFromFile(path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Could not open " + path);
    EXPECT_THAT(program.name, IsEmpty());
}

} // namespace
