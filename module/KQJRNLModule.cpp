/*
 * Holds the values that belong to the loaded module rather than to an instance: its handle, the
 * registry names of the daylight setting and the address book. DllMain calls startModule at
 * process attach, which prepares the handle and names for the later readers.
 */
#include "KQJRNLModule.h"

#include <cstring>

#include "ResourceIds.h"

namespace {

HINSTANCE hInstModule = nullptr;
ULONG ulModuleStarts = 0;
char szDaylightKey[REGISTRY_TEXT_SIZE] = "System\\CurrentControlSet\\Control\\TimeZoneInformation";
char szDaylightValue[REGISTRY_TEXT_SIZE] = "DisableAutoDaylightTimeSet";
LPADRBOOK lpModuleAddrBook = nullptr;

void loadRegistryText(UINT nID, char* lpszText) {
    // Loading into a scratch buffer keeps the built-in default when the resource is missing.
    char szLoaded[REGISTRY_TEXT_SIZE] = {};
    if (LoadStringA(hInstModule, nID, szLoaded, REGISTRY_TEXT_SIZE) > 0)
        std::memcpy(lpszText, szLoaded, REGISTRY_TEXT_SIZE);
}

} // namespace

void startModule(HINSTANCE hInstance) {
    // Must come before the loads below, which use the handle.
    hInstModule = hInstance;
    ++ulModuleStarts;
    loadRegistryText(IDS_DAYLIGHT_KEY, szDaylightKey);
    loadRegistryText(IDS_DAYLIGHT_VALUE, szDaylightValue);
}

HINSTANCE getModuleInstance() {
    return hInstModule;
}

ULONG getModuleStarts() {
    return ulModuleStarts;
}

LPCSTR getDaylightKeyPath() {
    return szDaylightKey;
}

LPCSTR getDaylightValueName() {
    return szDaylightValue;
}

DWORD readDaylightSetting() {
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, szDaylightKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return 0;
    DWORD dwValue = 0;
    // A value longer than four bytes fails the query and so reads as 0, like a missing one.
    DWORD cbValue = sizeof(dwValue);
    const LSTATUS lResult = RegQueryValueExA(hKey, szDaylightValue, nullptr, nullptr,
                                             reinterpret_cast<LPBYTE>(&dwValue), &cbValue);
    RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS ? dwValue : 0;
}

LPADRBOOK getAddressBook() {
    return lpModuleAddrBook;
}

void setAddressBook(LPADRBOOK lpAddrBook) {
    // Releases nothing: the caller must release the old pointer first.
    lpModuleAddrBook = lpAddrBook;
}
