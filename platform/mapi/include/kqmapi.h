// Our declarations of the MAPI interface: base types, structures, constants, property tags, interface
// identifiers, the COM interfaces and the flat functions. Base COM types come from the Win32 layer.
#pragma once

#include "winapi.h"

#include "kqmapi/codes.h"
#include "kqmapi/defs.h"
#include "kqmapi/tags.h"
#include "kqmapi/guids.h"
#include "kqmapi/interfaces.h"
#include "kqmapi/functions.h"
