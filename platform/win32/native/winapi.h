// On Windows the subset is the platform itself.
#pragma once

#include <windows.h>
#include <objidl.h>
