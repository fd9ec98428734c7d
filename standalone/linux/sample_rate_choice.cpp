/*
 * Finds the rates a device pair can share by counting each rate's entries in a map ordered by
 * rate.
 */
#include "sample_rate_choice.h"

#include <map>

namespace pellwick::tarnwell::standalone {

std::vector<int> offeredSampleRates(const std::vector<unsigned>& outputRates,
                                    const std::vector<unsigned>* inputRates) {
    std::map<int, int> counts; // ordered by rate
    for (const unsigned r : outputRates) ++counts[static_cast<int>(r)];
    // Example: output {44100, 48000} and input {48000, 96000} give 48000 a count of 2, so only
    // 48000 is offered.
    for (const unsigned r : inputRates ? *inputRates : outputRates) ++counts[static_cast<int>(r)];
    std::vector<int> rates;
    for (const auto& [rate, count] : counts)
        if (count == 2) rates.push_back(rate);
    return rates;
}

} // namespace pellwick::tarnwell::standalone
