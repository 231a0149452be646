// The leak check of the targets that work on a MAPI store: what the provider has alive when an input
// starts must be all it has alive when the input is done.
#pragma once

#include <kqmapi_faults.h>

#include "FuzzSupport.h"

namespace fuzz {

class ProviderBaseline {
public:
    ProviderBaseline()
        : ulBuffers_(kqmapi::faults::liveBuffers()), ulObjects_(kqmapi::faults::liveObjects()) {}

    // Also empties the call log, which would otherwise grow with every input.
    void check() const {
        kqmapi::faults::clearCallLog();
        FUZZ_CHECK(kqmapi::faults::liveBuffers() == ulBuffers_);
        FUZZ_CHECK(kqmapi::faults::liveObjects() == ulObjects_);
    }

private:
    std::size_t ulBuffers_;
    std::size_t ulObjects_;
};

} // namespace fuzz
