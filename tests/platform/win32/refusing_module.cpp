// A module whose DllMain refuses to attach.
#include "winapi.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD fdwReason, LPVOID) {
    if (fdwReason == DLL_PROCESS_DETACH) {
        MessageBoxA(nullptr, "detach", "W32REFUSE", MB_OK);
    }
    return fdwReason != DLL_PROCESS_ATTACH;
}
