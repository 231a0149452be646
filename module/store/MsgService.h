// Calls into the host's message service, whose operations the host records declare.
#pragma once

#include <kqmapi.h>

#include "abi/MessageService.h"

// The service is the host's object: borrowed, never released.
typedef void* LPMSGSERVICE;

// The operation numbered nOperation (the first is 1) from the service's table.
template <class PFN> PFN msgServiceOperation(LPMSGSERVICE lpService, int nOperation) {
    void* const* lpTable = *static_cast<void* const* const*>(lpService);
    return reinterpret_cast<PFN>(lpTable[nOperation - 1]);
}

// Names the Deleted Items folder by an entry identifier that stays the service's.
inline LONG msgServiceDeletedItems(LPMSGSERVICE lpService, SBinary** lppEntryID) {
    return msgServiceOperation<PFN_MSGSVC_SPECIAL>(lpService, MSGSVC_SPECIAL_FOLDER)(
        lpService, MSGSVC_DELETED_ITEMS, lppEntryID);
}
