#pragma once

// The rule behind the settings window's rate list, apart from the widgets.

#include <vector>

namespace pellwick::tarnwell::standalone {

// The rates offered for a device pair, ascending: those both devices list, or every rate of the
// output device when no input is chosen (inputRates null). A rate qualifies when it is counted
// exactly twice over the output list and the input list (the output list twice without input),
// each list entry counting once.
std::vector<int> offeredSampleRates(const std::vector<unsigned>& outputRates,
                                    const std::vector<unsigned>* inputRates);

} // namespace pellwick::tarnwell::standalone
