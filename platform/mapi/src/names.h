// GetIDsFromNames and GetNamesFromIDs over a store's name map.
#pragma once

#include "model.h"

namespace kqmapi::detail {

HRESULT idsFromNames(StoreNode& store, ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
                     LPSPropTagArray* lppPropTags);
HRESULT namesFromIds(const StoreNode& store, LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid,
                     ULONG* lpcPropNames, LPMAPINAMEID** lpppPropNames);

} // namespace kqmapi::detail
