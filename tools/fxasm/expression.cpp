/*
 * Parses and evaluates operand expressions by recursive descent straight from the text, without
 * building a tree. evaluate clears the error and runs one Parser over the whole string. Each parse
 * level returns an optional Value and stops at the first failure, and only the first failure
 * message is kept. Names are lower-cased and handed, with their suffix, to the caller's resolver,
 * so their meaning lives outside this file. The fraction flag spreads through + - * /, while '|'
 * demands integers and always yields an integer.
 */
#include "expression.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fxasm {

// A value counts as an integer only if no fractional literal fed it and its number is whole: "2.0"
// gives false, and so does "1.5 - 0.5" although it comes to 1.
bool Value::isInteger() const {
    return !fraction && std::trunc(number) == number;
}

std::string toLower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
    // which the C library does not allow; the same holds for every ctype call here.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string formatValue(double number) {
    char buffer[64];
    // Whole numbers below 1e18 fit well inside long long and print without an exponent, 3.0 as
    // "3"; other values use up to ten significant digits, 0.25 as "0.25".
    if (std::trunc(number) == number && std::fabs(number) < 1e18)
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(number));
    else
        std::snprintf(buffer, sizeof buffer, "%.10g", number);
    return buffer;
}

namespace {

bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Recursive descent, lowest precedence first: '|', then '+' '-', then '*' '/', then unary signs.
class Parser {
public:
    Parser(std::string_view text, const NameResolver& resolve, std::string& error)
        : text_(text), resolve_(resolve), error_(error) {}

    std::optional<Value> parseAll() {
        skipSpace();
        // An empty or blank text is rejected here with its own message, before any parse level can
        // report a less useful one.
        if (pos_ == text_.size()) return fail("missing value");
        std::optional<Value> v = parseOr();
        if (!v) return v;
        skipSpace();
        // Anything left after a complete expression is an error: "1 2" parses 1 and then fails on
        // "2".
        if (pos_ != text_.size())
            return fail("unexpected '" + std::string(text_.substr(pos_)) + "' in expression");
        return v;
    }

private:
    std::optional<Value> fail(std::string message) {
        // Only the first message is kept, so the innermost cause survives as the failure unwinds
        // through the outer levels.
        if (error_.empty()) error_ = std::move(message);
        return std::nullopt;
    }

    void skipSpace() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }

    bool accept(char c) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    std::optional<Value> parseOr() {
        std::optional<Value> left = parseSum();
        while (left && accept('|')) {
            std::optional<Value> right = parseSum();
            if (!right) return right;
            // The fraction flag counts too, so "1.0 | 2" is refused although 1.0 is whole.
            if (!left->isInteger() || !right->isInteger())
                return fail("'|' combines integers only");
            // Beyond 2^53 the double no longer holds the integer, and beyond 2^63 the
            // conversion is undefined.
            constexpr double kLimit = 9007199254740992.0;
            if (std::fabs(left->number) > kLimit || std::fabs(right->number) > kLimit)
                return fail("value too large for '|'");
            const auto bits =
                static_cast<std::int64_t>(left->number) | static_cast<std::int64_t>(right->number);
            // The result is marked as an integer: 5 | 2 gives 7.
            left = Value{static_cast<double>(bits), false};
        }
        return left;
    }

    std::optional<Value> parseSum() {
        std::optional<Value> left = parseProduct();
        while (left) {
            // Trying '+' first and '-' only when it fails keeps both operators on one level,
            // evaluated left to right: 5 - 2 + 1 gives 4.
            const bool plus = accept('+');
            if (!plus && !accept('-')) break;
            std::optional<Value> right = parseProduct();
            if (!right) return right;
            left->number = plus ? left->number + right->number : left->number - right->number;
            left->fraction = left->fraction || right->fraction;
        }
        return left;
    }

    std::optional<Value> parseProduct() {
        std::optional<Value> left = parseUnary();
        while (left) {
            skipSpace();
            // "//" starts a comment, which the line reader has already removed; a lone '/'
            // here is always division.
            const bool times = accept('*');
            if (!times && !accept('/')) break;
            std::optional<Value> right = parseUnary();
            if (!right) return right;
            // Only division checks its divisor, and by value alone, so a divisor written as 0.0 is
            // refused as well.
            if (!times && right->number == 0.0) return fail("division by zero");
            left->number = times ? left->number * right->number : left->number / right->number;
            left->fraction = left->fraction || right->fraction;
        }
        return left;
    }

    // Every nesting, by parentheses or by stacked signs, passes through here; the limit keeps a
    // hostile line from exhausting the stack.
    std::optional<Value> parseUnary() {
        // Depth rises with each sign and each parenthesis level, since parentheses come back here
        // through parseOr; at 200 the parse stops instead of recursing further.
        if (depth_ == kMaxDepth) return fail("expression nested too deeply");
        ++depth_;
        std::optional<Value> v = parseSigned();
        --depth_;
        return v;
    }

    std::optional<Value> parseSigned() {
        if (accept('-')) {
            std::optional<Value> v = parseUnary();
            // Negation flips only the number and keeps the fraction flag, so "-0.5" stays a
            // fraction.
            if (v) v->number = -v->number;
            return v;
        }
        if (accept('+')) return parseUnary();
        return parsePrimary();
    }

    std::optional<Value> parsePrimary() {
        skipSpace();
        if (pos_ == text_.size()) return fail("missing value at the end of the expression");
        const char c = text_[pos_];
        if (c == '(') {
            ++pos_;
            std::optional<Value> v = parseOr();
            if (!v) return v;
            if (!accept(')')) return fail("missing ')'");
            return v;
        }
        // A leading digit or point goes to parseNumber, which also takes the letters of prefixes
        // such as "0x".
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return parseNumber();
        if (isNameStart(c)) {
            const std::size_t start = pos_;
            while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
            const std::string name = toLower(text_.substr(start, pos_ - start));
            char suffix = '\0';
            // The suffix counts only if it touches the name; in "gain #" the '#' is left over and
            // reported by parseAll as unexpected trailing text.
            if (pos_ < text_.size() && (text_[pos_] == '#' || text_[pos_] == '!'))
                suffix = text_[pos_++];
            std::string message;
            std::optional<Value> v = resolve_(name, suffix, message);
            // The resolver's own message is passed on, and its nullopt ends the whole evaluation.
            if (!v) return fail(message);
            return v;
        }
        return fail("unexpected '" + std::string(1, c) + "' in expression");
    }

    std::optional<Value> parseNumber() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && (isNameChar(text_[pos_]) || text_[pos_] == '.')) ++pos_;
        const std::string token = toLower(text_.substr(start, pos_ - start));
        const auto bad = [&] { return fail("malformed number '" + token + "'"); };

        // A bare "0x" or "0b" is too short for this branch and fails in the decimal check on its
        // letter.
        if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'b')) {
            const unsigned base = token[1] == 'x' ? 16 : 2;
            std::uint64_t n = 0;
            for (std::size_t i = 2; i < token.size(); ++i) {
                const char d = token[i];
                unsigned digit = 0;
                if (d >= '0' && d <= '9')
                    digit = static_cast<unsigned>(d - '0');
                else if (d >= 'a' && d <= 'f')
                    digit = static_cast<unsigned>(d - 'a' + 10);
                else
                    return bad();
                // Digits are read from the hex alphabet for both bases and then checked against
                // the base, so "0b12" fails on the 2.
                if (digit >= base) return bad();
                n = n * base + digit;
                // The cap is checked after every digit, so n never nears the 64-bit limit and
                // stays below 2^53, where the conversion to double below is exact.
                if (n > 0xFFFFFFFFFFFFull) return fail("number '" + token + "' is too large");
            }
            return Value{static_cast<double>(n), false};
        }

        bool seenPoint = false;
        bool seenDigit = false;
        for (char d : token) {
            if (d == '.') {
                if (seenPoint) return bad();
                seenPoint = true;
            } else if (std::isdigit(static_cast<unsigned char>(d))) {
                seenDigit = true;
            } else {
                return bad();
            }
        }
        // A lone "." has no digit and is rejected here; a second point was already rejected above.
        if (!seenDigit) return bad();
        if (token.size() > 30) return fail("number '" + token + "' is too long");
        // from_chars, unlike strtod, ignores the locale: "0.5" means one half everywhere.
        double v = 0.0;
        // By this point the token holds only digits and at most one point, in no more than 30
        // characters.
        std::from_chars(token.data(), token.data() + token.size(), v);
        // Only a literal written with a point is marked as a fraction: "1." and "1.0" are, "1" is
        // not.
        return Value{v, seenPoint};
    }

    std::string_view text_;
    const NameResolver& resolve_;
    std::string& error_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    static constexpr int kMaxDepth = 200;
};

} // namespace

std::optional<Value> evaluate(std::string_view text, const NameResolver& resolve,
                              std::string& error) {
    // Clearing first matters because fail writes a message only into an empty string.
    error.clear();
    return Parser(text, resolve, error).parseAll();
}

bool isPlainName(std::string_view text) {
    text = trim(text);
    // Accepts the same name grammar as parsePrimary after trimming: a name start, then name
    // characters and an optional touching '#' or '!'. "gain#" passes; "gain #" and "2x" do not.
    if (text.empty() || !isNameStart(text.front())) return false;
    std::size_t i = 1;
    while (i < text.size() && isNameChar(text[i])) ++i;
    if (i < text.size() && (text[i] == '#' || text[i] == '!')) ++i;
    return i == text.size();
}

} // namespace fxasm
