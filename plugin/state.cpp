// The "FXC1" state stream: every parameter by id, the custom program (name and Intel HEX text)
// and the selected bank by name. Little-endian throughout; fields are moved by loops that accept
// any number of bytes per stream call.

#include "fxcore_plugin.h"
#include "state_format.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace fxcoreplug {

namespace {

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

    // The whole stream is read and the custom program parsed before anything changes; then the
    // values, the program set and the selection are stored in one SelectionChange, so the audio
    // thread plays either what it had or the complete loaded state, and applies it once.
    const auto& defs = paramDefs();
    std::array<double, kParamCount> staged{};
    std::array<bool, kParamCount> named{};
    // Records are taken as they are read: a later record for the same id wins, ids this
    // version does not know are skipped, and parameters the stream does not name keep their
    // values. A stream that ends or fails before its last field is refused whole: nothing read
    // from it is stored.
    for (std::uint32_t r = 0; r < count; ++r) {
        std::uint32_t id = 0;
        double v = 0.0;
        if (!readU32(stream, id) || !readF64(stream, v)) return false;
        for (std::size_t i = 0; i < defs.size(); ++i)
            if (defs[i].id == id && !std::isnan(v)) { // NaN is refused, as by every store
                staged[i] = std::clamp(v, defs[i].min, defs[i].max);
                named[i] = true;
            }
    }
    std::string name, hex, bank;
    if (!readStr(stream, name) || !readStr(stream, hex) || (version >= 2 && !readStr(stream, bank)))
        return false;

    std::unique_ptr<ProgramSet> set;
    if (!hex.empty()) {
        std::string error;
        int loadedBank = 0;
        // A bad text keeps the previous custom program; the load itself still succeeds.
        set = prepareCustomSet(hex, name, error, loadedBank);
    }
    collectRetiredSets();
    {
        SelectionChange change(selectionSeq);
        for (std::size_t i = 0; i < defs.size(); ++i)
            if (named[i]) values[i].store(staged[i], std::memory_order_relaxed);
        // Loading a custom program does not select it: the saved selection stands.
        if (set) commitCustomSet(std::move(set), hex, name);
        if (!bank.empty()) {
            const int nb = bankCount();
            for (int b = 0; b < nb; ++b)
                if (bankName(b) == bank) {
                    slotFor(kParamProgram)
                        ->store(static_cast<double>(b), std::memory_order_relaxed);
                    break;
                }
        }
        // The loaded state starts from the program's presets, even when the slot is unchanged.
        appliedProgram.store(-1, std::memory_order_release);
    }
    collectRetiredSets();
    return true;
}

} // namespace fxcoreplug
