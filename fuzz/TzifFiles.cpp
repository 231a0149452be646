// Compiled zone files (TZif), as TZ, TZDIR or /etc/localtime name them.
#include "FuzzSupport.h"
#include "ZoneChecks.h"
#include "tzif.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

// The instant and local time to check come first, so that the file is the rest of the input whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t cbChecks = 8 + 6 * 2;
    fuzz::Input checks(data, size < cbChecks ? size : cbChecks);
    fuzz::Input file(data + checks.left(), size - checks.left());
    const std::string_view bytes = file.rest();
    const win32::ZoneFileBytes content(bytes.begin(), bytes.end());
    if (auto zone = win32::parseZoneFile(content))
        fuzz::checkZone(*zone, checks);
    return 0;
}
