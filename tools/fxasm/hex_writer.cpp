/*
 * Turns an assembled image into Intel HEX text. The two register tables, the special function
 * bytes and the program words are each flattened to little-endian bytes and given a trailing
 * 16-bit byte sum. Each section is then written at its fixed start address in records of at most
 * 64 data bytes, followed by the end-of-file record.
 */
#include "assembler.h"

#include <algorithm>
#include <cstdio>

namespace fxasm {

namespace {

// Start addresses of the four sections, as the loader's windows expect them.
constexpr unsigned kMregAddress = 0x0000;
constexpr unsigned kCregAddress = 0x0800;
constexpr unsigned kSfrAddress = 0x1000;
constexpr unsigned kPrgAddress = 0x1800;
constexpr std::size_t kRecordBytes = 64;

void putWord(std::vector<std::uint8_t>& bytes, std::uint32_t w) {
    // Low byte first: 0x12345678 goes out as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(w >> shift));
}

void appendRecord(std::string& out, unsigned address, const std::uint8_t* data, std::size_t count) {
    char field[8];
    // The checksum covers the count, both address bytes, the record type (zero here) and the data;
    // the emitted byte is its two's complement, so all bytes of a record sum to 0 modulo 256.
    unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF);
    std::snprintf(field, sizeof field, ":%02X%04X", static_cast<unsigned>(count), address);
    out += field;
    out += "00";
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(field, sizeof field, "%02X", data[i]);
        out += field;
        sum += data[i];
    }
    std::snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += field;
}

// One section: its data and then the little-endian 16-bit sum of that data, as one run of bytes.
void appendSection(std::string& out, unsigned address, std::vector<std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    // Only the low 16 bits of the sum are kept, low byte first, and they are split into records
    // together with the data.
    bytes.push_back(static_cast<std::uint8_t>(sum));
    bytes.push_back(static_cast<std::uint8_t>(sum >> 8));
    for (std::size_t pos = 0; pos < bytes.size(); pos += kRecordBytes) {
        const std::size_t count = std::min(kRecordBytes, bytes.size() - pos);
        appendRecord(out, address + static_cast<unsigned>(pos), bytes.data() + pos, count);
    }
}

} // namespace

std::string writeHex(const Image& image) {
    std::vector<std::uint8_t> mreg, creg, prg;
    for (std::int32_t v : image.mreg) putWord(mreg, static_cast<std::uint32_t>(v));
    for (std::int32_t v : image.creg) putWord(creg, static_cast<std::uint32_t>(v));
    for (std::uint32_t w : image.words) putWord(prg, w);

    std::string out;
    appendSection(out, kMregAddress, std::move(mreg));
    appendSection(out, kCregAddress, std::move(creg));
    appendSection(out, kSfrAddress, {image.sfr.begin(), image.sfr.end()});
    appendSection(out, kPrgAddress, std::move(prg));
    // The standard end-of-file record: no data, type 01, checksum FF.
    out += ":00000001FF\n";
    return out;
}

} // namespace fxasm
