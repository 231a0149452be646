// Linked into a shared object that defines DllMain: calls it with DLL_PROCESS_ATTACH when the object is
// loaded and DLL_PROCESS_DETACH when it is unloaded. Runs after the object's own static constructors
// (this archive member comes last on the link line) and before its static destructors.
#include "glue.h"

// Hidden: each object calls its own DllMain, never one that another object exports.
extern "C" __attribute__((weak, visibility("hidden"))) BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);

// Referenced with --undefined by every object that links the glue, so the linker keeps this member.
extern "C" __attribute__((visibility("hidden"))) const int Win32DllMainGlue = 1;

namespace {

HMODULE self() {
    return Win32Glue_ModuleOf(reinterpret_cast<const void*>(&Win32DllMainGlue));
}

__attribute__((constructor)) void attach() {
    if (DllMain && !DllMain(self(), DLL_PROCESS_ATTACH, nullptr)) {
        Win32Glue_AttachRefused(self());
    }
}

__attribute__((destructor)) void detach() {
    if (DllMain) {
        DllMain(self(), DLL_PROCESS_DETACH, nullptr);
    }
}

} // namespace
