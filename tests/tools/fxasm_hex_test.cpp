// The image text the assembler writes: record form, section layout and checksums.

#include "assembler.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// One parsed line of image text: the 16-bit load address, the record type (0 for data, 1 for the
// end record) and the data bytes.
struct Record {
    unsigned address = 0;
    unsigned type = 0;
    std::vector<std::uint8_t> data;
};

// Reads the two hex digits at `pos` as one byte, e.g. "1F" gives 31.
unsigned hexByte(const std::string& line, std::size_t pos) {
    return static_cast<unsigned>(std::stoul(line.substr(pos, 2), nullptr, 16));
}

// Splits the text into records, checking each line's own form and checksum on the way.
std::vector<Record> parseRecords(const std::string& text) {
    std::vector<Record> records;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "last line without a line feed";
        if (end == std::string::npos) break;
        const std::string line = text.substr(start, end - start);
        start = end + 1;

        EXPECT_EQ(line.front(), ':');
        for (std::size_t i = 1; i < line.size(); ++i)
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[i])) ||
                        (line[i] >= 'A' && line[i] <= 'F'))
                << line;
        Record r;
        const unsigned count = hexByte(line, 1);
        // A record is ':' plus count, two address bytes, type, `count` data bytes and a checksum,
        // each byte as two digits: 1 + 2 + 4 + 2 + 2 * count + 2 = 11 + 2 * count characters, 139
        // for a full 64-byte record.
        EXPECT_EQ(line.size(), 11 + 2 * count) << line;
        // The address is written high byte first.
        r.address = hexByte(line, 3) * 256 + hexByte(line, 5);
        r.type = hexByte(line, 7);
        unsigned sum = count + hexByte(line, 3) + hexByte(line, 5) + r.type;
        for (unsigned i = 0; i < count; ++i) {
            r.data.push_back(static_cast<std::uint8_t>(hexByte(line, 9 + 2 * i)));
            sum += r.data.back();
        }
        // Adding the checksum byte must bring the byte sum to a multiple of 256; the end record
        // :00000001FF gives 1 + 0xFF = 256.
        sum += hexByte(line, 9 + 2 * count);
        EXPECT_EQ(sum % 256, 0u) << line;
        records.push_back(std::move(r));
    }
    return records;
}

// One contiguous address run rebuilt from data records; `records` counts how many lines it took.
struct Section {
    unsigned address;
    std::vector<std::uint8_t> bytes; // data and the two checksum bytes
    int records;
};

// Joins consecutive data records into sections; checks every record but a section's last is full.
std::vector<Section> joinSections(const std::vector<Record>& records) {
    std::vector<Section> sections;
    for (const Record& r : records) {
        // Only data records join sections; the end record is skipped.
        if (r.type != 0) continue;
        // A record whose address does not continue right after the previous section's last byte
        // opens a new section.
        if (sections.empty() ||
            sections.back().address + sections.back().bytes.size() != r.address) {
            sections.push_back({r.address, {}, 0});
        } else {
            // A record may only be appended after whole 64-byte records, so a short record can
            // only be a section's last.
            EXPECT_EQ(sections.back().bytes.size() % 64, 0u) << "short record inside a section";
        }
        EXPECT_LE(r.data.size(), 64u);
        sections.back().bytes.insert(sections.back().bytes.end(), r.data.begin(), r.data.end());
        ++sections.back().records;
    }
    return sections;
}

// Assembles with the given padding, where 0 means none, and returns the image even after flagging
// a failure.
fxasm::Image imageOf(const std::string& source, int padTo) {
    const fxasm::Result r = fxasm::assemble(source, {.padTo = padTo});
    EXPECT_TRUE(r.ok);
    return r.image;
}

// Expected text for the test program padded to `words` words: number of lines and total
// characters, line feeds included.
struct SizeCase {
    int words;
    std::size_t lines;
    std::size_t bytes;
};
// Printed so that the test names CTest records stay the same from one build to the next.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.words << " words";
}

// The built-in pedal programs have 346, 343 and 336 words; their images are 35 lines each.
const SizeCase kSizes[] = {
    {346, 35, 4452},
    {343, 35, 4428},
    {336, 35, 4372},
    {1, 14, 1440},
};

class HexLayout : public ::testing::TestWithParam<SizeCase> {};

TEST_P(HexLayout, FourSectionsInAddressOrderThenTheEndRecord) {
    const SizeCase& c = GetParam();
    // One start value in each register section and a single instruction, padded to c.words; in the
    // 1-word case padding adds nothing.
    const std::string text =
        fxasm::writeHex(imageOf(".creg r3 -1\n.mreg mr9 0.75\nabs r1\n", c.words));
    EXPECT_EQ(text.size(), c.bytes);
    ASSERT_GE(text.size(), 12u);
    // The text ends with the end record and its line feed, 12 characters.
    EXPECT_EQ(text.substr(text.size() - 12), ":00000001FF\n");

    const std::vector<Record> records = parseRecords(text);
    ASSERT_EQ(records.size(), c.lines);
    for (std::size_t i = 0; i + 1 < records.size(); ++i) EXPECT_EQ(records[i].type, 0u);
    EXPECT_EQ(records.back().type, 1u);

    const std::vector<Section> sections = joinSections(records);
    ASSERT_EQ(sections.size(), 4u);
    const unsigned addresses[] = {0x0000, 0x0800, 0x1000, 0x1800};
    // Each section is its data plus a 2-byte checksum: 128 MREGs * 4 + 2 = 514, 16 core registers
    // * 4 + 2 = 66, the 48-byte SFR record + 2 = 50, and 4 bytes per word + 2. For 346 words that
    // is 9 + 2 + 1 + 22 data records plus the end record, the 35 lines of kSizes.
    const std::size_t sizes[] = {514, 66, 50, 4 * static_cast<std::size_t>(c.words) + 2};
    for (int s = 0; s < 4; ++s) {
        const Section& section = sections[s];
        EXPECT_EQ(section.address, addresses[s]);
        ASSERT_EQ(section.bytes.size(), sizes[s]);
        unsigned sum = 0;
        // The stored checksum is the 16-bit sum of the section's data bytes, low byte first.
        for (std::size_t i = 0; i + 2 < section.bytes.size(); ++i) sum += section.bytes[i];
        const unsigned stored = section.bytes[section.bytes.size() - 2] +
                                256u * section.bytes[section.bytes.size() - 1];
        EXPECT_EQ(stored, sum % 65536) << "section at " << section.address;
    }
    // Little-endian values at their addresses.
    EXPECT_EQ(sections[1].bytes[12], 0xFF);        // R3 = -1
    // 0.75 becomes trunc(0.75 * 2147483647) = 1610612735 = 0x5FFFFFFF, and its high byte is the
    // fourth of MREG9's bytes.
    EXPECT_EQ(sections[0].bytes[9 * 4 + 3], 0x5F); // MREG9 = 0x5FFFFFFF
    EXPECT_EQ(sections[3].bytes[0], 0x00);
    EXPECT_EQ(sections[3].bytes[2], 0x01); // abs r1 = 0x00010000
}

INSTANTIATE_TEST_SUITE_P(Programs, HexLayout, ::testing::ValuesIn(kSizes), [](const auto& info) {
    return std::to_string(info.param.words) + "Words";
});

// Reads the record back against the defaults: six 5-bit pot shifts of 10 packed into the first
// word, zero rates at bytes 4..24, maxtempo 32767 at 28, taptempo 0 at 32, five 16-bit counts from
// byte 36, and zero at bytes 46 and 47.
TEST(HexText, DefaultSfrRecordHoldsTheChipDefaults) {
    const auto record = fxasm::defaultSfrRecord();
    const auto le32 = [&](int at) {
        return record[at] | record[at + 1] << 8 | record[at + 2] << 16 | record[at + 3] << 24;
    };
    const auto le16 = [&](int at) { return record[at] | record[at + 1] << 8; };
    for (int pot = 0; pot < 6; ++pot) EXPECT_EQ((le32(0) >> (5 * pot)) & 31, 10) << pot;
    for (int at = 4; at <= 24; at += 4) EXPECT_EQ(le32(at), 0) << at;
    EXPECT_EQ(le32(28), 32767);
    EXPECT_EQ(le32(32), 0);
    EXPECT_EQ(le16(36), 36000);
    EXPECT_EQ(le16(38), 480);
    EXPECT_EQ(le16(40), 480);
    EXPECT_EQ(le16(42), 2400);
    EXPECT_EQ(le16(44), 960);
    EXPECT_EQ(record[46], 0);
    EXPECT_EQ(record[47], 0);
}

// Two separate assemble-and-write runs of one source must give identical text.
TEST(HexText, SameSourceSameText) {
    const std::string source = ".mem d 9\n.creg r1 0.3\nwrdel d#, r1\n";
    EXPECT_EQ(fxasm::writeHex(imageOf(source, 0)), fxasm::writeHex(imageOf(source, 0)));
}

} // namespace
