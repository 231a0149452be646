// String resources of a shared object.
//
// An object carries its string table as the exported array
//     extern "C" const Win32StringResource Win32StringTable[] = {{3, "text"}, ..., {0, nullptr}};
// ended by an entry whose text is null. LoadStringA finds it through the object's module handle.
#pragma once

#include "winapi.h"

struct Win32StringResource {
    UINT uID;
    const char* lpszText;
};

#define WIN32_STRING_TABLE_SYMBOL "Win32StringTable"
