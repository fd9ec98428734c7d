#pragma once

// Arithmetic over the operands of the assembly language: + - * / ( ) and | over numbers and
// names. Values are kept in double precision, which holds every 32-bit integer exactly, and carry
// whether they were written as fractions, because the language encodes 1.0 and 1 differently.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fxasm {

struct Value {
    double number = 0.0;
    bool fraction = false; // some literal in it had a fraction part

    // An integer value is taken as it is; anything else is a Q31 fraction.
    [[nodiscard]] bool isInteger() const;
};

// Resolves a lower-case name, with its '#' or '!' suffix or '\0', to a value; on failure fills
// `error` and returns nullopt.
using NameResolver =
    std::function<std::optional<Value>(std::string_view name, char suffix, std::string& error)>;

// Evaluates the whole text as one expression. On failure returns nullopt with `error` set.
[[nodiscard]] std::optional<Value> evaluate(std::string_view text, const NameResolver& resolve,
                                            std::string& error);

// True for a text that is one name and nothing else (optionally with a '#' or '!' suffix).
[[nodiscard]] bool isPlainName(std::string_view text);

[[nodiscard]] std::string toLower(std::string_view text);
[[nodiscard]] std::string_view trim(std::string_view text);

// A value for messages: integers without a fraction part, fractions as written.
[[nodiscard]] std::string formatValue(double number);

} // namespace fxasm
