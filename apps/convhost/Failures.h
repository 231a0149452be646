// How a failure of the module reaches the user: its result with the meaning, and every report it made.
#pragma once

#include <ostream>
#include <string>

#include "abi/ResultCodes.h"

namespace convhost::cli {

std::string resultMeaning(std::int16_t nResult);
// "convhost: WHAT (result N: MEANING)", then one line per error report of the module.
void printFailure(std::ostream& err, const std::string& what, std::int16_t nResult);

} // namespace convhost::cli
