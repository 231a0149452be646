/*
 * Gives typed access to the properties of one journal message through a table of entries, each
 * pairing a property tag with a cached value. bind comes first, because it asks the store for the
 * identifiers of the named entries; attach then supplies the message, and reset frees what was
 * cached for it. Getters load an entry on first use and hand out pointers into its cached value.
 * Setters fill the same cache, write it to the message and gather the key properties for the
 * duplicate search; save then commits the message.
 */
#include "JrnlItem.h"

#include <cstring>
#include <new>

#include "JrnlDateTime.h"
#include "JrnlPropSets.h"
#include "MapiHold.h"
#include "PropTags.h"
#include "RecipientTable.h"
#include "jumperrs.h"

namespace {

// An entry is found by its text name if it has one, else by lLid. ulTagOrType with a zero
// identifier part marks a named property that still has to be resolved.
struct EntryDefinition {
    LPCSTR lpszName;
    LONG lLid;
    ULONG ulTagOrType;
    bool bKey;
};

// Standard properties carry their whole tag; named ones their type until resolved.
constexpr EntryDefinition aEntryTable[JP_COUNT] = {
    {"", 0, PR_SUBJECT, true},
    {"", 0, PR_BODY, false},
    {"", 0, PR_IMPORTANCE, false},
    {"", 0, PR_SENSITIVITY, false},
    {"", 0x8700, PT_STRING8, false}, // journal type
    {"", 0x8706, PT_SYSTIME, true},  // start
    {"", 0x8708, PT_SYSTIME, false}, // end
    {"", 0x870C, PT_LONG, false},    // journal flags
    {"Keywords", 0, PT_MV_STRING8, false},
    {"", 0x8534, PT_STRING8, false},    // mileage
    {"", 0x8535, PT_STRING8, false},    // billing information
    {"", 0x8712, PT_STRING8, false},    // journal type description
    {"", 0x8539, PT_MV_STRING8, false}, // companies
    {"", 0x853A, PT_MV_STRING8, false}, // contacts
    {"", 0x8707, PT_LONG, false},       // duration
    {"", 0, PR_PRIORITY, false},
};

// Counted at compile time from the table: subject and start carry the key mark, which gives 2.
constexpr LONG keyEntryCount() {
    LONG cKeys = 0;
    for (const EntryDefinition& def : aEntryTable)
        cKeys += def.bKey ? 1 : 0;
    return cKeys;
}
static_assert(keyEntryCount() == JRNL_KEY_COUNT, "the duplicate search compares every key");

// The entries named to the store, in the order of the request.
constexpr JrnlProp aResolutionList[] = {
    JP_CATEGORIES, JP_IMPORTANCE,    JP_SENSITIVITY,       JP_JOURNAL_TYPE, JP_START,
    JP_END,        JP_JOURNAL_FLAGS, JP_JOURNAL_TYPE_DESC, JP_MILEAGE,      JP_BILLING,
    JP_COMPANIES,  JP_CONTACTS,      JP_DURATION,          JP_PRIORITY,
};
// The store answers in the order of the request, so an index below this count serves the list, the
// names and the returned tags alike.
constexpr ULONG RESOLUTION_COUNT = sizeof(aResolutionList) / sizeof(aResolutionList[0]);

// The two sizes belong together: 64 characters of two bytes fill the 128 bytes. One bounds the
// allocation, the other the conversion.
constexpr ULONG WIDE_NAME_BYTES = 128;
constexpr int WIDE_NAME_CHARS = 64;

// The block is linked to lpObject, which must come from MAPIAllocateBuffer. It is freed together
// with that buffer and must not be freed by itself.
LPVOID allocateMore(ULONG cb, LPVOID lpObject) {
    LPVOID lpBuffer = nullptr;
    VLThrowIfFailed(MAPIAllocateMore(cb, lpObject, &lpBuffer));
    return lpBuffer;
}

// cch leaves out the terminator, and the source needs none at that place, so a piece from the
// middle of a longer text can be copied.
LPSTR copyText(LPCSTR lpszText, ULONG cch, LPVOID lpObject) {
    LPSTR lpszCopy = static_cast<LPSTR>(allocateMore(cch + 1, lpObject));
    std::memcpy(lpszCopy, lpszText, cch);
    lpszCopy[cch] = '\0';
    return lpszCopy;
}

// A block zeroed before it is filled, linked to lpObject.
LPSTR allocateZeroed(ULONG cb, LPVOID lpObject) {
    LPSTR lpBlock = static_cast<LPSTR>(allocateMore(cb, lpObject));
    std::memset(lpBlock, 0, cb);
    return lpBlock;
}

// A null text counts as empty.
ULONG lengthOf(LPCSTR lpsz) {
    return lpsz != nullptr ? static_cast<ULONG>(std::strlen(lpsz)) : 0;
}

} // namespace

// The table is filled at once, but named entries stay unresolved, and so unreadable and
// unwritable, until bind has run.
CJournalItem::CJournalItem()
    : lpMessage(nullptr), lpMAPIFolder(nullptr), lpService(nullptr), lServiceResult(0), lKeyCount(0),
      lpKeyList(nullptr), lpRecipients(nullptr), aEntries{} {
    defineEntries();
}

CJournalItem::~CJournalItem() {
    reset();
    delete lpRecipients;
}

// Overwrites the value pointers without freeing them, so cached values must be released
// beforehand, as bind does through reset.
void CJournalItem::defineEntries() {
    for (int i = 0; i < JP_COUNT; ++i) {
        const EntryDefinition& def = aEntryTable[i];
        PropEntryDef& entry = aEntries[i];
        entry = PropEntryDef{};
        // Copying one byte less than the field holds keeps the zero that the fresh entry already
        // has at its end.
        std::strncpy(entry.szName, def.lpszName, sizeof(entry.szName) - 1);
        entry.lLid = def.lLid;
        entry.ulPropTag = def.ulTagOrType;
        // PR_SUBJECT has an identifier part and counts as resolved; a bare PT_STRING8 has none and
        // waits for resolveNames.
        entry.bResolved = PROP_ID(def.ulTagOrType) != 0;
        entry.bKey = def.bKey;
    }
}

bool CJournalItem::bind(LPMAPIFOLDER lpFolder, LPMSGSERVICE lpSvc) {
    // Values of an earlier binding would be lost with their entries.
    reset();
    delete lpRecipients;
    // Without memory this stays null and bind still succeeds; the methods that use the table check
    // for it.
    lpRecipients = new (std::nothrow) CRecipientTable;
    lpMAPIFolder = lpFolder;
    lpService = lpSvc;
    // Identifiers of named properties belong to one store, so those found for an earlier folder
    // are dropped before resolving again.
    defineEntries();
    if (lpMAPIFolder != nullptr)
        resolveNames();
    return true;
}

// Forgets the pointers without releasing them. Cached values and the key list stay until reset,
// but loading and setting are refused from here on.
bool CJournalItem::unbind() {
    lpMessage = nullptr;
    lpMAPIFolder = nullptr;
    lpService = nullptr;
    return true;
}

void CJournalItem::resolveNames() {
    // Every wide name is freed on every path, the store's answer included.
    CMAPIBufferHold<WCHAR> aWideNames[RESOLUTION_COUNT];
    // These structures point into the wide names, so both arrays must live until GetIDsFromNames
    // has returned.
    MAPINAMEID aNames[RESOLUTION_COUNT] = {};
    LPMAPINAMEID alpNames[RESOLUTION_COUNT];
    for (ULONG i = 0; i < RESOLUTION_COUNT; ++i) {
        const PropEntryDef& entry = aEntries[aResolutionList[i]];
        MAPINAMEID& name = aNames[i];
        alpNames[i] = &name;
        // An entry with a text name is asked for by that name; the others go by number, in the
        // property set that propSetOfLid picks for it.
        if (entry.szName[0] != '\0') {
            VLThrowIfFailed(MAPIAllocateBuffer(WIDE_NAME_BYTES, reinterpret_cast<LPVOID*>(&aWideNames[i])));
            std::memset(aWideNames[i].get(), 0, WIDE_NAME_BYTES);
            MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, entry.szName, -1, aWideNames[i].get(),
                                WIDE_NAME_CHARS);
            name.lpguid = const_cast<LPGUID>(propSetOfStrings());
            name.ulKind = MNID_STRING;
            name.Kind.lpwstrName = aWideNames[i].get();
        } else {
            name.lpguid = const_cast<LPGUID>(propSetOfLid(entry.lLid));
            name.ulKind = MNID_ID;
            name.Kind.lID = entry.lLid;
        }
    }

    CMAPIBufferHold<SPropTagArray> tags;
    // MAPI_CREATE lets the store assign identifiers to names it has not met yet, so these
    // properties can be written even in a store that never held them.
    const HRESULT hr = lpMAPIFolder->GetIDsFromNames(RESOLUTION_COUNT, alpNames, MAPI_CREATE, &tags);
    VLThrowIfFailed(hr);
    // A store that mapped only some names (a warning) leaves every named entry unresolved.
    if (hr != S_OK || tags.get() == nullptr || tags->cValues != RESOLUTION_COUNT)
        return;
    for (ULONG i = 0; i < RESOLUTION_COUNT; ++i) {
        PropEntryDef& entry = aEntries[aResolutionList[i]];
        const ULONG ulId = PROP_ID(tags->aulPropTag[i]);
        // Standard entries keep their whole tag; a named one needs an identifier to be usable.
        if (entry.bResolved || ulId == 0)
            continue;
        // The store supplies only the identifier; the type comes from the entry. With PT_STRING8
        // (0x001E) and an identifier of 0x8123, the tag becomes 0x8123001E.
        entry.ulPropTag = PROP_TAG(PROP_TYPE(entry.ulPropTag), ulId);
        entry.bResolved = TRUE;
    }
}

// The message pointer is stored without taking a reference here. If a later step raises, the key
// list is still null, which appendKey and getMatchProps allow for.
bool CJournalItem::attach(LPMESSAGE lpMsg) {
    // A record that ended in an error may have left its values behind.
    reset();
    lpMessage = lpMsg;
    if (lpRecipients != nullptr)
        lpRecipients->open(lpMsg);
    // One block with room for MAX_KEY_PROPS values, filled from the front by appendKey as key
    // properties are written.
    VLThrowIfFailed(
        MAPIAllocateBuffer(MAX_KEY_PROPS * sizeof(SPropValue), reinterpret_cast<LPVOID*>(&lpKeyList)));
    lKeyCount = 0;
    return true;
}

// Freeing a value also frees the texts and arrays linked to it, so pointers handed out by getters
// end here.
void CJournalItem::freeEntryValues() {
    for (PropEntryDef& entry : aEntries) {
        if (entry.lpPropValue != nullptr)
            MAPIFreeBuffer(entry.lpPropValue);
        entry.lpPropValue = nullptr;
        entry.bLoaded = FALSE;
    }
}

// Keys are shallow copies that point into the entry values, so the list is dropped along with
// them. Message, folder and resolved tags remain, and a second call finds nothing left to free.
bool CJournalItem::reset() {
    freeEntryValues();
    if (lpRecipients != nullptr)
        lpRecipients->close();
    if (lpKeyList != nullptr)
        MAPIFreeBuffer(lpKeyList);
    lpKeyList = nullptr;
    lKeyCount = 0;
    return true;
}

// Answers false before the first bind, or when bind found no memory for the table.
bool CJournalItem::getRecipientTable(CRecipientTable** lppTable) {
    if (lpRecipients == nullptr)
        return false;
    *lppTable = lpRecipients;
    return true;
}

// The list still belongs to the item and lasts until reset. A count of 0 is possible: it means
// that no key property has been written since attach.
bool CJournalItem::getMatchProps(LPSPropValue* lppKeys, LONG* lpCount) {
    if (lpKeyList == nullptr)
        return false;
    *lppKeys = lpKeyList;
    *lpCount = lKeyCount;
    return true;
}

// With a message service the save goes through it and its result is kept in lServiceResult;
// otherwise the message is saved directly. Warnings count as success.
bool CJournalItem::save() {
    if (lpMessage == nullptr)
        VLThrowKQError(MAPI_E_NOT_INITIALIZED);
    const HRESULT hr = lpService != nullptr
                           ? msgServiceSave(lpService, lpMAPIFolder, lpMessage, &lServiceResult)
                           : lpMessage->SaveChanges(0);
    VLThrowIfFailed(hr);
    return true;
}

// ---- Loading ----

bool CJournalItem::loadEntry(PropEntryDef& entry) {
    // False means there is nothing to read: an unresolved name, no message, or a property the
    // message lacks. Other failures raise.
    if (!entry.bResolved || lpMessage == nullptr)
        return false;
    if (entry.bLoaded)
        return true;
    // An entry not marked as loaded can still own a buffer, from a read that found nothing or a
    // write that raised.
    if (entry.lpPropValue != nullptr)
        MAPIFreeBuffer(entry.lpPropValue);
    entry.lpPropValue = nullptr;

    CPropTags<1> tags = {1, {entry.ulPropTag}};
    ULONG cValues = 0;
    // A missing property makes GetProps succeed with a warning and an error-typed value, so the
    // outcome is read from the value below and not from hr.
    const HRESULT hr = lpMessage->GetProps(tags.get(), 0, &cValues, &entry.lpPropValue);
    VLThrowIfFailed(hr);
    LPSPropValue lpValue = entry.lpPropValue;
    if (lpValue == nullptr || cValues == 0)
        return false;
    // MAPI reports a text too large for GetProps as out of memory, and such a text has to be
    // streamed. The real tag is put back first, because the checks below and in loadedValue go by
    // it.
    if (PROP_TYPE(lpValue->ulPropTag) == PT_ERROR && lpValue->Value.err == E_OUTOFMEMORY) {
        lpValue->ulPropTag = entry.ulPropTag;
        readAsStream(entry);
    }
    if (PROP_TYPE(lpValue->ulPropTag) == PT_ERROR)
        return false;
    entry.bLoaded = TRUE;
    return true;
}

void CJournalItem::readAsStream(PropEntryDef& entry) {
    LPSPropValue lpValue = entry.lpPropValue;
    // The value is a union that still holds the error code; clearing it keeps that code from being
    // taken for a text pointer if a step below raises.
    lpValue->Value.lpszA = nullptr;
    CMAPIObjectHold<IStream> stream;
    VLThrowIfFailed(
        lpMessage->OpenProperty(entry.ulPropTag, &IID_IStream, 0, 0, reinterpret_cast<LPUNKNOWN*>(&stream)));
    if (stream.get() == nullptr)
        VLThrowKQError(E_FAIL);
    LARGE_INTEGER liZero{};
    ULARGE_INTEGER uliEnd{};
    stream->Seek(liZero, STREAM_SEEK_SET, nullptr);
    // Seeking to the end yields the size in bytes; the stream then goes back to its start for the
    // read.
    stream->Seek(liZero, STREAM_SEEK_END, &uliEnd);
    stream->Seek(liZero, STREAM_SEEK_SET, nullptr);
    const ULONG cb = static_cast<ULONG>(uliEnd.QuadPart);
    // One more byte is needed for the terminator, and adding it to 0xFFFFFFFF would wrap the size
    // to 0.
    if (cb == 0xFFFFFFFF)
        VLThrowKQError(E_OUTOFMEMORY);
    LPSTR lpText = allocateZeroed(cb + 1, lpValue);
    // A read that stops early leaves the rest zero, so the text still ends.
    ULONG cbRead = 0;
    stream->Read(lpText, cb, &cbRead);
    lpValue->Value.lpszA = lpText;
}

// The type is compared as well, because the store may return another one than the entry asks for
// and the caller would read the wrong member of the union. The value stays owned by the entry.
LPSPropValue CJournalItem::loadedValue(JrnlProp eProp, ULONG ulType) {
    PropEntryDef& entry = aEntries[eProp];
    if (!loadEntry(entry) || PROP_TYPE(entry.lpPropValue->ulPropTag) != ulType)
        return nullptr;
    return entry.lpPropValue;
}

// ---- Getters ----

bool CJournalItem::getText(JrnlProp eProp, LPSTR* lppszText) {
    // The text handed out lies in the entry's value: the caller must not free it, and must copy it
    // if it is needed after reset.
    LPSPropValue lpValue = loadedValue(eProp, PT_STRING8);
    if (lpValue == nullptr || lpValue->Value.lpszA == nullptr)
        return false;
    *lppszText = lpValue->Value.lpszA;
    return true;
}

// On false the caller's variable keeps what it held, so a default can be set beforehand.
bool CJournalItem::getLong(JrnlProp eProp, LONG* lpValue) {
    LPSPropValue lpProp = loadedValue(eProp, PT_LONG);
    if (lpProp == nullptr)
        return false;
    *lpValue = lpProp->Value.l;
    return true;
}

bool CJournalItem::getSubject(LPSTR* lppszText) {
    return getText(JP_SUBJECT, lppszText);
}
bool CJournalItem::getBody(LPSTR* lppszText) {
    return getText(JP_BODY, lppszText);
}
bool CJournalItem::getMileage(LPSTR* lppszText) {
    return getText(JP_MILEAGE, lppszText);
}
bool CJournalItem::getBilling(LPSTR* lppszText) {
    return getText(JP_BILLING, lppszText);
}
bool CJournalItem::getJournalTypeDesc(LPSTR* lppszText) {
    return getText(JP_JOURNAL_TYPE_DESC, lppszText);
}
bool CJournalItem::getSensitivity(LONG* lpValue) {
    return getLong(JP_SENSITIVITY, lpValue);
}
bool CJournalItem::getPriority(LONG* lpValue) {
    return getLong(JP_PRIORITY, lpValue);
}
bool CJournalItem::getDuration(LONG* lpMinutes) {
    return getLong(JP_DURATION, lpMinutes);
}

bool CJournalItem::getStart(CJournalDateTime* lpStart) {
    LPSPropValue lpValue = loadedValue(JP_START, PT_SYSTIME);
    if (lpValue == nullptr)
        return false;
    lpStart->setFileTime(&lpValue->Value.ft);
    return true;
}

// Joins the names with a semicolon and a space, the form that setCompanies splits again.
bool CJournalItem::getCompanies(LPSTR* lppszText) {
    LPSPropValue lpValue = loadedValue(JP_COMPANIES, PT_MV_STRING8);
    if (lpValue == nullptr || lpValue->Value.MVszA.cValues == 0)
        return false;
    const SLPSTRArray& values = lpValue->Value.MVszA;
    // One byte for the terminator and two for each separator: AB and C need 1 + 2 + 3 = 6 bytes,
    // for "AB; C" and its zero.
    ULONG cb = 1 + 2 * (values.cValues - 1);
    for (ULONG i = 0; i < values.cValues; ++i)
        cb += lengthOf(values.lppszA[i]);
    // Linked to the value, so the joined text is freed with it and not by the caller.
    LPSTR lpszJoined = allocateZeroed(cb, lpValue);
    LPSTR p = lpszJoined;
    for (ULONG i = 0; i < values.cValues; ++i) {
        if (i > 0) {
            *p++ = ';';
            *p++ = ' ';
        }
        const ULONG cch = lengthOf(values.lppszA[i]);
        std::memcpy(p, values.lppszA[i], cch);
        p += cch;
    }
    *lppszText = lpszJoined;
    return true;
}

// Builds a list of zero-terminated texts closed by one more zero. The length counts every zero: AB
// and C give 1 + 3 + 2 = 6.
bool CJournalItem::getCategories(LPSTR* lppList, LONG* lpLength) {
    LPSPropValue lpValue = loadedValue(JP_CATEGORIES, PT_MV_STRING8);
    if (lpValue == nullptr || lpValue->Value.MVszA.cValues == 0)
        return false;
    const SLPSTRArray& values = lpValue->Value.MVszA;
    ULONG cb = 1;
    for (ULONG i = 0; i < values.cValues; ++i)
        cb += lengthOf(values.lppszA[i]) + 1;
    LPSTR lpList = allocateZeroed(cb, lpValue);
    LPSTR p = lpList;
    for (ULONG i = 0; i < values.cValues; ++i) {
        const ULONG cch = lengthOf(values.lppszA[i]);
        std::memcpy(p, values.lppszA[i], cch);
        // The block is zeroed already, so stepping one byte further leaves the terminator in
        // place.
        p += cch + 1;
    }
    *lppList = lpList;
    *lpLength = static_cast<LONG>(cb);
    return true;
}

// ---- Setters ----

LPSPropValue CJournalItem::prepareValue(PropEntryDef& entry) {
    // Without a resolved name the tag holds only a type: writing it would corrupt the message.
    if (!entry.bResolved || lpMessage == nullptr)
        return nullptr;
    // A buffer already there is reused. A new one comes from MAPIAllocateBuffer, so that texts and
    // arrays can be linked to it.
    if (entry.lpPropValue == nullptr) {
        VLThrowIfFailed(
            MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<LPVOID*>(&entry.lpPropValue)));
        std::memset(entry.lpPropValue, 0, sizeof(SPropValue));
    }
    // A value left by a getter that found nothing carries an error tag.
    entry.lpPropValue->ulPropTag = entry.ulPropTag;
    // Stays false until the write succeeds: if it raises, the next getter reads the message again
    // instead of trusting a value that never got there.
    entry.bLoaded = FALSE;
    return entry.lpPropValue;
}

// Expects an entry that prepareValue accepted and the setter has filled. A key is recorded only
// after SetProps has succeeded.
bool CJournalItem::writeValue(PropEntryDef& entry) {
    CMAPIBufferHold<SPropProblemArray> problems;
    VLThrowIfFailed(lpMessage->SetProps(1, entry.lpPropValue, &problems));
    entry.bLoaded = TRUE;
    if (entry.bKey)
        appendKey(*entry.lpPropValue);
    return true;
}

// Copies the structure but not the text it points to, so the key is valid only as long as the
// entry's value. Keys beyond MAX_KEY_PROPS are left out.
void CJournalItem::appendKey(const SPropValue& value) {
    if (lpKeyList != nullptr && lKeyCount < MAX_KEY_PROPS)
        lpKeyList[lKeyCount++] = value;
}

bool CJournalItem::setText(JrnlProp eProp, LPCSTR lpszText) {
    // A null text leaves the property alone; an empty one is written as an empty text.
    if (lpszText == nullptr)
        return false;
    PropEntryDef& entry = aEntries[eProp];
    LPSPropValue lpValue = prepareValue(entry);
    if (lpValue == nullptr)
        return false;
    // The copy is linked to the value, so the cache and the key list do not depend on the caller's
    // buffer.
    lpValue->Value.lpszA = copyText(lpszText, lengthOf(lpszText), lpValue);
    return writeValue(entry);
}

bool CJournalItem::setLong(JrnlProp eProp, LONG lValue) {
    PropEntryDef& entry = aEntries[eProp];
    LPSPropValue lpValue = prepareValue(entry);
    if (lpValue == nullptr)
        return false;
    lpValue->Value.l = lValue;
    return writeValue(entry);
}

bool CJournalItem::setTime(JrnlProp eProp, const CJournalDateTime& time) {
    PropEntryDef& entry = aEntries[eProp];
    LPSPropValue lpValue = prepareValue(entry);
    if (lpValue == nullptr)
        return false;
    time.getFileTime(&lpValue->Value.ft);
    return writeValue(entry);
}

bool CJournalItem::setSubject(LPCSTR lpszText) {
    return setText(JP_SUBJECT, lpszText);
}
bool CJournalItem::setBody(LPCSTR lpszText) {
    return setText(JP_BODY, lpszText);
}
bool CJournalItem::setJournalType(LPCSTR lpszText) {
    return setText(JP_JOURNAL_TYPE, lpszText);
}
bool CJournalItem::setMileage(LPCSTR lpszText) {
    return setText(JP_MILEAGE, lpszText);
}
bool CJournalItem::setBilling(LPCSTR lpszText) {
    return setText(JP_BILLING, lpszText);
}
bool CJournalItem::setJournalTypeDesc(LPCSTR lpszText) {
    return setText(JP_JOURNAL_TYPE_DESC, lpszText);
}
bool CJournalItem::setSensitivity(LONG lValue) {
    return setLong(JP_SENSITIVITY, lValue);
}
bool CJournalItem::setPriority(LONG lValue) {
    return setLong(JP_PRIORITY, lValue);
}
bool CJournalItem::setDuration(LONG lMinutes) {
    return setLong(JP_DURATION, lMinutes);
}
bool CJournalItem::setStart(const CJournalDateTime& start) {
    return setTime(JP_START, start);
}
bool CJournalItem::setEnd(const CJournalDateTime& end) {
    return setTime(JP_END, end);
}

// The entry's multi-valued text value, filled by fnFill into room for cRoom + 1 text pointers.
template <class FN> bool CJournalItem::setStrings(JrnlProp eProp, ULONG cRoom, FN fnFill) {
    PropEntryDef& entry = aEntries[eProp];
    LPSPropValue lpValue = prepareValue(entry);
    if (lpValue == nullptr)
        return false;
    // The spare pointer is for the piece after the last separator: cRoom semicolons split a text
    // into at most cRoom + 1 pieces.
    LPSTR* lppszValues = static_cast<LPSTR*>(allocateMore((cRoom + 1) * sizeof(LPSTR), lpValue));
    // The count comes from fnFill, since it may use fewer places than were allocated.
    lpValue->Value.MVszA.cValues = fnFill(lppszValues, lpValue);
    lpValue->Value.MVszA.lppszA = lppszValues;
    return writeValue(entry);
}

// "AB; C;" has two semicolons and so room for three pieces, but gives two values, AB and C. Empty
// pieces between semicolons are kept, and an empty text gives one empty value.
bool CJournalItem::setCompanies(LPCSTR lpszText) {
    if (lpszText == nullptr)
        return false;
    const ULONG cch = lengthOf(lpszText);
    ULONG cSemicolons = 0;
    for (ULONG i = 0; i < cch; ++i)
        cSemicolons += lpszText[i] == ';';

    // A piece runs to the next semicolon; the next starts past the spaces after it, if still inside.
    return setStrings(JP_COMPANIES, cSemicolons, [&](LPSTR* lppszValues, LPVOID lpValue) {
        ULONG cValues = 0;
        ULONG ulStart = 0;
        for (;;) {
            ULONG ulEnd = ulStart;
            while (ulEnd < cch && lpszText[ulEnd] != ';')
                ++ulEnd;
            lppszValues[cValues++] = copyText(lpszText + ulStart, ulEnd - ulStart, lpValue);
            if (ulEnd >= cch)
                break;
            ulStart = ulEnd + 1;
            while (ulStart < cch && lpszText[ulStart] == ' ')
                ++ulStart;
            // Nothing but spaces followed the last semicolon, so no empty company is added for it.
            if (ulStart >= cch)
                break;
        }
        return cValues;
    });
}

// Takes the form that getCategories builds. For AB and C in 6 bytes, the zeros at 2 and 4 are
// counted and the one at 5 ends the list, which gives two texts.
bool CJournalItem::setCategories(LPCSTR lpList, LONG lLength) {
    if (lpList == nullptr || lLength <= 0)
        return false;
    // Every zero byte within the length ends a text; a second zero right after one ends the list.
    const ULONG cb = static_cast<ULONG>(lLength);
    ULONG cTexts = 0;
    for (ULONG i = 0; i < cb; ++i) {
        if (lpList[i] != '\0')
            continue;
        ++cTexts;
        if (i + 1 < cb && lpList[i + 1] == '\0')
            break;
    }
    // Without a zero inside the length no text is known to end there, and measuring one would read
    // past the buffer.
    if (cTexts == 0)
        return false;

    return setStrings(JP_CATEGORIES, cTexts, [&](LPSTR* lppszValues, LPVOID lpValue) {
        LPCSTR p = lpList;
        for (ULONG i = 0; i < cTexts; ++i) {
            // Each of the cTexts texts ends at a zero counted above, so the measuring stays within
            // the given length; an unterminated rest is not copied.
            const ULONG cch = lengthOf(p);
            lppszValues[i] = copyText(p, cch, lpValue);
            p += cch + 1;
        }
        return cTexts;
    });
}
