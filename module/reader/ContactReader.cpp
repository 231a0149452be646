/*
 * Reads the item's MAPI_TO recipients into an array on the stack, has a contact list pack their
 * texts, and passes each list to the host. The entries only point into the recipient table's rows,
 * so the table must not be read again or closed before setEntries has built the lists.
 */
#include "ContactReader.h"

#include "ContactList.h"
#include "FieldMap.h"
#include "FieldReaders.h"
#include "JrnlItem.h"
#include "RecipientTable.h"

namespace {

using ListGetter = bool (CContactList::*)(LPSTR*, LONG*);

void deliverList(LPPUTFIELD lpfnPutField, const FieldInfoDef* lpInfo, CContactList& contacts,
                 ListGetter pfnGet) {
    LPSTR lpList = nullptr;
    LONG lLength = 0;
    if ((contacts.*pfnGet)(&lpList, &lLength))
        deliverField(lpfnPutField, lpInfo, lpList, lLength);
}

} // namespace

void readContacts(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* aFieldMap) {
    CContactList contacts;
    CRecipientTable* lpRecipients = nullptr;
    if (!lpItem->getRecipientTable(&lpRecipients))
        return;
    RecipientEntryDef aEntries[MAX_CONTACTS];
    LONG lCount = 0;
    lpRecipients->readRecipients(aEntries, &lCount, MAPI_TO);
    // No address book is given, since only getEntry makes identifiers and it isn't called here.
    contacts.init(nullptr);
    contacts.setEntries(aEntries, lCount);
    // Field numbers count from 1 and the map from 0, hence the - 1.
    deliverList(lpfnPutField, &aFieldMap[FIELD_CONTACT_ADDRESS - 1], contacts, &CContactList::getAddresses);
    deliverList(lpfnPutField, &aFieldMap[FIELD_CONTACT_ADDRESS_TYPE - 1], contacts,
                &CContactList::getAddressTypes);
    deliverList(lpfnPutField, &aFieldMap[FIELD_CONTACT_NAME - 1], contacts, &CContactList::getNames);
    contacts.clear();
}
