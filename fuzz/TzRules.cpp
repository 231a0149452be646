// POSIX TZ rules, as the TZ setting or the footer of a zone file gives them.
#include "FuzzSupport.h"
#include "ZoneChecks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::size_t cchRule = in.byte();
    const std::string_view rule = in.bytes(cchRule);
    if (auto zone = win32::parsePosixTz(rule))
        fuzz::checkZone(*zone, in);
    return 0;
}
