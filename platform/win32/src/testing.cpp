// Puts every test hook of the stand-in back to its default.
#include "internal.h"
#include "win32_testing.h"

namespace win32test {

void resetAll() {
    win32::resetGlobalMemoryHooks();
    win32::resetMessageBoxHooks();
    win32::resetRegistryHooks();
    win32::resetTimeHooks();
    clearTimeZoneOverride();
    win32::resetStringResourceHooks();
    win32::resetCodePageHooks();
    win32::resetModuleHooks();
}

} // namespace win32test
