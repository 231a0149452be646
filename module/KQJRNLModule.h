// Module-wide values beside the instance state: the module instance, the registry texts of the
// daylight setting and the address book. They outlive every instance.
#pragma once

#include <winapi.h>
#include <kqmapi.h>

constexpr int REGISTRY_TEXT_SIZE = 128;

// Library start-up: keeps the instance handle and loads the registry key path and value name of the
// daylight setting from string resources 1001 and 1002 (a missing string keeps the built-in text).
void startModule(HINSTANCE hInstance);
// Every string resource of the module is loaded from this instance.
HINSTANCE getModuleInstance();
// How many times the module was started: a text kept from its string table holds for the start it was
// loaded in, since the table can't change while the module stays loaded.
ULONG getModuleStarts();
LPCSTR getDaylightKeyPath();
LPCSTR getDaylightValueName();
// The 32-bit value of the daylight setting under HKEY_LOCAL_MACHINE; 0 when the key can't be opened
// or the value can't be read (missing, or longer than 4 bytes). The value's type plays no part.
DWORD readDaylightSetting();

// The address book that initializeKRM opens and terminateKRM releases; null when none is open (the
// contact writer then makes no one-off entries).
LPADRBOOK getAddressBook();
void setAddressBook(LPADRBOOK lpAddrBook);
