// The string table of the POSIX build, found by LoadStringA through the module handle.
#include <win32_resources.h>

#include "ResourceIds.h"

extern "C" __attribute__((visibility("default"))) const Win32StringResource Win32StringTable[] = {
#define KQ_STRING(symbol, id, text) {symbol, text},
#include "StringList.inc"
#undef KQ_STRING
    {0, nullptr},
};
