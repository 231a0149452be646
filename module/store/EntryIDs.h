// Entry identifiers as the store's tables hand them out and its calls take them.
#pragma once

#include <kqmapi.h>

// The first column of the first row when it holds a binary value; null when no row came or the column
// came back as an error.
inline const SBinary* firstRowEntryID(const SRowSet* lpRows) {
    if (lpRows == nullptr || lpRows->cRows == 0 || lpRows->aRow[0].cValues == 0 ||
        PROP_TYPE(lpRows->aRow[0].lpProps[0].ulPropTag) != PT_BINARY)
        return nullptr;
    return &lpRows->aRow[0].lpProps[0].Value.bin;
}

inline LPENTRYID entryIDOf(const SBinary& bin) {
    return reinterpret_cast<LPENTRYID>(bin.lpb);
}
