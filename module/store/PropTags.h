// A property tag array of fixed size on the stack, passed where MAPI takes an LPSPropTagArray.
#pragma once

#include <kqmapi.h>

template <ULONG N> struct CPropTags {
    ULONG cValues;
    ULONG aulPropTag[N];

    LPSPropTagArray get() { return reinterpret_cast<LPSPropTagArray>(this); }
};
