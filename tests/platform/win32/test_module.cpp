// A module with a string table whose DllMain records what it was handed.
#include "win32_resources.h"
#include "winapi.h"

#include <string>

namespace {
HINSTANCE attachHandle = nullptr;
char textAtAttach[128] = "";
const std::string constructedGlobal = "constructed"; // dynamic initialisation, before DllMain runs
bool sawConstructedGlobal = false;
} // namespace

extern "C" const Win32StringResource Win32StringTable[] = {
    {1, "Hello"}, {2, "Second text"},
    {5, ""},      {1001, "System\\CurrentControlSet\\Control\\TimeZoneInformation"},
    {0, nullptr},
};

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID) {
    if (fdwReason == DLL_PROCESS_ATTACH) {
        attachHandle = hinstDLL;
        sawConstructedGlobal = constructedGlobal == "constructed";
        LoadStringA(hinstDLL, 1001, textAtAttach, sizeof textAtAttach); // what a module does at load
    }
    if (fdwReason == DLL_PROCESS_DETACH) {
        MessageBoxA(nullptr, "detach", "W32TESTMOD", MB_OK); // leaves a trace that outlives the object
    }
    return TRUE;
}

extern "C" HINSTANCE WINAPI TestModuleAttachHandle() {
    return attachHandle;
}
extern "C" const char* WINAPI TestModuleTextAtAttach() {
    return textAtAttach;
}
extern "C" BOOL WINAPI TestModuleSawConstructedGlobal() {
    return sawConstructedGlobal;
}
