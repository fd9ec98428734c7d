// The "FXC1" state stream: every parameter by id, the custom program (name and Intel HEX text)
// and the selected bank by name. Little-endian throughout; fields are moved by loops that accept
// any number of bytes per stream call.

#include "fxcore_plugin.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace fxcoreplug {

namespace {

constexpr std::uint32_t kStateMagic = 0x31435846; // "FXC1" as little-endian bytes
constexpr std::uint32_t kStateVersion = 2;        // 2 added the bank name
constexpr std::uint32_t kMaxStateString = 0x1000000;

class StreamWriter {
public:
    explicit StreamWriter(const clap_ostream* s) : stream(s) {}

    bool bytes(const void* data, std::size_t size) {
        if (!stream || !stream->write) return false;
        const auto* p = static_cast<const std::uint8_t*>(data);
        std::size_t done = 0;
        while (done < size) {
            const std::int64_t n = stream->write(stream, p + done, size - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(std::min<std::int64_t>(n, size - done));
        }
        return true;
    }
    bool u32(std::uint32_t v) {
        std::uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        return bytes(b, sizeof(b));
    }
    bool f64(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        std::uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        return bytes(b, sizeof(b));
    }
    bool str(const std::string& s) {
        return u32(static_cast<std::uint32_t>(s.size())) && bytes(s.data(), s.size());
    }

private:
    const clap_ostream* stream;
};

bool readBytes(const clap_istream* stream, void* data, std::size_t size) {
    if (!stream || !stream->read) return false;
    auto* p = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t n = stream->read(stream, p + done, size - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(std::min<std::int64_t>(n, size - done));
    }
    return true;
}

bool readU32(const clap_istream* stream, std::uint32_t& v) {
    std::uint8_t b[4];
    if (!readBytes(stream, b, sizeof(b))) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[i]) << (8 * i);
    return true;
}

bool readF64(const clap_istream* stream, double& v) {
    std::uint8_t b[8];
    if (!readBytes(stream, b, sizeof(b))) return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    v = std::bit_cast<double>(bits);
    return true;
}

} // namespace

bool readStr(const clap_istream* stream, std::string& out) {
    std::uint32_t len = 0;
    if (!readU32(stream, len) || len > kMaxStateString) return false;
    // Grow with the bytes that actually arrive: a damaged length must not cost 16 MiB up front.
    std::string s;
    std::size_t done = 0;
    while (done < len) {
        const std::size_t chunk = std::min<std::size_t>(len - done, 65536);
        s.resize(done + chunk);
        if (!readBytes(stream, s.data() + done, chunk)) return false;
        done += chunk;
    }
    out = std::move(s);
    return true;
}

bool FXCorePlugin::stateSave(const clap_ostream* stream) const {
    StreamWriter w(stream);
    const auto& defs = paramDefs();
    if (!w.u32(kStateMagic) || !w.u32(kStateVersion) ||
        !w.u32(static_cast<std::uint32_t>(defs.size())))
        return false;
    for (std::size_t i = 0; i < defs.size(); ++i)
        if (!w.u32(defs[i].id) || !w.f64(values[i].load(std::memory_order_relaxed))) return false;
    if (!w.str(customName) || !w.str(customHex)) return false;

    std::string bank;
    const int nb = bankCount();
    if (nb > 0) {
        const long b = std::clamp(std::lround(paramValue(kParamProgram)), 0L,
                                  static_cast<long>(std::max(nb - 1, 0)));
        bank = bankName(static_cast<int>(b));
    }
    return w.str(bank);
}

bool FXCorePlugin::stateLoad(const clap_istream* stream) {
    std::uint32_t magic = 0, version = 0, count = 0;
    if (!readU32(stream, magic) || magic != kStateMagic) return false;
    if (!readU32(stream, version) || version > kStateVersion) return false;
    if (!readU32(stream, count)) return false;
    // Records apply as they are read; ids this version does not know are skipped, and
    // parameters the stream does not name keep their values.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t id = 0;
        double v = 0.0;
        if (!readU32(stream, id) || !readF64(stream, v)) return false;
        storeClamped(id, v);
    }
    std::string name, hex, bank;
    if (!readStr(stream, name) || !readStr(stream, hex)) return false;
    if (version >= 2 && !readStr(stream, bank)) return false;

    if (!hex.empty()) {
        // Loading a custom program selects its bank; the saved selection wins afterwards.
        const double program = paramValue(kParamProgram);
        const double mode = paramValue(kParamMode);
        std::string error;
        (void)loadCustomHex(hex, name, error); // a bad text keeps the previous custom program
        slotFor(kParamProgram)->store(program, std::memory_order_relaxed);
        slotFor(kParamMode)->store(mode, std::memory_order_relaxed);
    }
    if (!bank.empty()) {
        const int nb = bankCount();
        for (int b = 0; b < nb; ++b)
            if (bankName(b) == bank) {
                slotFor(kParamProgram)->store(static_cast<double>(b), std::memory_order_relaxed);
                break;
            }
    }
    // The loaded state starts from the program's presets, even when the slot is unchanged.
    appliedProgram.store(-1, std::memory_order_release);
    collectRetiredSets();
    return true;
}

} // namespace fxcoreplug
