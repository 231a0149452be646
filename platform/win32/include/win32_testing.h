// Test hooks of the Win32 stand-in, for tests and the host (never the module).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "winapi.h"

namespace win32test {

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    unsigned type;
};
using MessageBoxResponder = std::function<int(const MessageBoxRecord&)>;

// Answers every later MessageBoxA; empty restores the headless default (IDIGNORE where the box has an
// Ignore button, otherwise the answer of closing the box: IDOK for MB_OK, IDNO for MB_YESNO, else IDCANCEL).
void setMessageBoxResponder(MessageBoxResponder responder);
std::vector<MessageBoxRecord> messageBoxes(); // every box shown since the last clear, oldest first
void clearMessageBoxes();
void setMessageBoxEcho(bool toStderr); // default on: caption and text go to stderr

int debugBreakCount(); // DebugBreak calls made while no debugger was attached

// The n-th next call (1 = the very next) fails as Windows does when memory runs out; 0 cancels.
void failGlobalAlloc(int nth = 1);
void failGlobalReAlloc(int nth = 1);
void failGlobalLock(int nth = 1);
std::size_t liveGlobalBlocks(); // blocks allocated and not yet freed (discarded ones included)

// The calls the three fault hooks above count, since the process started (a sweep takes differences).
struct GlobalMemoryCalls {
    std::size_t alloc = 0;
    std::size_t reAlloc = 0;
    std::size_t lock = 0;
};
GlobalMemoryCalls globalMemoryCalls();

void setRegistryValue(HKEY root, const std::string& subKey, const std::string& name, DWORD type,
                      std::vector<BYTE> data);
void setRegistryDword(HKEY root, const std::string& subKey, const std::string& name, DWORD value);
void setRegistryString(HKEY root, const std::string& subKey, const std::string& name,
                       const std::string& value);
void deleteRegistryValue(HKEY root, const std::string& subKey, const std::string& name);
void clearRegistry();                           // empty, and no seeding from the settings file afterwards
bool loadRegistryFile(const std::string& path); // merges a REGEDIT4 file; false (nothing applied) when bad

// Makes GetTimeZoneInformation answer this record and id instead of the process's zone.
void setTimeZoneInformation(const TIME_ZONE_INFORMATION& tzi, DWORD zoneId);
void clearTimeZoneOverride();

// Makes GetSystemTimeAsFileTime, GetSystemTime and the zone id of GetTimeZoneInformation use this instant.
void setSystemTime(const FILETIME& now);
void clearSystemTimeOverride();

void setStringUnavailable(HINSTANCE module, UINT id, bool unavailable = true);
void setAnsiCodePage(UINT codePage); // 0 goes back to the setting WIN32_ACP (default 1252)

std::string lastLoadLibraryError(); // the loader's message for the last failed LoadLibraryA

void resetAll(); // every hook back to its default

} // namespace win32test
