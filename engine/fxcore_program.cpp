#include "fxcore_program.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

namespace fxcore {

namespace {

// The assembler's image is a flat byte space; HEX addresses map one to one onto these offsets.
constexpr std::size_t kImageSize = 10242;

// Address windows of the four sections. Each section ends in a 16-bit sum of the bytes it covers.
struct Window {
    std::size_t start;
    std::size_t length;
};
constexpr Window kMregWindow{0, 2048};
constexpr Window kCregWindow{2048, 2048};
constexpr Window kSfrWindow{4096, 2048};
constexpr Window kPrgWindow{6144, 4098};
static_assert(kPrgWindow.start + kPrgWindow.length == kImageSize);
// The windows tile the image in address order.
constexpr Window kWindows[] = {kMregWindow, kCregWindow, kSfrWindow, kPrgWindow};

constexpr std::size_t kMregCount = 128;
constexpr std::size_t kCregCount = 16;
constexpr std::size_t kMaxWords = 1024;
constexpr std::size_t kSfrRecordSize = 48; // fixed layout; its checksum follows at offset 48

// Minimal record ":CCAAAATTKK": colon, count, address, type, checksum.
constexpr std::size_t kMinRecordLength = 11;

enum RecordType : unsigned {
    kData = 0x00,
    kEndOfFile = 0x01,
    kExtendedSegmentAddress = 0x02,
    kExtendedLinearAddress = 0x04,
};

// Where each 32-bit rate/limit word of the SFR record lands.
struct SfrWord {
    std::size_t offset;
    int sfr;
};
constexpr SfrWord kSfrWords[] = {
    {4, 28},  {8, 29},  {12, 30}, {16, 31}, // LFO 0..3 rate
    {20, 32}, {24, 33},                     // ramp 0 and 1 rate
    {28, 44}, {32, 45},                     // tap maximum, tap period
};
constexpr int kFirstPotShiftSfr = 10; // SFR10..15: smoothing shifts of pots 0..5
constexpr int kPotCount = 6;

// Per-section warnings and errors, word for word as the user sees them.
constexpr const char* kNoEndOfFile = "No end-of-file record; the HEX may be truncated";
constexpr const char* kMregChecksum = "MREG section checksum mismatch";
constexpr const char* kCregChecksum = "CREG section checksum mismatch";
constexpr const char* kSfrShort = "SFR section is shorter than the fixed 48 bytes; using defaults";
constexpr const char* kSfrChecksum = "SFR section checksum mismatch";
constexpr const char* kPrgChecksum = "PRG section checksum mismatch";
constexpr const char* kNoProgram =
    "No program section at HEX address 6144; this does not look like an assembled FXCore program";
constexpr const char* kEmptyProgram = "Program section is empty";

// The flat image of one load; the written extent of each window decides which sections exist
// and how long they are.
struct Image {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kImageSize, 0);
    // Per entry of kWindows: one past the highest offset written, relative to its start.
    std::size_t extent[std::size(kWindows)] = {};

    void write(std::size_t offset, std::uint8_t value) {
        bytes[offset] = value;
        for (std::size_t k = 0; k < std::size(kWindows); ++k) {
            const Window& w = kWindows[k];
            if (offset < w.start + w.length) {
                extent[k] = std::max(extent[k], offset - w.start + 1);
                return;
            }
        }
    }
    // Bytes from the window start up to and including the highest written offset; 0 = absent.
    [[nodiscard]] std::size_t sectionSize(const Window& w) const {
        for (std::size_t k = 0; k < std::size(kWindows); ++k)
            if (kWindows[k].start == w.start) return extent[k];
        return 0;
    }
    // Little-endian reads at window-relative offsets; callers stay inside the section.
    [[nodiscard]] std::uint16_t u16(const Window& w, std::size_t off) const {
        const std::size_t at = w.start + off;
        return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    }
    [[nodiscard]] std::uint32_t u32(const Window& w, std::size_t off) const {
        const std::size_t at = w.start + off;
        return static_cast<std::uint32_t>(bytes[at]) |
               static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    }
    // 16-bit sum of the first `count` bytes of the window.
    [[nodiscard]] std::uint16_t sum(const Window& w, std::size_t count) const {
        std::uint32_t s = 0;
        for (std::size_t i = 0; i < count; ++i) s += bytes[w.start + i];
        return static_cast<std::uint16_t>(s);
    }
    // True when the checksum stored at window offset `count` matches the first `count` bytes.
    [[nodiscard]] bool checksumMatches(const Window& w, std::size_t count) const {
        return u16(w, count) == sum(w, count);
    }
};

// Values of 4-byte words a section of `size` bytes holds ahead of its 2-byte checksum.
std::size_t wordsBeforeChecksum(std::size_t size) {
    return size >= 2 ? (size - 2) / 4 : 0;
}

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Only ASCII hex digits count: locale-independent on purpose.
std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

bool allHex(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return hexDigit(c).has_value(); });
}

// The byte whose two digits start at `pos`; the caller has checked both are hex digits.
unsigned byteAt(std::string_view s, std::size_t pos) {
    return *hexDigit(s[pos]) << 4 | *hexDigit(s[pos + 1]);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    return s;
}

// Checks one trimmed, non-empty record in the fixed order; returns the error suffix of the first
// failed check, or nullptr when the record is sound.
const char* checkRecord(std::string_view r) {
    if (r[0] != ':') return ": record does not start with ':'";
    if (r.size() < kMinRecordLength) return ": record too short";
    if (!allHex(r.substr(1, 8))) return ": bad record header";
    const std::size_t count = byteAt(r, 1);
    if (r.size() < 2 * count + kMinRecordLength) return ": truncated record";
    if (!allHex(r.substr(9, 2 * count))) return ": bad data byte";
    if (!allHex(r.substr(9 + 2 * count, 2))) return ": missing checksum";
    unsigned sum = 0;
    for (std::size_t pos = 1; pos < 2 * count + kMinRecordLength; pos += 2) sum += byteAt(r, pos);
    if (sum % 256 != 0) return ": record checksum mismatch";
    return nullptr;
}

} // namespace

FXCoreCore::Presets FXCoreProgram::defaultPresets() {
    FXCoreCore::Presets p{}; // every array entry 0
    for (int i = 0; i < kPotCount; ++i) p.sfr[kFirstPotShiftSfr + i] = 10;
    p.sfr[44] = 0x7fff;
    p.tapHoldSamples = 36000;
    p.tapDebounceSamples = 480;
    p.switchDebounceSamples = 480;
    p.auxCount0 = 2400;
    p.auxCount1 = 960;
    return p;
}

FXCoreProgram::Result FXCoreProgram::loadFromText(const std::string& text) {
    Result result;
    Image image;
    words.clear();
    presets = defaultPresets();

    // Pass 1: decode the records into the image. Every piece between LF/CR separators counts as
    // a line, empty ones included, so CR LF text counts two lines per text line.
    std::uint32_t base = 0; // extended address; offsets wrap modulo 2^32 like the address space
    bool endOfFile = false;
    std::uint64_t line = 0;
    const std::string_view all(text);
    std::size_t begin = 0;
    while (!endOfFile) {
        const std::size_t sep = all.find_first_of("\n\r", begin);
        const std::string_view piece =
            trim(all.substr(begin, sep == std::string_view::npos ? all.npos : sep - begin));
        ++line;
        if (!piece.empty()) {
            if (const char* fault = checkRecord(piece)) {
                // Nothing has reached words or presets yet: they stay empty and default.
                result.error = "Line " + std::to_string(line) + fault;
                return result;
            }
            const unsigned count = byteAt(piece, 1);
            const std::uint32_t address = byteAt(piece, 3) << 8 | byteAt(piece, 5);
            const unsigned type = byteAt(piece, 7);
            auto data = [&](unsigned i) { return byteAt(piece, 9 + 2 * i); };
            switch (type) {
            case kData:
                for (unsigned i = 0; i < count; ++i) {
                    const std::uint32_t offset = base + address + i;
                    if (offset < kImageSize)
                        image.write(offset, static_cast<std::uint8_t>(data(i)));
                }
                break;
            case kEndOfFile:
                endOfFile = true;
                break;
            case kExtendedSegmentAddress:
                if (count == 2) base = (data(0) << 8 | data(1)) << 4;
                break;
            case kExtendedLinearAddress:
                if (count == 2) base = (data(0) << 8 | data(1)) << 16;
                break;
            default: // start addresses and unknown types carry nothing for the image
                break;
            }
        }
        if (sep == std::string_view::npos) break;
        begin = sep + 1;
    }
    if (!endOfFile) result.warnings.emplace_back(kNoEndOfFile);

    // Pass 2: the sections. Faults here are warnings, except a missing or empty program.
    if (const std::size_t size = image.sectionSize(kMregWindow)) {
        const std::size_t n = std::min(wordsBeforeChecksum(size), kMregCount);
        for (std::size_t i = 0; i < n; ++i)
            presets.mreg[i] = static_cast<std::int32_t>(image.u32(kMregWindow, 4 * i));
        if (size >= 2 && !image.checksumMatches(kMregWindow, 4 * n))
            result.warnings.emplace_back(kMregChecksum);
    }

    if (const std::size_t size = image.sectionSize(kCregWindow)) {
        const std::size_t count = wordsBeforeChecksum(size);
        const std::size_t n = std::min(count, kCregCount);
        for (std::size_t i = 0; i < n; ++i)
            presets.creg[i] = static_cast<std::int32_t>(image.u32(kCregWindow, 4 * i));
        if (count < kCregCount)
            result.warnings.push_back("CREG section holds " + std::to_string(count) +
                                      " registers, expected 16");
        if (size >= 2 && !image.checksumMatches(kCregWindow, 4 * n))
            result.warnings.emplace_back(kCregChecksum);
    }

    if (const std::size_t size = image.sectionSize(kSfrWindow)) {
        if (size < kSfrRecordSize) {
            result.warnings.emplace_back(kSfrShort);
        } else {
            const std::uint32_t shifts = image.u32(kSfrWindow, 0);
            for (int i = 0; i < kPotCount; ++i)
                presets.sfr[kFirstPotShiftSfr + i] =
                    static_cast<std::int32_t>(shifts >> (5 * i) & 31);
            for (const SfrWord& w : kSfrWords)
                presets.sfr[w.sfr] = static_cast<std::int32_t>(image.u32(kSfrWindow, w.offset));
            presets.tapHoldSamples = image.u16(kSfrWindow, 36);
            presets.tapDebounceSamples = image.u16(kSfrWindow, 38);
            presets.switchDebounceSamples = image.u16(kSfrWindow, 40);
            presets.auxCount0 = image.u16(kSfrWindow, 42);
            presets.auxCount1 = image.u16(kSfrWindow, 44);
            const std::uint8_t userOut = image.bytes[kSfrWindow.start + 46];
            presets.userOutInit[0] = userOut & 1;
            presets.userOutInit[1] = userOut >> 1 & 1;
            if (size >= kSfrRecordSize + 2 && !image.checksumMatches(kSfrWindow, kSfrRecordSize))
                result.warnings.emplace_back(kSfrChecksum);
        }
    }

    const std::size_t prgSize = image.sectionSize(kPrgWindow);
    if (prgSize == 0) {
        result.error = kNoProgram;
        return result;
    }
    if (prgSize <= 5) {
        result.error = kEmptyProgram;
        return result;
    }
    const std::size_t n = std::min(wordsBeforeChecksum(prgSize), kMaxWords);
    words.resize(n);
    for (std::size_t i = 0; i < n; ++i) words[i] = image.u32(kPrgWindow, 4 * i);
    if (!image.checksumMatches(kPrgWindow, 4 * n)) result.warnings.emplace_back(kPrgChecksum);

    result.ok = true;
    return result;
}

FXCoreProgram::Result FXCoreProgram::loadFromFile(const std::string& path) {
    Result failed;
    failed.error = "Could not open " + path;

    // Raw bytes: the loader does its own line splitting, CR included.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return failed;
    std::string text;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    // A path that opens but cannot be read (a directory, say) is as unusable as a missing one.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError) return failed;

    Result result = loadFromText(text);
    if (result.ok && name.empty()) {
        const std::size_t slash = path.find_last_of("/\\");
        std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
        if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
        name = std::move(stem);
    }
    return result;
}

void FXCoreProgram::applyTo(FXCoreCore& core) const {
    core.setPresets(presets);
    // An empty program leaves the core idle; that is what the false return reports.
    static_cast<void>(core.setProgram(words.data(), words.size()));
}

} // namespace fxcore
