// writeRecord and writeFields: one record, from the new message to the decision to save it.
#include "JrnlWriter.h"

#include "JrnlFolder.h"
#include "JrnlItem.h"
#include "MapiHold.h"
#include "jumperrs.h"

bool writeFields(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    if (!writeTimes(lpfnGetField, lpItem))
        return false;
    writeBody(lpfnGetField, lpItem);
    writeBilling(lpfnGetField, lpItem);
    writeCategories(lpfnGetField, lpItem);
    writeCompanies(lpfnGetField, lpItem);
    writeContacts(lpfnGetField, lpItem);
    writeMileage(lpfnGetField, lpItem);
    writePrivate(lpfnGetField, lpItem);
    // After "Private": a recognised sensitivity word overrides the flag.
    writeSensitivity(lpfnGetField, lpItem);
    writePriority(lpfnGetField, lpItem);
    writeSubject(lpfnGetField, lpItem);
    writeJournalType(lpfnGetField, lpItem);
    return true;
}

SHORT writeRecord(LPGETFIELD lpfnGetField, CJournalItem* lpItem, CJournalFolder* lpFolder, SHORT nDupMode) {
    CMAPIObjectHold<IMessage> message;
    lpFolder->createMessage(&message, JRNL_MESSAGE_CLASS);
    CItemReset resetAtEnd(lpItem);
    lpItem->attach(message.get());
    if (!writeFields(lpfnGetField, lpItem))
        return 0;

    LPSPropValue lpKeys = nullptr;
    LONG lKeyCount = 0;
    lpItem->getMatchProps(&lpKeys, &lKeyCount);
    // Equal items go only once the new one is saved: a failed save must leave them where they are.
    CMatchList replaced;
    if (!applyDupMode(lpFolder, nDupMode, lpKeys, lKeyCount, replaced))
        return 0;
    lpItem->save();
    if (replaced.count() > 0) {
        // The record is written whole or not at all: without its replacement it goes again.
        try {
            lpFolder->deleteMessages(replaced.entries());
        } catch (const CKQError&) {
            lpFolder->removeSaved(message.get());
            throw;
        }
    }
    return 0;
}
