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

// Creates a message of class lpszClass in the folder; the message pointer is set only on success.
inline LONG msgServiceCreate(LPMSGSERVICE lpService, LPMAPIFOLDER lpFolder, LPCSTR lpszClass,
                             LPMESSAGE* lppMessage) {
    return msgServiceOperation<PFN_MSGSVC_CREATE>(lpService, MSGSVC_CREATE_MESSAGE)(
        lpService, lpFolder, MSGSVC_CREATE_KIND, lpszClass, lppMessage, 0);
}

// Saves the message; a negative result is a failure. The service writes its own output to lpulOut.
inline LONG msgServiceSave(LPMSGSERVICE lpService, LPMAPIFOLDER lpFolder, LPMESSAGE lpMessage,
                           ULONG* lpulOut) {
    return msgServiceOperation<PFN_MSGSVC_SAVE>(lpService, MSGSVC_SAVE_MESSAGE)(
        lpService, lpFolder, lpMessage, 0, reinterpret_cast<std::uint32_t*>(lpulOut), 0);
}
