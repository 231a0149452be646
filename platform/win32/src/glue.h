// What the DllMain glue linked into each shared object asks of the library.
#pragma once

#include "winapi.h"

extern "C" {
// The module handle of the object that holds the address.
HMODULE Win32Glue_ModuleOf(const void* address);
// The object's DllMain refused DLL_PROCESS_ATTACH: a LoadLibraryA that is loading it fails.
void Win32Glue_AttachRefused(HMODULE module);
}
