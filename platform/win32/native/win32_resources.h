// String resources: on Windows they come from the object's resource section (.rc); the table type lets
// one source describe them for both builds.
#pragma once

#include "winapi.h"

struct Win32StringResource {
    UINT uID;
    const char* lpszText;
};
