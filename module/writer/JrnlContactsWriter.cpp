// The contacts writer: the host's three contact texts become the new item's MAPI_TO recipients.
#include "ContactList.h"
#include "FieldMap.h"
#include "JrnlFieldValue.h"
#include "JrnlItem.h"
#include "JrnlWriter.h"
#include "KQJRNLModule.h"
#include "RecipientTable.h"

void writeContacts(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    CRecipientTable* lpRecipients = nullptr;
    if (!lpItem->getRecipientTable(&lpRecipients))
        return;
    // The list's destructor frees it too when a failure ends the record.
    CContactList contacts;
    contacts.init(getAddressBook());

    if (LPCSTR lpszNames = askText(lpfnGetField, FIELD_CONTACT_NAME))
        contacts.setNames(lpszNames);
    if (LPCSTR lpszAddresses = askText(lpfnGetField, FIELD_CONTACT_ADDRESS))
        contacts.setAddresses(lpszAddresses);
    if (LPCSTR lpszTypes = askText(lpfnGetField, FIELD_CONTACT_ADDRESS_TYPE))
        contacts.setAddressTypes(lpszTypes);

    LONG lCount = 0;
    contacts.getCount(&lCount);
    for (LONG i = 1; i <= lCount; ++i) {
        RecipientEntryDef entry{};
        if (contacts.getEntry(i, &entry))
            lpRecipients->addRecipient(&entry, MAPI_TO);
    }
    contacts.clear();
}
