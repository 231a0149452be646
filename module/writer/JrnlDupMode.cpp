// The duplicate setting: replace, skip or add.
#include "JrnlFolder.h"
#include "JrnlItem.h"
#include "JrnlWriter.h"
#include "abi/HostRecords.h"

bool applyDupMode(CJournalFolder* lpFolder, SHORT nDupMode, const SPropValue* lpKeys, LONG lKeyCount,
                  CMatchList& replaced) {
    // An item missing a key (a start whose name the store left unmapped) can't be compared: by the subject
    // alone every item of that subject would be equal to it.
    if (lKeyCount < JRNL_KEY_COUNT)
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
