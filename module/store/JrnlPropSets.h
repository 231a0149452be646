// The property sets of the journal item's named properties.
#pragma once

#include <winapi.h>

// The property set that a property named by number (its LID) belongs to.
const GUID* propSetOfLid(LONG lLid);
// The property set of properties named by string.
const GUID* propSetOfStrings();
