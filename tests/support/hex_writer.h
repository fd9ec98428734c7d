#pragma once

// A small Intel HEX writer for building program images in tests: well-formed records with their
// checksums computed, plus raw lines for the faulty ones a test wants to show.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// One record ":CCAAAATT<data>KK" in upper-case hex, its checksum making the byte sum 0 mod 256.
inline std::string hexRecord(std::uint8_t type, std::uint16_t address, const Bytes& data) {
    if (data.size() > 255) throw std::invalid_argument("hexRecord: more than 255 data bytes");
    static const char digits[] = "0123456789ABCDEF";
    std::string line = ":";
    unsigned sum = 0;
    auto put = [&](unsigned byte) {
        line += digits[byte >> 4 & 15];
        line += digits[byte & 15];
        sum += byte;
    };
    put(static_cast<unsigned>(data.size()));
    put(address >> 8);
    put(address & 0xFF);
    put(type);
    for (std::uint8_t b : data) put(b);
    put((256 - sum % 256) % 256);
    return line;
}

// Little-endian packing, as every multi-byte field of an FXCore image is stored.
inline void appendLE16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void appendLE32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline Bytes le32(const std::vector<std::uint32_t>& values) {
    Bytes out;
    for (std::uint32_t v : values) appendLE32(out, v);
    return out;
}

// Sum of the bytes modulo 65536: the section checksum.
inline std::uint16_t sum16(const Bytes& bytes) {
    unsigned s = 0;
    for (std::uint8_t b : bytes) s += b;
    return static_cast<std::uint16_t>(s);
}

// The bytes followed by their little-endian 16-bit sum, as every section ends.
inline Bytes withChecksum(Bytes bytes) {
    const std::uint16_t s = sum16(bytes);
    appendLE16(bytes, s);
    return bytes;
}

class HexWriter {
public:
    // Data records of at most `perRecord` bytes, from `address` on (within one 64 KiB segment).
    HexWriter& data(std::uint16_t address, const Bytes& bytes, std::size_t perRecord = 64) {
        if (address + bytes.size() > 0x10000)
            throw std::invalid_argument("HexWriter::data: crosses a 64 KiB segment");
        for (std::size_t at = 0; at < bytes.size(); at += perRecord) {
            const std::size_t n = std::min(perRecord, bytes.size() - at);
            lines.push_back(hexRecord(0x00, static_cast<std::uint16_t>(address + at),
                                      Bytes(bytes.begin() + at, bytes.begin() + at + n)));
        }
        return *this;
    }
    HexWriter& record(std::uint8_t type, std::uint16_t address, const Bytes& bytes) {
        lines.push_back(hexRecord(type, address, bytes));
        return *this;
    }
    HexWriter& extendedSegmentAddress(std::uint16_t segment) {
        return record(
            0x02, 0, {static_cast<std::uint8_t>(segment >> 8), static_cast<std::uint8_t>(segment)});
    }
    HexWriter& extendedLinearAddress(std::uint16_t upper) {
        return record(0x04, 0,
                      {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
    }
    HexWriter& endOfFile() { return record(0x01, 0, {}); }
    // A line written as given: blanks, faulty records.
    HexWriter& raw(std::string line) {
        lines.push_back(std::move(line));
        return *this;
    }

    // Every line followed by `lineEnd`.
    [[nodiscard]] std::string text(const std::string& lineEnd = "\n") const {
        std::string out;
        for (const std::string& l : lines) out += l + lineEnd;
        return out;
    }

    std::vector<std::string> lines;
};

} // namespace testsupport
