// How a failure of the module reaches the user: its result with the meaning, and every report it made.
#pragma once

#include <ostream>
#include <string>

#include "abi/ResultCodes.h"

namespace convhost::cli {

std::string resultMeaning(std::int16_t nResult);
// A store file's failure in the user's words: what happened to which file (not a store file, locked by
// another process, read-only, missing), the MAPI result in parentheses. `reason` is the provider's
// "FILE: WHAT".
std::string storeFailure(long hr, const std::string& reason);
// A failure of the host in the user's words: a failed logon by its store file's failure, others as they are.
std::string hostFailure(const std::string& what);
// "convhost: WHAT (result N: MEANING)", then one line per error report of the module.
void printFailure(std::ostream& err, const std::string& what, std::int16_t nResult);

} // namespace convhost::cli
