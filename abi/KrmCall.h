// The calling convention of every entry point and host callback: stdcall on 32-bit x86.
#pragma once

#if defined(_MSC_VER) || defined(_WIN32)
#define KRM_CALL __stdcall
#else
#define KRM_CALL __attribute__((stdcall))
#endif

static_assert(sizeof(void*) == 4, "host records carry 32-bit addresses");
