// A module without a string table that depends on one with a table.
#include "winapi.h"

extern "C" HINSTANCE WINAPI TestModuleAttachHandle();

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

extern "C" HINSTANCE WINAPI DependentModuleDependency() {
    return TestModuleAttachHandle();
}
