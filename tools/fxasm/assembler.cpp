/*
 * Turns assembly source into an Image holding program words, start values for r0..r15 and the
 * MREGs, and an SFR record, along with diagnostics tied to source lines. The Assembler first reads
 * every line into a Statement. A first pass then defines all labels, so forward jumps can be
 * measured. A second pass walks the statements in source order, encoding instructions and applying
 * directives. As a result, names from .equ, .mem and .rn exist only from their own line on, while
 * labels exist everywhere. finish() pads and checks the program size, and the diagnostics, all
 * gathered through error(), are stable-sorted by line with whole-program faults last.
 */
#include "assembler.h"

#include "chip_names.h"
#include "expression.h"
#include "fxcore_isa.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <span>

namespace fxasm {

namespace isa = fxcore::isa;

std::string Diagnostic::text() const {
    return line > 0 ? "line " + std::to_string(line) + ": " + message : message;
}

namespace {

// ---- The SFR record: which .sreg field lands where, and what it holds by default ----

enum class FieldKind { PotShift, Word32, Count16, UserBit };

// One named field of the SFR record; `kind` decides both the range directive() accepts and how
// storeField packs the value.
struct SfrField {
    std::string_view name;
    FieldKind kind;
    unsigned offset; // byte offset in the record
    unsigned bit;    // first bit inside the field's word (pot shifts, user outputs)
    std::uint32_t defaultValue;
};

// Six 5-bit pot shifts share the word at byte 0 (bits 0, 5, ..., 25). 32-bit rates and tempos fill
// bytes 4..35, five 16-bit counts fill bytes 36..45, and the two user outputs are bits 0 and 1 of
// byte 46. Names are lower case because lookups use lowered text.
constexpr std::array<SfrField, 21> kSfrFields{{
    {"pot0_k", FieldKind::PotShift, 0, 0, 10},       {"pot1_k", FieldKind::PotShift, 0, 5, 10},
    {"pot2_k", FieldKind::PotShift, 0, 10, 10},      {"pot3_k", FieldKind::PotShift, 0, 15, 10},
    {"pot4_k", FieldKind::PotShift, 0, 20, 10},      {"pot5_k", FieldKind::PotShift, 0, 25, 10},
    {"lfo0_f", FieldKind::Word32, 4, 0, 0},          {"lfo1_f", FieldKind::Word32, 8, 0, 0},
    {"lfo2_f", FieldKind::Word32, 12, 0, 0},         {"lfo3_f", FieldKind::Word32, 16, 0, 0},
    {"ramp0_f", FieldKind::Word32, 20, 0, 0},        {"ramp1_f", FieldKind::Word32, 24, 0, 0},
    {"maxtempo", FieldKind::Word32, 28, 0, 32767},   {"taptempo", FieldKind::Word32, 32, 0, 0},
    {"tapstkrld", FieldKind::Count16, 36, 0, 36000}, {"tapdbrld", FieldKind::Count16, 38, 0, 480},
    {"swdbrld", FieldKind::Count16, 40, 0, 480},     {"prgdbrld", FieldKind::Count16, 42, 0, 2400},
    {"oflrld", FieldKind::Count16, 44, 0, 960},      {"usr0", FieldKind::UserBit, 46, 0, 0},
    {"usr1", FieldKind::UserBit, 46, 1, 0},
}};

// Linear search of the 21 fields; the caller passes the name already lowered, so '.sreg MAXTEMPO'
// still matches.
const SfrField* findSfrField(std::string_view lowerName) {
    for (const SfrField& f : kSfrFields)
        if (f.name == lowerName) return &f;
    return nullptr;
}

// Little-endian read of `bytes` bytes at `offset`: bytes 0A 01 read as 0x010A.
std::uint32_t readLe(const std::array<std::uint8_t, kSfrRecordSize>& record, unsigned offset,
                     unsigned bytes) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= std::uint32_t{record[offset + i]} << (8 * i);
    return v;
}

// Inverse of readLe, lowest byte first, with bits above 8 * bytes dropped: a Count16 write of
// 36000 (0x8CA0) stores A0 8C.
void writeLe(std::array<std::uint8_t, kSfrRecordSize>& record, unsigned offset, unsigned bytes,
             std::uint32_t v) {
    for (unsigned i = 0; i < bytes; ++i)
        record[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// `value` has been range-checked for the field.
void storeField(std::array<std::uint8_t, kSfrRecordSize>& record, const SfrField& f,
                std::uint32_t value) {
    // Pot shifts and user bits share storage with their neighbours, so those kinds read the word
    // or byte, clear only their own bits and write it back. Word32 and Count16 overwrite their
    // bytes whole.
    switch (f.kind) {
    case FieldKind::PotShift: {
        std::uint32_t packed = readLe(record, f.offset, 4);
        // For pot1_k (bit 5) the mask clears 0x3E0, and the other five shifts keep their values.
        packed = (packed & ~(0x1Fu << f.bit)) | ((value & 0x1Fu) << f.bit);
        writeLe(record, f.offset, 4, packed);
        break;
    }
    case FieldKind::Word32:
        writeLe(record, f.offset, 4, value);
        break;
    case FieldKind::Count16:
        writeLe(record, f.offset, 2, value);
        break;
    case FieldKind::UserBit:
        record[f.offset] = static_cast<std::uint8_t>((record[f.offset] & ~(1u << f.bit)) |
                                                     ((value & 1u) << f.bit));
        break;
    }
}

// ---- Register names ----

// "<prefix><decimal>" with no leading zeros, e.g. r7 or mr120.
std::optional<unsigned> numberedName(std::string_view lower, std::string_view prefix) {
    // The prefix must be followed by at least one character, so 'r' and 'mr' alone are no numbered
    // names.
    if (lower.size() <= prefix.size() || lower.substr(0, prefix.size()) != prefix) return {};
    const std::string_view digits = lower.substr(prefix.size());
    // A leading zero is refused unless the number is a lone 0: 'r0' passes, 'r07' does not.
    if (digits.size() > 1 && digits.front() == '0') return {};
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // from_chars must use every remaining character and fit an unsigned, so 'r1x' and
    // 'r99999999999' are refused.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return {};
    return n;
}

// Register-window indices: 0..15 are r0..r15, followed by acc32 and flags.
constexpr unsigned kAcc32Index = 16;
constexpr unsigned kFlagsIndex = 17;
constexpr unsigned kLastNamedMregSlot = 13; // window slots 18..31 are MREG0..13, unnamed

// Register-window index of a core register name.
std::optional<unsigned> coreRegister(std::string_view lower) {
    if (lower == "acc32") return kAcc32Index;
    if (lower == "flags") return kFlagsIndex;
    // Only r0..r15 qualify; 'r16' is a numbered name but no register, and coreReg reports it as
    // unknown.
    if (auto n = numberedName(lower, "r"); n && *n <= 15) return n;
    return {};
}

// MREG number up to isa::kMregIndexMax; 'mr128' fails here even though numberedName accepts it.
std::optional<unsigned> mregNumber(std::string_view lower) {
    if (auto n = numberedName(lower, "mr"); n && *n <= isa::kMregIndexMax) return n;
    return {};
}

// Every r- or mr-numbered name is reserved, even out-of-range ones such as r99, along with SFR,
// bit and selector names, so no symbol can shadow them. This is how 'cos' as a label is refused.
bool isReservedName(std::string_view lower) {
    return coreRegister(lower) || numberedName(lower, "r") || numberedName(lower, "mr") ||
           lookupName(kSfrNames, lower) || lookupName(kBitNames, lower) ||
           lookupName(kChrSelectors, lower) || lookupName(kPitchSelectors, lower) ||
           lookupName(kSetSelectors, lower);
}

// ---- Source lines ----

struct Statement {
    int line = 0;
    std::string label;     // lower case; empty when the line has none
    std::string labelText; // as written, for messages
    std::string op;        // lower-case mnemonic or directive; empty for a bare label
    std::string opText;    // as written
    std::string args;      // the rest of the line, trimmed
};

bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Strips the comment, then splits off an optional 'name:' label, the mnemonic or directive (up to
// the first blank) and the trimmed rest. 'here: jz r1, here' gives label 'here', op 'jz' and args
// 'r1, here'. A comment-only line gives an empty Statement.
Statement parseLine(std::string_view text, int line) {
    Statement st;
    st.line = line;
    std::size_t cut = text.find(';');
    // find returns npos, the largest size_t, when a marker is absent, so the minimum keeps
    // whichever marker comes first.
    cut = std::min(cut, text.find("//"));
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    text = trim(text);

    // A label is a name followed by ':' at the start of the line.
    if (!text.empty() && isNameStart(text.front())) {
        std::size_t i = 1;
        while (i < text.size() && isNameChar(text[i])) ++i;
        std::size_t j = i;
        while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        // Blanks before the colon are allowed ('back :'); a name not followed by ':' is left to be
        // read as the op.
        if (j < text.size() && text[j] == ':') {
            st.labelText = std::string(text.substr(0, i));
            st.label = toLower(st.labelText);
            text = trim(text.substr(j + 1));
        }
    }
    if (text.empty()) return st;

    std::size_t end = 0;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    st.opText = std::string(text.substr(0, end));
    st.op = toLower(st.opText);
    st.args = std::string(trim(text.substr(end)));
    return st;
}

// Splits on every comma and trims each piece. Blank args give no operands, while 'r1,' gives 'r1'
// plus an empty piece that encode() refuses. On the last piece `comma` is npos, so the substr runs
// to the end.
std::vector<std::string> splitOperands(std::string_view args) {
    std::vector<std::string> out;
    if (trim(args).empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = args.find(',', start);
        out.emplace_back(trim(args.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Splits "NAME rest" (a comma after NAME is allowed too) for the directives.
std::pair<std::string, std::string> splitFirstWord(std::string_view args) {
    std::size_t end = 0;
    while (end < args.size() && !std::isspace(static_cast<unsigned char>(args[end])) &&
           args[end] != ',')
        ++end;
    std::string_view rest = trim(args.substr(end));
    // A single comma after the name is dropped, so '.creg r1, 0.5' and '.creg r1 0.5' read alike.
    if (!rest.empty() && rest.front() == ',') rest = trim(rest.substr(1));
    return {std::string(args.substr(0, end)), std::string(rest)};
}

struct FormShape {
    int count;
    std::string_view operands; // for messages
};

// Gives the operand count encode() checks and the operand list shown in its arity message.
constexpr FormShape shapeOf(isa::Form form) {
    using F = isa::Form;
    switch (form) {
    case F::None:
        return {0, "no operands"};
    case F::Reg:
        return {1, "REG"};
    case F::RegReg:
        return {2, "REG, REG"};
    case F::RegInt:
        return {2, "REG, INT"};
    case F::RegFrac:
        return {2, "REG, VALUE"};
    case F::RegShift:
        return {2, "REG, SHIFT"};
    case F::RegAddr:
        return {2, "REG, ADDR"};
    case F::FracAddr:
        return {2, "COEF, ADDR"};
    case F::AddrReg:
        return {2, "ADDR, REG"};
    case F::RegMreg:
        return {2, "REG, MREG"};
    case F::MregReg:
        return {2, "MREG, REG"};
    case F::RegSfr:
        return {2, "REG, SFR"};
    case F::SfrReg:
        return {2, "SFR, REG"};
    case F::RegLabel:
        return {2, "REG, LABEL"};
    case F::Label:
        return {1, "LABEL"};
    case F::ChrSelAddr:
        return {2, "SEL, ADDR"};
    case F::PitchSelAddr:
        return {2, "SEL, ADDR"};
    case F::SetSelReg:
        return {2, "SEL, REG"};
    }
    // Reached only for a Form value not listed above.
    return {0, ""};
}

// Where a value goes decides how a fraction is cut down to it.
enum class Slot { Word32, Imm16, Coef8 };

// ---- The assembler ----

struct Symbol {
    // Labels are defined in collectLabels and the other kinds by directives: Constant from .equ,
    // Memory from .mem, Alias from .rn.
    enum class Kind { Constant, Memory, Alias, Label };
    Kind kind = Kind::Constant;
    Value value;      // Constant
    int start = 0;    // Memory: first cell
    int length = 0;   // Memory: LEN (the block holds LEN + 1 cells)
    unsigned reg = 0; // Alias: register-window index
    int pc = 0;       // Label: word address
    int line = 0;     // where it was defined
};

// Holds all state for one assembly. run() moves the result out, so each instance serves a single
// call, which is how assemble() uses it.
class Assembler {
public:
    explicit Assembler(const Options& options) : options_(options) {}

    Result run(std::string_view source) {
        // Starting from the chip defaults means .sreg changes only the fields it names.
        result_.image.sfr = defaultSfrRecord();
        readLines(source);
        collectLabels();
        for (const Statement& st : statements_) {
            line_ = st.line;
            // A line with only a label or a comment produces no word.
            if (st.op.empty()) continue;
            if (st.op.front() == '.')
                directive(st);
            else
                instruction(st);
        }
        // Reset to 0 so that faults raised by finish() carry no line.
        line_ = 0;
        finish();
        // Faults of the whole program (line 0) come after those of single lines.
        const auto order = [](const Diagnostic& d) { return d.line > 0 ? d.line : INT_MAX; };
        std::stable_sort(
            result_.errors.begin(), result_.errors.end(),
            [&](const Diagnostic& a, const Diagnostic& b) { return order(a) < order(b); });
        result_.ok = result_.errors.empty();
        return std::move(result_);
    }

private:
    // Every fault is tagged with line_, the statement being processed, so callers set line_ first.
    void error(std::string message) { result_.errors.push_back({line_, std::move(message)}); }

    // Each line feed ends a line, and numbering starts at 1. The text after the last line feed,
    // even if empty, is one more line, so a source ending in a line feed gets a final empty
    // Statement and an empty source gets exactly one.
    void readLines(std::string_view source) {
        int line = 0;
        std::size_t start = 0;
        while (start <= source.size()) {
            std::size_t end = source.find('\n', start);
            if (end == std::string_view::npos) end = source.size();
            ++line;
            statements_.push_back(parseLine(source.substr(start, end - start), line));
            start = end + 1;
        }
    }

    // Jumps name labels further down, so every label's address is known before encoding.
    void collectLabels() {
        int pc = 0;
        for (const Statement& st : statements_) {
            line_ = st.line;
            if (!st.label.empty()) {
                Symbol s;
                s.kind = Symbol::Kind::Label;
                s.pc = pc;
                // Labels are defined here, before any directive, so a clash with an .equ, .mem or
                // .rn name is reported on the directive's line wherever the label stands.
                define(st.label, st.labelText, s);
            }
            // pc advances only for known mnemonics, matching instruction(), which emits no word
            // for an unknown one; directives take no word.
            if (!st.op.empty() && st.op.front() != '.' && isa::findMnemonic(st.op)) ++pc;
        }
    }

    // Checks, in this order, for a valid plain name without a trailing '#' or '!', not a chip
    // name, and not yet defined. On refusal the first definition stays and the caller gets false.
    bool define(const std::string& lower, std::string_view written, Symbol symbol) {
        if (lower.empty() || !isPlainName(lower) || lower.back() == '#' || lower.back() == '!') {
            error("'" + std::string(written) + "' is not a valid name");
            return false;
        }
        if (isReservedName(lower)) {
            error("'" + std::string(written) + "' is a predefined name of the chip");
            return false;
        }
        if (const auto it = symbols_.find(lower); it != symbols_.end()) {
            error("'" + std::string(written) + "' is already defined on line " +
                  std::to_string(it->second.line));
            return false;
        }
        // line_ is the defining statement's line, quoted by later 'already defined' messages.
        symbol.line = line_;
        symbols_.emplace(lower, symbol);
        return true;
    }

    const Symbol* findSymbol(std::string_view lower) const {
        const auto it = symbols_.find(std::string(lower));
        return it == symbols_.end() ? nullptr : &it->second;
    }

    // ---- Operands ----

    std::optional<Value> resolveName(std::string_view name, char suffix,
                                     std::string& message) const {
        const std::string shown = std::string(name) + (suffix ? std::string(1, suffix) : "");
        // For a .mem block starting at cell 10 with LEN 4, 'd' gives 10, 'd#' its last cell 14 and
        // 'd!' the LEN 4.
        if (const Symbol* s = findSymbol(name)) {
            if (s->kind == Symbol::Kind::Memory) {
                if (suffix == '#') return Value{static_cast<double>(s->start + s->length), false};
                if (suffix == '!') return Value{static_cast<double>(s->length), false};
                return Value{static_cast<double>(s->start), false};
            }
            if (suffix) {
                message = "'" + shown + "': '#' and '!' follow the name of a .mem block only";
                return {};
            }
            if (s->kind == Symbol::Kind::Constant) return s->value;
            if (s->kind == Symbol::Kind::Alias) {
                message = "'" + shown + "' is a register, not a value";
                return {};
            }
            message = "'" + shown + "' is a label; labels are only jump targets";
            return {};
        }
        // Bit names, and the selector names of the instruction being read, are values only when
        // written without a suffix.
        if (!suffix) {
            if (auto v = lookupName(kBitNames, name)) return Value{static_cast<double>(*v), false};
            if (auto v = lookupName(selectors_, name)) return Value{static_cast<double>(*v), false};
        }
        // The name gives no value; the message is picked by the kind of predefined name it is,
        // falling back to 'unknown name'.
        if (coreRegister(name) || mregNumber(name))
            message = "'" + shown + "' is a register, not a value";
        else if (lookupName(kSfrNames, name))
            message = "'" + shown + "' is an SFR, not a value";
        else if (lookupName(kChrSelectors, name) || lookupName(kPitchSelectors, name) ||
                 lookupName(kSetSelectors, name))
            message = "selector '" + shown + "' does not belong to this instruction";
        else
            message = "unknown name '" + shown + "'";
        return {};
    }

    // Evaluates an expression with resolveName supplying the names; a failure is reported once,
    // with the evaluator's message.
    std::optional<Value> value(std::string_view text) {
        std::string message;
        std::optional<Value> v = evaluate(
            text,
            [this](std::string_view name, char suffix, std::string& msg) {
                return resolveName(name, suffix, msg);
            },
            message);
        if (!v) error(message);
        return v;
    }

    // A value for a slot of the given width: integers as they are (two's complement for
    // negatives), anything else as the upper bits of trunc(x * 2147483647).
    std::optional<std::uint32_t> slotValue(const Value& v, Slot slot) {
        if (!v.isInteger()) {
            // Written as a negated range test so that NaN is refused too.
            if (!(v.number >= -1.0 && v.number <= 1.0)) {
                error("fraction " + formatValue(v.number) + " is outside -1.0..1.0");
                return {};
            }
            const auto q = static_cast<std::uint32_t>(
                static_cast<std::int32_t>(std::trunc(v.number * 2147483647.0)));
            switch (slot) {
            case Slot::Word32:
                return q;
            case Slot::Imm16:
                return q >> 16;
            case Slot::Coef8:
                return q >> 24;
            }
        }
        struct Range {
            double low, high;
            std::uint32_t mask;
            const char* name;
        };
        static constexpr Range kRanges[] = {
            {-2147483648.0, 4294967295.0, 0xFFFFFFFFu, "a 32-bit value (-2147483648..4294967295)"},
            {-32768.0, 65535.0, 0xFFFFu, "the 16-bit immediate (-32768..65535)"},
            {-128.0, 255.0, 0xFFu, "the 8-bit coefficient (-128..255)"},
        };
        // Indexed by the Slot value, so kRanges lists Word32, Imm16 and Coef8 in enum order.
        const Range& r = kRanges[static_cast<int>(slot)];
        if (!(v.number >= r.low && v.number <= r.high)) {
            error("value " + formatValue(v.number) + " does not fit " + r.name);
            return {};
        }
        // The int64 step keeps negatives exact before masking: -1 becomes 0xFFFFFFFF, and 0xFFFF
        // for Imm16.
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(v.number)) & r.mask;
    }

    std::optional<std::uint32_t> slotOperand(std::string_view text, Slot slot) {
        const std::optional<Value> v = value(text);
        return v ? slotValue(*v, slot) : std::nullopt;
    }

    // The integer check comes first, so 0.5 reports 'must be an integer' even where it is in
    // range; the range test also refuses NaN.
    std::optional<std::uint32_t> unsignedValue(const Value& v, std::uint32_t max,
                                               std::string_view what) {
        if (!v.isInteger()) {
            error(std::string(what) + " must be an integer, found " + formatValue(v.number));
            return {};
        }
        if (!(v.number >= 0 && v.number <= max)) {
            error(std::string(what) + " " + formatValue(v.number) + " is outside 0.." +
                  std::to_string(max));
            return {};
        }
        return static_cast<std::uint32_t>(v.number);
    }

    std::optional<std::uint32_t> unsignedOperand(std::string_view text, std::uint32_t max,
                                                 std::string_view what) {
        const std::optional<Value> v = value(text);
        return v ? unsignedValue(*v, max, what) : std::nullopt;
    }

    std::optional<std::uint32_t> address(std::string_view text) {
        return unsignedOperand(text, isa::kOffsetMax, "delay address");
    }

    template <std::size_t N>
    std::optional<std::uint32_t>
    selector(std::string_view text, const std::array<NamedValue, N>& names, std::uint32_t max) {
        // selectors_ holds this instruction's selector names only while its operand is evaluated,
        // so a name from another instruction's list is reported as not belonging.
        selectors_ = names;
        std::optional<std::uint32_t> v = unsignedOperand(text, max, "selector");
        selectors_ = {};
        return v;
    }

    // Register-window index of a core register (or an alias of one).
    std::optional<std::uint32_t> coreReg(std::string_view text) {
        const std::string lower = toLower(text);
        if (auto r = coreRegister(lower)) return *r;
        const Symbol* s = findSymbol(lower);
        // Aliases from .rn resolve to the window index they name.
        if (s && s->kind == Symbol::Kind::Alias) return s->reg;
        const std::string quoted = "'" + std::string(text) + "'";
        // mr0..mr13 occupy window slots but have no register names there; higher MREGs can only be
        // reached as MREG operands.
        if (auto m = mregNumber(lower)) {
            if (*m <= kLastNamedMregSlot)
                error(quoted + " is not a core register: the register window's MREG slots have "
                               "no names (use cpy_cm or cpy_mc)");
            else
                error(quoted + " is an MREG, not a core register");
        } else if (s || lookupName(kSfrNames, lower)) {
            error(quoted + " is not a core register");
        } else if (isPlainName(lower)) {
            error("unknown register " + quoted);
        } else {
            error("expected a core register, found " + quoted);
        }
        return {};
    }

    // 'mr128' is numbered but past the range, so it gets the range hint; anything else, such as
    // 'r2', is no MREG at all.
    std::optional<std::uint32_t> mreg(std::string_view text) {
        const std::string lower = toLower(text);
        if (auto m = mregNumber(lower)) return *m;
        if (numberedName(lower, "mr"))
            error("unknown MREG '" + std::string(text) + "' (mr0..mr127)");
        else
            error("expected an MREG (mr0..mr127), found '" + std::string(text) + "'");
        return {};
    }

    std::optional<std::uint32_t> sfr(std::string_view text) {
        if (auto s = lookupName(kSfrNames, toLower(text))) return *s;
        error("unknown SFR '" + std::string(text) + "'");
        return {};
    }

    // Skip count N of a jump at `pc`: a label further down, or a plain count.
    std::optional<std::uint32_t> skip(std::string_view text, int pc) {
        const std::string lower = toLower(text);
        const Symbol* s = findSymbol(lower);
        if (s && s->kind == Symbol::Kind::Label) {
            // The count covers the words between jump and target: a jump at word 0 and a label at
            // word 3 give 2. A label on the jump itself gives -1.
            const int n = s->pc - pc - 1;
            if (n < 0) {
                error("label '" + std::string(text) +
                      "' is behind the jump (skips only go forward)");
                return {};
            }
            if (n > static_cast<int>(isa::kSkipMax)) {
                error("skip to '" + std::string(text) + "' is " + std::to_string(n) +
                      " words, more than 4095");
                return {};
            }
            return static_cast<std::uint32_t>(n);
        }
        // Plain names that are neither labels nor bit names cannot be skip counts; anything else,
        // .equ constants included, is evaluated as a number up to kSkipMax.
        if (!s && isPlainName(lower) && !lookupName(kBitNames, lower)) {
            error("unknown label '" + std::string(text) + "'");
            return {};
        }
        return unsignedOperand(text, isa::kSkipMax, "skip count");
    }

    // ---- Statements ----

    void instruction(const Statement& st) {
        const isa::Instruction* row = isa::findMnemonic(st.op);
        if (!row) {
            error("unknown instruction '" + st.opText + "'");
            return;
        }
        const int pc = static_cast<int>(result_.image.words.size());
        // Only the word at index 1024 is flagged, so a program that is too long gets one size
        // fault, not one per extra word.
        if (pc == kMaxWords) error("more than 1024 words: the program does not fit the chip");
        // The word is kept even when an operand fails, so later labels keep their addresses.
        result_.image.words.push_back(encode(*row, st, pc));
    }

    // Starts from the opcode, checks the arity and the empty operands before touching any field,
    // then ORs each operand into its field by form. Operands are read independently, so both
    // operands of one statement can be reported.
    std::uint32_t encode(const isa::Instruction& row, const Statement& st, int pc) {
        using F = isa::Form;
        const std::vector<std::string> ops = splitOperands(st.args);
        const FormShape shape = shapeOf(row.form);
        std::uint32_t w = isa::opcodeField(row.opcode);
        if (static_cast<int>(ops.size()) != shape.count) {
            error("'" + st.opText + "' takes " +
                  (shape.count == 0
                       ? std::string(shape.operands)
                       : std::to_string(shape.count) + " operand" + (shape.count > 1 ? "s" : "") +
                             " (" + std::string(shape.operands) + ")") +
                  ", found " + std::to_string(ops.size()));
            // On an arity fault the bare opcode is returned and no operand is read.
            return w;
        }
        for (const std::string& op : ops)
            if (op.empty()) {
                error("empty operand");
                return w;
            }

        // Each helper reports its own error; a failed operand leaves its field 0.
        const auto put = [&w](std::optional<std::uint32_t> field, auto place) {
            if (field) w |= place(*field);
        };
        switch (row.form) {
        case F::None:
            break;
        case F::Reg:
            put(coreReg(ops[0]), isa::aField);
            break;
        case F::RegReg:
            put(coreReg(ops[0]), isa::aField);
            put(coreReg(ops[1]), isa::bField);
            break;
        case F::RegInt:
        case F::RegFrac:
            put(coreReg(ops[0]), isa::aField);
            put(slotOperand(ops[1], Slot::Imm16), isa::immField);
            break;
        case F::RegShift:
            put(coreReg(ops[0]), isa::aField);
            put(unsignedOperand(ops[1], isa::kShiftMax, "shift count"), isa::immField);
            break;
        case F::RegAddr:
            put(coreReg(ops[0]), isa::aField);
            put(address(ops[1]), isa::offField);
            break;
        case F::FracAddr:
            put(slotOperand(ops[0], Slot::Coef8), isa::kField);
            put(address(ops[1]), isa::offField);
            break;
        case F::AddrReg:
            put(address(ops[0]), isa::offField);
            put(coreReg(ops[1]), isa::aField);
            break;
        case F::RegMreg:
            put(coreReg(ops[0]), isa::aField);
            put(mreg(ops[1]), isa::mField);
            break;
        case F::MregReg:
            put(mreg(ops[0]), isa::mField);
            put(coreReg(ops[1]), isa::aField);
            break;
        case F::RegSfr:
            put(coreReg(ops[0]), isa::aField);
            put(sfr(ops[1]), isa::sField);
            break;
        case F::SfrReg:
            put(sfr(ops[0]), isa::sField);
            put(coreReg(ops[1]), isa::aField);
            break;
        case F::RegLabel:
            put(coreReg(ops[0]), isa::aField);
            put(skip(ops[1], pc), isa::nField);
            break;
        case F::Label:
            put(skip(ops[0], pc), isa::nField);
            break;
        case F::ChrSelAddr:
            // LFO select (bits 0-2) and negate (bit 3).
            put(selector(ops[0], kChrSelectors, 0x0F), isa::selField);
            put(address(ops[1]), isa::offField);
            break;
        case F::PitchSelAddr:
            // Ramp (bit 0), length (bits 2-3) and crossfade (bits 4-5).
            put(selector(ops[0], kPitchSelectors, 0x3F), isa::selField);
            put(address(ops[1]), isa::offField);
            break;
        case F::SetSelReg:
            // Bit index (bits 0-4) and user output (bit 5).
            put(selector(ops[0], kSetSelectors, 0x3F), isa::immField);
            put(coreReg(ops[1]), isa::aField);
            break;
        }
        return w;
    }

    // Splits the arguments into a first word and the rest, then handles each directive; `lower` is
    // the first word, lowered, for symbol and field names.
    void directive(const Statement& st) {
        const auto [first, rest] = splitFirstWord(st.args);
        const std::string lower = toLower(first);
        // Both parts must be non-empty, so '.equ X' alone is refused.
        const auto needTwo = [&](std::string_view form) {
            if (!first.empty() && !rest.empty()) return true;
            error("'" + st.opText + "' needs " + std::string(form));
            return false;
        };

        if (st.op == ".equ") {
            if (!needTwo("a name and a value")) return;
            Symbol s;
            s.kind = Symbol::Kind::Constant;
            // The value may use earlier names only; it is fixed here, not at each use.
            if (const std::optional<Value> v = value(rest)) {
                s.value = *v;
                // A value that fails to evaluate leaves the name undefined, so later uses report
                // it as unknown as well.
                define(lower, first, s);
            }
        } else if (st.op == ".rn") {
            if (!needTwo("a name and a register")) return;
            const auto r = coreReg(rest);
            // coreReg accepts acc32 (index 16) and flags (17). Only flags is refused, so an alias
            // may name acc32.
            if (r && *r == kFlagsIndex) {
                error("'.rn' names r0..r15 and acc32 only, not '" + rest + "'");
                return;
            }
            if (r) {
                Symbol s;
                s.kind = Symbol::Kind::Alias;
                s.reg = *r;
                define(lower, first, s);
            }
        } else if (st.op == ".mem") {
            if (!needTwo("a name and a length")) return;
            const std::optional<Value> v = value(rest);
            if (!v) return;
            // A block of LEN takes LEN + 1 cells, so LEN may be at most kDelayCells - 1.
            const auto len = unsignedValue(*v, kDelayCells - 1, "block length");
            if (!len) return;
            Symbol s;
            s.kind = Symbol::Kind::Memory;
            s.start = result_.delayCells;
            s.length = static_cast<int>(*len);
            // Cells are counted only once the name is accepted, so a refused block takes no
            // memory.
            if (!define(lower, first, s)) return;
            result_.delayCells += s.length + 1;
            // memoryFull_ limits the overflow to one fault. Blocks of LEN 16383, 16383 and 0 end
            // at cells 16383, 32767 and 32768, and only the third is reported.
            if (result_.delayCells > kDelayCells && !memoryFull_) {
                memoryFull_ = true;
                error("'" + first + "' ends at cell " + std::to_string(result_.delayCells - 1) +
                      ": the delay memory holds 32768 cells");
            }
        } else if (st.op == ".creg") {
            if (!needTwo("a register and a value")) return;
            const auto r = coreReg(first);
            if (!r) return;
            // acc32 and flags are core registers but have no start-value slot.
            if (*r > 15) {
                error("'.creg' sets r0..r15 only, not '" + first + "'");
                return;
            }
            // once() runs only after a good value, so a refused value does not count as the first
            // start value.
            if (const auto v = slotOperand(rest, Slot::Word32); v && once(cregLine_[*r], first))
                result_.image.creg[*r] = static_cast<std::int32_t>(*v);
        } else if (st.op == ".mreg") {
            if (!needTwo("an MREG and a value")) return;
            const auto m = mreg(first);
            if (!m) return;
            if (const auto v = slotOperand(rest, Slot::Word32); v && once(mregLine_[*m], first))
                result_.image.mreg[*m] = static_cast<std::int32_t>(*v);
        } else if (st.op == ".sreg" || st.op == ".sreg.i") {
            if (!needTwo("a field name and a value")) return;
            // Field names match whatever their case. sregLine_ is keyed by the table's name, so
            // 'maxtempo' and 'MAXTEMPO' count as the same field.
            const SfrField* field = findSfrField(lower);
            if (!field) {
                error("unknown SFR field '" + first + "' for " + st.opText);
                return;
            }
            std::optional<Value> v = value(rest);
            if (!v) return;
            // Truncates toward zero before the range checks: 7.9 becomes 7 and 2001.5 becomes
            // 2001.
            if (st.op == ".sreg.i") *v = Value{std::trunc(v->number), false};
            std::optional<std::uint32_t> stored;
            switch (field->kind) {
            case FieldKind::PotShift:
                stored = unsignedValue(*v, 31, "smoothing shift");
                break;
            case FieldKind::Word32:
                stored = slotValue(*v, Slot::Word32);
                break;
            case FieldKind::Count16:
                stored = unsignedValue(*v, 65535, "count");
                break;
            case FieldKind::UserBit:
                stored = unsignedValue(*v, 1, "user output state");
                break;
            }
            if (stored && once(sregLine_[field->name], first))
                storeField(result_.image.sfr, *field, *stored);
        } else {
            error("unknown directive '" + st.opText + "'");
        }
    }

    // A start value may be given once; a second one is more likely a slip than an override.
    bool once(int& firstLine, std::string_view what) {
        if (firstLine != 0) {
            error("'" + std::string(what) + "' already has a start value (line " +
                  std::to_string(firstLine) + ")");
            return false;
        }
        firstLine = line_;
        return true;
    }

    // Runs after every statement, with line_ at 0. A padTo above 1024 is refused, and a positive
    // padTo fills up to that count with isa::kNopWord. The empty check runs last, after any
    // padding.
    void finish() {
        std::vector<std::uint32_t>& words = result_.image.words;
        if (options_.padTo > kMaxWords) {
            error("cannot pad to " + std::to_string(options_.padTo) +
                  " words: the chip holds 1024");
        } else if (options_.padTo > 0) {
            if (static_cast<int>(words.size()) > options_.padTo)
                error("the program has " + std::to_string(words.size()) + " words, more than the " +
                      std::to_string(options_.padTo) + " to pad to");
            else
                words.resize(static_cast<std::size_t>(options_.padTo), isa::kNopWord);
        }
        if (words.empty()) error("the program has no instructions");
    }

    // A reference to the caller's options; assemble() keeps them alive for the whole run.
    const Options& options_;
    Result result_;
    std::vector<Statement> statements_;
    std::map<std::string, Symbol> symbols_;
    // Empty outside selector().
    std::span<const NamedValue> selectors_; // names of the selector operand being read
    int line_ = 0;
    bool memoryFull_ = false;
    // Line of each register's first start value, or 0 while unset.
    std::array<int, 16> cregLine_{};
    std::array<int, 128> mregLine_{};
    // The keys view names in kSfrFields, which live for the whole program.
    std::map<std::string_view, int> sregLine_;
};

} // namespace

// Builds the record as if every field were set to its default; bytes that no field covers stay 0.
std::array<std::uint8_t, kSfrRecordSize> defaultSfrRecord() {
    std::array<std::uint8_t, kSfrRecordSize> record{};
    for (const SfrField& f : kSfrFields) storeField(record, f, f.defaultValue);
    return record;
}

// Each call uses a fresh Assembler, so no symbols or start values carry over between calls.
Result assemble(std::string_view source, const Options& options) {
    return Assembler(options).run(source);
}

} // namespace fxasm
