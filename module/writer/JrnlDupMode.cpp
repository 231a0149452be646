// The duplicate setting: replace, skip or add.
#include "JrnlFolder.h"
#include "JrnlWriter.h"
#include "abi/HostRecords.h"

bool applyDupMode(CJournalFolder* lpFolder, SHORT nDupMode, const SPropValue* lpKeys, LONG lKeyCount,
                  CMatchList& replaced) {
    if (lKeyCount <= 0)
        return true;
    if (nDupMode == DUP_REPLACE) {
        lpFolder->findMatching(lpKeys, lKeyCount, replaced);
        return true;
    }
    if (nDupMode == DUP_SKIP) {
        CMatchList equal;
        return !lpFolder->findMatching(lpKeys, lKeyCount, equal);
    }
    return true;
}
