// The journals the benchmarks work on: a fresh default store whose journal holds n items with every
// property, and the reads and writes done on it through the module or through MAPI directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convhost/Host.h"

namespace bench {

// Resets the provider and fills Mailbox\Journal with n full items (small bodies).
void seedJournal(int n);

// The module, loaded once.
convhost::Module& module();

// Every record of an open conversion, first to last: the number read.
std::size_t readAllThroughModule(convhost::Conversion& conversion);

// The same properties and recipients of every item of Mailbox\Journal, read through MAPI itself with
// the host's session: the number read.
std::size_t readAllDirectly(IMAPISession* lpSession);

} // namespace bench
