// The module's own exceptions on Windows. The module carries its C++ runtime and unwinder statically, and
// the start-up code of that runtime registers the module's unwind tables with the shared unwinder
// (libgcc_s_dw2-1.dll) instead of its own whenever a program built with the shared runtime has loaded
// that DLL first. The module's unwinder then finds no frame of the module, and its first throw ends
// the process in std::terminate. Registering the tables with the module's own unwinder too keeps every
// CKQError caught inside the module, whatever the process holds.
#pragma once

#include <winapi.h>

// At DLL_PROCESS_ATTACH, after the runtime's start-up: registers the tables with the module's unwinder
// when the start-up gave them to the shared one. Nothing to do elsewhere, and on Linux.
void registerUnwindTables(HINSTANCE hInstance);
// At DLL_PROCESS_DETACH: takes back what registerUnwindTables registered.
void unregisterUnwindTables();
