// The Win32 subset that the module, the host and the MAPI layer use; on Windows this name resolves to
// <windows.h> instead.
#pragma once

#include "win32/types.h"
#include "win32/errors.h"
#include "win32/datetime.h"
#include "win32/com.h"
#include "win32/flags.h"
#include "win32/api.h"
