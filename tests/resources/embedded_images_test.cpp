// The built-in picture table: every row in its place, every picture a whole PNG of the size the
// panel layouts are drawn for, and the lookup by name.

#include "embedded_resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <string>

namespace fxcoreplug {
namespace {

struct ImageRow {
    int row;
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
};

// The editor's layouts address these by name and expect these pixel sizes; the double-resolution
// panels are 1443 pixels high, not 1444.
constexpr ImageRow kExpectedImages[] = {
    {0, "QV-ORVANE", 394, 722},       {1, "QV-ORVANE@2x", 788, 1443},
    {2, "brutal-large", 128, 128},    {3, "brutal-large@2x", 255, 255},
    {4, "fluted-large", 75, 75},      {5, "fluted-large@2x", 151, 150},
    {6, "knob-blk-large", 75, 75},    {7, "knob-blk-large@2x", 151, 150},
    {8, "knob-wht-large", 75, 75},    {9, "knob-wht-large@2x", 151, 150},
    {10, "left-footswitch", 84, 79},  {11, "left-footswitch@2x", 169, 159},
    {12, "lg-knob-blu", 105, 104},    {13, "lg-knob-blu@2x", 209, 208},
    {14, "lg-knob-org", 105, 104},    {15, "lg-knob-org@2x", 209, 208},
    {16, "lg-knob-yel", 105, 104},    {17, "lg-knob-yel@2x", 209, 208},
    {18, "qv-pellory", 394, 722},     {19, "qv-pellory@2x", 788, 1443},
    {20, "qv-vellomire", 394, 722},   {21, "qv-vellomire@2x", 788, 1443},
    {22, "qv-quistral", 394, 722},    {23, "qv-quistral@2x", 788, 1443},
    {24, "zd-sollary", 394, 722},     {25, "zd-sollary@2x", 788, 1443},
    {26, "zd-harnbeck", 394, 722},    {27, "zd-harnbeck@2x", 788, 1443},
    {28, "right-footswitch", 79, 84}, {29, "right-footswitch@2x", 158, 169},
    {30, "small-knob", 39, 39},       {31, "small-knob@2x", 78, 78},
    {32, "toggle-down", 50, 59},      {33, "toggle-down@2x", 99, 118},
    {34, "toggle-mid", 50, 59},       {35, "toggle-mid@2x", 99, 118},
    {36, "toggle-up", 50, 59},        {37, "toggle-up@2x", 99, 118},
    {38, "wh-knob-large", 105, 104},  {39, "wh-knob-large@2x", 209, 208},
};
static_assert(std::size(kExpectedImages) == kEmbeddedImageCount);

void PrintTo(const ImageRow& r, std::ostream* os) {
    *os << r.name;
}

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

class EmbeddedImageRow : public ::testing::TestWithParam<ImageRow> {};

TEST_P(EmbeddedImageRow, HoldsItsPictureAndIsFoundByName) {
    const ImageRow& want = GetParam();
    const EmbeddedImage& row = kEmbeddedImages[want.row];
    ASSERT_NE(row.name, nullptr);
    EXPECT_STREQ(row.name, want.name);
    EXPECT_EQ(findImage(want.name), &row);

    // Signature, then IHDR as the first chunk: width, height, bit depth 8, colour type 6 (RGBA).
    ASSERT_NE(row.data, nullptr);
    ASSERT_GE(row.size, 33u + 12u);
    const unsigned char* png = row.data;
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_EQ(std::memcmp(png, signature, 8), 0);
    EXPECT_EQ(bigEndian32(png + 8), 13u);
    ASSERT_EQ(std::memcmp(png + 12, "IHDR", 4), 0);
    EXPECT_EQ(bigEndian32(png + 16), want.width);
    EXPECT_EQ(bigEndian32(png + 20), want.height);
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 6) << "colour type (8-bit RGBA)";

    // The file must end exactly with the IEND chunk: a size that is off by a byte, or a picture
    // cut short while embedding, shows here.
    const unsigned char iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(std::memcmp(png + row.size - 12, iend, 12), 0);
}

INSTANTIATE_TEST_SUITE_P(ImageTable, EmbeddedImageRow, ::testing::ValuesIn(kExpectedImages),
                         [](const auto& info) { return "Row" + std::to_string(info.param.row); });

TEST(ImageTable, EndsWithOneNullRow) {
    const EmbeddedImage& end = kEmbeddedImages[kEmbeddedImageCount];
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.data, nullptr);
    EXPECT_EQ(end.size, 0u);
}

// The editor picks between a name and its "@2x" variant, and tries "@3x" first.
TEST(ImageTable, EveryPictureComesAtOneAndTwoTimesResolutionOnly) {
    std::set<std::string> names;
    for (int i = 0; i < kEmbeddedImageCount; ++i) {
        if (kEmbeddedImages[i].name == nullptr) {
            ADD_FAILURE() << "row " << i << " has no name";
            continue;
        }
        names.insert(kEmbeddedImages[i].name);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kEmbeddedImageCount)) << "duplicate names";
    for (const std::string& name : names) {
        const bool isDouble = name.ends_with("@2x");
        const std::string base = isDouble ? name.substr(0, name.size() - 3) : name;
        EXPECT_TRUE(names.contains(base)) << name;
        EXPECT_TRUE(names.contains(base + "@2x")) << name;
        EXPECT_EQ(findImage((base + "@3x").c_str()), nullptr) << name;
    }
}

TEST(FindImage, MatchesWholeNamesCaseSensitively) {
    EXPECT_EQ(findImage("qv-vellomire@2x"), &kEmbeddedImages[21]);
    EXPECT_EQ(findImage("QV-ORVANE"), &kEmbeddedImages[0]);
    const char* misses[] = {"qv-orvane",
                            "QV-VELLOMIRE",
                            "qv-vellomire@2X",
                            "qv-vellomire ",
                            "qv-vellomir",
                            "qv-vellomire.png",
                            ""};
    for (const char* name : misses) EXPECT_EQ(findImage(name), nullptr) << "'" << name << "'";
    EXPECT_EQ(findImage(nullptr), nullptr);
}

} // namespace
} // namespace fxcoreplug
