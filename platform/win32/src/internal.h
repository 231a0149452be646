// Pieces shared between the parts of the stand-in library.
#pragma once

#include <cstdint>
#include <string>

#include "winapi.h"

namespace win32 {

// Puts every part's test hooks back to their defaults (called by win32test::resetAll).
void resetGlobalMemoryHooks();
void resetMessageBoxHooks();
void resetRegistryHooks();
void resetTimeHooks();
void resetStringResourceHooks();
void resetCodePageHooks();
void resetModuleHooks();

// Windows compares names of files, keys and values without regard to ASCII case.
std::string asciiLower(std::string text);
bool equalsIgnoringCase(const std::string& a, const std::string& b);

// 100 ns ticks since 1601-01-01 UTC, the unit of FILETIME.
std::int64_t currentFileTimeTicks();

} // namespace win32
